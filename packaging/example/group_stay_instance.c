/*
 * group_stay_instance: groups the first stay of an RSS file through an
 * instance of the installed version-9 engine (libvq9i) and prints what
 * group_stay prints, then the act code length and the IGS score the
 * instance publishes.
 *
 *   group_stay_instance TABLE_DIR RSS_FILE
 *
 * A program grouping on several threads opens one instance per thread the
 * same way; the instances of one table directory share its files.
 *
 * Exit status: 0 the stay was grouped, 1 the engine put it in error (return
 * code 1 to 59), 2 wrong use or a file that cannot be read, 3 the tables
 * could not be opened.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vq9i.h>

#include "first_stay.h"

int main(int argc, char **argv) {
    static char lines[VQ_MAX_RUMS][LINE_SIZE];
    char *rums[VQ_MAX_RUMS];
    const char *texts[VQ_MAX_RUMS];
    grp_result res;
    ghs_result ghs;
    stay_info info;
    vq9i_engine *engine;
    char *table_dir;
    size_t length;
    int count, i;
    int32_t status, rc;

    if (argc != 3) {
        fprintf(stderr, "usage: group_stay_instance TABLE_DIR RSS_FILE\n");
        return 2;
    }
    count = read_first_stay(argv[2], lines, rums);
    if (count < 0) {
        fprintf(stderr, "group_stay_instance: cannot read %s\n", argv[2]);
        return 2;
    }
    if (count == 0) {
        fprintf(stderr, "group_stay_instance: %s holds no RUM\n", argv[2]);
        return 2;
    }
    for (i = 0; i < count; ++i) texts[i] = rums[i];

    /* The table file names are appended to the directory unchanged: it ends
       with '/'. Any length. */
    length = strlen(argv[1]);
    table_dir = malloc(length + 2);
    if (table_dir == NULL) return 2;
    strcpy(table_dir, argv[1]);
    if (length == 0 || table_dir[length - 1] != '/') strcat(table_dir, "/");

    /* The calling order: open, group, read the results, free the lists, close. */
    engine = vq9i_open(table_dir, &status);
    free(table_dir);
    if (engine == NULL) {
        fprintf(stderr, "group_stay_instance: the tables cannot be opened (general code %d)\n",
                (int)status);
        return 3;
    }
    rc = vq9i_group(engine, texts, count, 1, &res, &ghs, &info);
    printf("RUMs %d  GHM %s%s  return code %s  GHS %s  stay length %d\n", (int)res.rum_count,
           res.cmd, res.ghm, res.return_code, ghs.ghs, (int)info.stay_length);
    printf("act code length %d  IGS %d  diagnoses %d  acts %d\n", (int)vq9i_lgacte(engine),
           (int)vq9i_igs(engine), (int)info.diag_count, (int)info.act_count);
    /* The lists are the caller's, and outlive the instance if need be. */
    vq9i_free_lists(&info);
    vq9i_close(engine);
    return rc >= 1 && rc <= 59 ? 1 : 0;
}
