/*
 * vq9.h: the whole interface of the version-9 grouping engine.
 *
 * Nothing outside this header is a published interface of libvq9. The records
 * below are laid out for x86_64 with natural alignment; their sizes and offsets
 * are part of the interface and checked at compile time at the end of the file.
 *
 * Calling order, for each stay:
 *   _igs = 0; rc = grp(in, &res, &ghs, &info);
 *   ... read res, ghs, info, rumin, lgacte, _igs ...
 *   free_ptr();
 * and once at the end: a grp call with rum_count 0 closes the table files.
 *
 * One grp call at a time per loaded library; grp and free_ptr are not
 * reentrant (all state is module state of the library).
 */
#ifndef VQ9_H
#define VQ9_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VQ_API __attribute__((visibility("default")))

#define VQ_MAX_RUMS 25
#define VQ_TABLE_DIR_SIZE 512
#define VQ9_RUM_RECORD_WIDTH 95

/* The input of one grouping call, passed by value. */
typedef struct grp_input {
    char *rum[VQ_MAX_RUMS];            /* at 0: the RUM texts of the stay, NUL-terminated,
                                          without line end; the first rum_count are read.
                                          A line of the grouped RSS forms ("111", "112"
                                          at positions 10 to 12) carries a 15-character
                                          prefix: pass the text after it. */
    char table_dir[VQ_TABLE_DIR_SIZE]; /* at 200: prefix of the table file names; the
                                          file name is appended unchanged, so it ends
                                          with '/' */
    int32_t rum_count;                 /* at 712: 0 closes the tables; above 25 reads as 25 */
    int32_t variant;                   /* at 716: 1 first GHS variant, other: the second */
} grp_input;

/* The grouping result. Texts are NUL-terminated. */
typedef struct grp_result {
    int32_t rum_count;         /* at 0: RUMs used, after the cap at 25 */
    int32_t main_rum;          /* at 4: index of the main RUM, from 0 */
    char classif_version[3];   /* at 8: two-character version of the tables */
    char cmd[3];               /* at 11: major category, two digits */
    char ghm[5];               /* at 14: the four characters after the category */
    char return_code[4];       /* at 19: the return code, "%03d" */
    int32_t rum_errors[100];   /* at 24: [0] RUM count n, [1..n] codes per RUM,
                                  then the RUM-level codes in the order raised */
    int32_t tree_codes[5];     /* at 424: codes raised by the decision tree */
    int32_t general_codes[20]; /* at 444: stay-level codes (3, 4, 8, 9) */
} grp_result;

/* One unit of the stay in the GHS record. */
typedef struct ghs_unit {
    int32_t igs_qualified; /* at +0: 1 when the unit stay qualifies by acts and IGS */
    char unit_type[4];     /* at +4: the unit type code, then two zero bytes */
    int32_t unit_days;     /* at +8: the unit's length of stay in days */
} ghs_unit;

/* The tariff group of the stay and its supplements. */
typedef struct ghs_result {
    char ghs[5];              /* at 0: four digits, "9999" when there is no GHS */
    int32_t high_days;        /* at 8: days beyond the high bound */
    int32_t short_stay;       /* at 12: 1 below the low bound without death */
    int32_t act_count_1;      /* at 16 */
    int32_t act_count_2;      /* at 20 */
    int32_t act_count_3;      /* at 24 */
    int32_t act_group_type;   /* at 28: 0 to 3 */
    int32_t has_z7580;        /* at 32 */
    int32_t entry_exit_zero;  /* at 36 */
    int32_t unit_days_04;     /* at 40 */
    int32_t unit_days_05;     /* at 44 */
    int32_t unit_days_06;     /* at 48 */
    int32_t dialysis_acts;    /* at 52 */
    ghs_unit units[VQ_MAX_RUMS]; /* at 56: one per RUM */
} ghs_result;

/* Ages, length of stay and the code lists of the stay. */
typedef struct stay_info {
    int32_t age_years;   /* at 0 */
    int32_t age_days;    /* at 4: under one year, else 0 */
    int32_t stay_length; /* at 8: at most 999 */
    int32_t diag_count;  /* at 12 */
    char *diag_list;     /* at 16: diag_count codes of six characters, then a NUL */
    int32_t act_count;   /* at 24 */
    char *act_list;      /* at 32: CdAM: six characters per act; CCAM: the 26-character
                            act zones of the RUM texts; then a NUL */
} stay_info;

/*
 * Groups one stay. Returns the numeric return code (also written "%03d" into
 * res->return_code), or 0 when no code was raised. 1 to 59 means the stay is in
 * error. On every failure res is filled with the error GHM 90Z00Z (RUM failure)
 * or 90Z03Z (general failure), ghs with "9999" and zeros, and info with null
 * lists. All three pointers must be valid unless rum_count is 0 (info may then
 * be null, and res and ghs are not touched).
 *
 * The lists of info are owned by the engine until the next free_ptr, which
 * frees them and sets them to null in that same record: keep it alive until then.
 */
VQ_API int32_t grp(grp_input in, grp_result *res, ghs_result *ghs, stay_info *info);

/* Ends the stay of the last grp call: frees the two lists of the stay_info
   given to it (and sets them to null there) and empties the engine's working
   storage, kept for the next stay (the grp call with rum_count 0 hands it
   back). Calling it twice is harmless. */
VQ_API void free_ptr(void);

/* The internal records of the last stay's RUMs, 95 characters each, not
   NUL-terminated; entries beyond the stay keep older contents. */
VQ_API extern char rumin[VQ_MAX_RUMS][VQ9_RUM_RECORD_WIDTH];
/* Length of an act code in the last stay: 8 for CCAM ("011"), 4 for CdAM ("012"). */
VQ_API extern int32_t lgacte;
/* Highest IGS score of the last stay; callers set it to 0 before each call. */
VQ_API extern int32_t _igs;

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(void *) == 8, "the records are laid out for 64-bit pointers");
static_assert(sizeof(grp_input) == 720);
static_assert(offsetof(grp_input, rum) == 0);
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

static_assert(sizeof(ghs_unit) == 12);
static_assert(offsetof(ghs_unit, igs_qualified) == 0);
static_assert(offsetof(ghs_unit, unit_type) == 4);
static_assert(offsetof(ghs_unit, unit_days) == 8);

static_assert(sizeof(ghs_result) == 356);
static_assert(offsetof(ghs_result, ghs) == 0);
static_assert(offsetof(ghs_result, high_days) == 8);
static_assert(offsetof(ghs_result, short_stay) == 12);
static_assert(offsetof(ghs_result, act_count_1) == 16);
static_assert(offsetof(ghs_result, act_count_2) == 20);
static_assert(offsetof(ghs_result, act_count_3) == 24);
static_assert(offsetof(ghs_result, act_group_type) == 28);
static_assert(offsetof(ghs_result, has_z7580) == 32);
static_assert(offsetof(ghs_result, entry_exit_zero) == 36);
static_assert(offsetof(ghs_result, unit_days_04) == 40);
static_assert(offsetof(ghs_result, unit_days_05) == 44);
static_assert(offsetof(ghs_result, unit_days_06) == 48);
static_assert(offsetof(ghs_result, dialysis_acts) == 52);
static_assert(offsetof(ghs_result, units) == 56);

static_assert(sizeof(stay_info) == 40);
static_assert(offsetof(stay_info, age_years) == 0);
static_assert(offsetof(stay_info, age_days) == 4);
static_assert(offsetof(stay_info, stay_length) == 8);
static_assert(offsetof(stay_info, diag_count) == 12);
static_assert(offsetof(stay_info, diag_list) == 16);
static_assert(offsetof(stay_info, act_count) == 24);
static_assert(offsetof(stay_info, act_list) == 32);

static_assert(sizeof(rumin) == 25 * 95);
#endif

#endif /* VQ9_H */
