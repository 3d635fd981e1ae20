/*
 * korvalp.h: the whole interface of the private-sector stay-summary generator
 * korvalpquenta (build/lib/libkorvalpquenta.so).
 *
 * The library exports one entry, korvalp(), which processes one RSS file of
 * grouped records (each RUM text preceded by the 15-character grouping the
 * establishment's own software computed, the file usually starting with a
 * header line). It groups every stay again with the engine of its format
 * version, both engines loaded at run time: libvq89.so for RUM format versions
 * "007" and "008", libvq9.so for the others. Each is looked for first in the
 * folder that holds libkorvalpquenta.so, then through the dynamic linker's
 * usual search (LD_LIBRARY_PATH, the system folders); it is loaded privately
 * and unloaded before korvalp() returns.
 *
 * Outputs: one RSA record per grouped stay (after the header line), one keys
 * line per RSA record, the differences between the grouping read and the one
 * computed, an errors file for the failures of the start, a log with the error
 * lines and the execution report, and one history line. Every text written
 * is in Windows-1252.
 *
 * tables_dir is the parent of the two table folders "vq99/" (version 9, also
 * holding the optional codegeog.tab) and "vq89/" (version 8.9). sp_mode says
 * how the establishment hosts palliative care: 0 none, 1 a palliative-care
 * unit, 2 dedicated beds.
 *
 * Results: 0 whole file, nothing to report; 1 sp_mode is not 0, 1 or 2;
 * 2 a file, a table, an engine library, one of its entries or variables is
 * missing, an engine could not open its tables, or a write failed; 4 the first
 * data record is too long or of no grouped form; 5 no storage; 6 whole file,
 * a stay had more than 25 RUMs; 7 whole file, records were rejected or an
 * engine reported a stay in error.
 *
 * One run at a time per process: the run state and each engine's state are
 * module state.
 */
#ifndef KORVALP_H
#define KORVALP_H

#include <stdint.h>

#ifndef VQ_API
#define VQ_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

VQ_API int32_t korvalp(const char *rss_path, const char *rsa_path, const char *tables_dir,
                       const char *keys_path, const char *log_path, const char *errors_path,
                       const char *history_path, const char *diff_path, int32_t sp_mode);

/* The entry as a host looks it up by name. */
typedef int32_t (*korvalp_entry)(const char *, const char *, const char *, const char *, const char *,
                                 const char *, const char *, const char *, int32_t);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KORVALP_H */
