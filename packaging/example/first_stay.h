/*
 * first_stay.h: reads the first stay of an RSS file, for the examples.
 *
 * A stay is the consecutive lines of one RSS number (positions 13 to 19 of
 * the RUM text). Lines of the grouped forms "111" and "112" start with a
 * 15-character prefix (the grouping already made) that the engine does not
 * read: the text after it is the RUM.
 */
#ifndef FIRST_STAY_H
#define FIRST_STAY_H

#include <stdio.h>
#include <string.h>

#include <vq9.h>

#define LINE_SIZE 4096
#define PREFIX_LENGTH 15

/* The RUM text of a line: after the prefix for the grouped forms. */
static char *rum_text(char *line) {
    if (strlen(line) > PREFIX_LENGTH &&
        (strncmp(line + 9, "111", 3) == 0 || strncmp(line + 9, "112", 3) == 0))
        return line + PREFIX_LENGTH;
    return line;
}

static void strip_line_end(char *line) { line[strcspn(line, "\r\n")] = '\0'; }

/*
 * Reads the first stay of the file at `path` into `lines` and points
 * rums[0..n-1] at its RUM texts. Returns n (0 when the file holds no RUM),
 * or -1 when the file cannot be read.
 */
static int read_first_stay(const char *path, char lines[VQ_MAX_RUMS][LINE_SIZE],
                           char *rums[VQ_MAX_RUMS]) {
    int count = 0;
    FILE *rss = fopen(path, "r");
    if (rss == NULL) return -1;
    while (count < VQ_MAX_RUMS && fgets(lines[count], LINE_SIZE, rss) != NULL) {
        char *rum;
        strip_line_end(lines[count]);
        rum = rum_text(lines[count]);
        if (strlen(rum) < 19) break;
        if (count > 0 && strncmp(rum + 12, rums[0] + 12, 7) != 0) break;
        rums[count++] = rum;
    }
    fclose(rss);
    return count;
}

#endif /* FIRST_STAY_H */
