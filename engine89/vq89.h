/*
 * vq89.h: the whole interface of the grouping engine of classification
 * version 8.9 (RUM format versions "007" and "008").
 *
 * Nothing outside this header is a published interface of libvq89. The
 * records are those of the version-9 engine but for the return code, written
 * with two digits, and the GHS record, shorter and in its own field order.
 * Their sizes and offsets are part of the interface and checked at compile
 * time at the end of the file. This header and vq9.h declare records of the
 * same names: one translation unit includes one of them.
 *
 * Calling order, for each stay:
 *   _igs = 0; rc = grp(in, &res, &ghs, &info);
 *   ... read res, ghs, info, rumin, lgacte, _igs ...
 * There is no release routine: what a call left (its stay arrays and the two
 * lists of stay_info, kept in the library's own storage) stays valid until
 * the next call, which ends it first and builds its own stay in the same
 * storage; a call with rum_count 0 ends it too, hands the storage back and
 * closes the table files, and unloading the library releases everything.
 * Nothing is ever freed through the caller's stay_info.
 *
 * One grp call at a time per loaded library (all state is module state).
 */
#ifndef VQ89_H
#define VQ89_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VQ_API __attribute__((visibility("default")))

#define VQ_MAX_RUMS 25
#define VQ_TABLE_DIR_SIZE 512
#define VQ89_RUM_RECORD_WIDTH 91

/* The input of one grouping call, passed by value. */
typedef struct grp_input {
    char *rum[VQ_MAX_RUMS];            /* at 0: the RUM texts of the stay, NUL-terminated,
                                          without line end; the first rum_count are read */
    char table_dir[VQ_TABLE_DIR_SIZE]; /* at 200: prefix of the table file names, ending
                                          with '/' */
    int32_t rum_count;                 /* at 712: 0 closes the tables; above 24 reads as 25 */
    int32_t variant;                   /* at 716: 1 first GHS variant, other: the second */
} grp_input;

/* The grouping result. Texts are NUL-terminated. */
typedef struct grp_result {
    int32_t rum_count;         /* at 0: RUMs after the merging of units */
    int32_t main_rum;          /* at 4: index of the main (merged) RUM, from 0 */
    char classif_version[3];   /* at 8: two-character version of the tables */
    char cmd[3];               /* at 11: major category, two digits */
    char ghm[5];               /* at 14: the four characters after the category */
    char return_code[5];       /* at 19: the return code "%02d" at 21-22, a NUL at 23;
                                  19-20 are not written: read from the third character */
    int32_t rum_errors[100];   /* at 24: [0] RUM count n, [1..n] codes per RUM,
                                  then the RUM-level codes in the order raised */
    int32_t tree_codes[5];     /* at 424: codes raised by the decision tree */
    int32_t general_codes[20]; /* at 444: stay-level codes (3, 4, 8, 9) */
} grp_result;

/* The tariff group of the stay and its supplements. */
typedef struct ghs_result {
    char ghs[5];              /* at 0: four digits, "9999" when there is no GHS */
    int32_t high_days;        /* at 8: days beyond the high bound, intensive-care days left out */
    int32_t short_stay;       /* at 12: 1 below the low bound without death */
    int32_t rea_days;         /* at 16: intensive-care supplement days (variant 1) */
    int32_t dialysis_acts;    /* at 20 */
    int32_t act_count_1;      /* at 24: radiotherapy acts of the three kinds (variant 1) */
    int32_t act_count_2;      /* at 28 */
    int32_t act_count_3;      /* at 32 */
    int32_t act_group_type;   /* at 36: always 0 */
    int32_t has_z7580;        /* at 40 (variant 1) */
    int32_t entry_exit_zero;  /* at 44 (variant 1) */
} ghs_result;

/* Ages, length of stay and the code lists of the stay. */
typedef struct stay_info {
    int32_t age_years;   /* at 0 */
    int32_t age_days;    /* at 4: under one year, else 0 */
    int32_t stay_length; /* at 8: at most 999 */
    int32_t diag_count;  /* at 12 */
    char *diag_list;     /* at 16: diag_count codes of six characters, then a NUL */
    int32_t act_count;   /* at 24 */
    char *act_list;      /* at 32: the retained acts, lgacte + 2 characters each (code,
                            then the count, two blanks written "01"), then a NUL */
} stay_info;

/*
 * Groups one stay. Returns the numeric return code (also written "%02d" into
 * res->return_code from its third character), or 0 when no code was raised.
 * 1 to 59 means the stay is in error. On every failure res is filled with the
 * error GHM 90Z00Z (RUM failure) or 90Z03Z (general failure), ghs with "9999"
 * and zeros, and info with null lists. The lists of info are not cleared on
 * entry; those a call sets are the library's until its next call.
 */
VQ_API int32_t grp(grp_input in, grp_result *res, ghs_result *ghs, stay_info *info);

/* The internal records of the last stay's (merged) RUMs, 91 characters each,
   not NUL-terminated; entries beyond the stay keep older contents. */
VQ_API extern char rumin[VQ_MAX_RUMS][VQ89_RUM_RECORD_WIDTH];
/* Length of an act code in the last stay: 8 for CCAM ("008"), 4 for CdAM ("007"). */
VQ_API extern int32_t lgacte;
/* Highest IGS score of the last stay; callers set it to 0 before each call. */
VQ_API extern int32_t _igs;

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(void *) == 8, "the records are laid out for 64-bit pointers");
static_assert(sizeof(grp_input) == 720);
static_assert(offsetof(grp_input, table_dir) == 200);
static_assert(offsetof(grp_input, rum_count) == 712);
static_assert(offsetof(grp_input, variant) == 716);

static_assert(sizeof(grp_result) == 524);
static_assert(offsetof(grp_result, rum_count) == 0);
static_assert(offsetof(grp_result, main_rum) == 4);
static_assert(offsetof(grp_result, classif_version) == 8);
static_assert(offsetof(grp_result, cmd) == 11);
static_assert(offsetof(grp_result, ghm) == 14);
static_assert(offsetof(grp_result, return_code) == 19);
static_assert(offsetof(grp_result, rum_errors) == 24);
static_assert(offsetof(grp_result, tree_codes) == 424);
static_assert(offsetof(grp_result, general_codes) == 444);

static_assert(sizeof(ghs_result) == 48);
static_assert(offsetof(ghs_result, ghs) == 0);
static_assert(offsetof(ghs_result, high_days) == 8);
static_assert(offsetof(ghs_result, short_stay) == 12);
static_assert(offsetof(ghs_result, rea_days) == 16);
static_assert(offsetof(ghs_result, dialysis_acts) == 20);
static_assert(offsetof(ghs_result, act_count_1) == 24);
static_assert(offsetof(ghs_result, act_count_2) == 28);
static_assert(offsetof(ghs_result, act_count_3) == 32);
static_assert(offsetof(ghs_result, act_group_type) == 36);
static_assert(offsetof(ghs_result, has_z7580) == 40);
static_assert(offsetof(ghs_result, entry_exit_zero) == 44);

static_assert(sizeof(stay_info) == 40);
static_assert(offsetof(stay_info, diag_list) == 16);
static_assert(offsetof(stay_info, act_count) == 24);
static_assert(offsetof(stay_info, act_list) == 32);

static_assert(sizeof(rumin) == 25 * 91);
#endif

#endif /* VQ89_H */
