/*
 * group_stay: groups the first stay of an RSS file with the installed
 * version-9 engine and prints its GHM, return code and GHS.
 *
 *   group_stay TABLE_DIR RSS_FILE
 *
 * Exit status: 0 the stay was grouped, 1 the engine put it in error (return
 * code 1 to 59), 2 wrong use or a file that cannot be read.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vq9.h>

#include "first_stay.h"

int main(int argc, char **argv) {
    static char lines[VQ_MAX_RUMS][LINE_SIZE];
    char *rums[VQ_MAX_RUMS];
    grp_input in;
    grp_result res;
    ghs_result ghs;
    stay_info info;
    int count, i;
    int32_t rc;

    if (argc != 3) {
        fprintf(stderr, "usage: group_stay TABLE_DIR RSS_FILE\n");
        return 2;
    }
    memset(&in, 0, sizeof in);
    /* grp appends the table file names unchanged: the directory ends with '/'. */
    if (strlen(argv[1]) + 2 > sizeof in.table_dir) {
        fprintf(stderr, "group_stay: table directory too long\n");
        return 2;
    }
    strcpy(in.table_dir, argv[1]);
    if (in.table_dir[0] == '\0' || in.table_dir[strlen(in.table_dir) - 1] != '/')
        strcat(in.table_dir, "/");

    count = read_first_stay(argv[2], lines, rums);
    if (count < 0) {
        fprintf(stderr, "group_stay: cannot read %s\n", argv[2]);
        return 2;
    }
    if (count == 0) {
        fprintf(stderr, "group_stay: %s holds no RUM\n", argv[2]);
        return 2;
    }
    for (i = 0; i < count; ++i) in.rum[i] = rums[i];
    in.rum_count = count;
    in.variant = 1;

    /* The calling order: _igs to 0, grp, read the results, free_ptr. */
    _igs = 0;
    rc = grp(in, &res, &ghs, &info);
    printf("RUMs %d  GHM %s%s  return code %s  GHS %s  stay length %d\n", (int)res.rum_count,
           res.cmd, res.ghm, res.return_code, ghs.ghs, (int)info.stay_length);
    free_ptr();

    /* A last call with no RUM closes the table files. */
    in.rum_count = 0;
    grp(in, &res, &ghs, NULL);
    return rc >= 1 && rc <= 59 ? 1 : 0;
}
