/*
 * korval79.h: the interface of korvalquenta79, the version 7.9 stay-summary
 * generator (build/lib/libkorvalquenta79.so).
 *
 * korval79() transcodes the old CCAM act codes of rss_file into its copy
 * "<rss_file>.recod" (creating the empty file "transcod.err" in the current
 * directory), reads that copy, groups each stay with the version 8.9 engine
 * built into the library and writes the RSA file, the sequence-number file,
 * the differences file and the log with its report. All arguments are
 * NUL-terminated paths; a null pointer reads as the empty text.
 *
 * One run at a time per loaded library.
 */
#ifndef KORVAL79_H
#define KORVAL79_H

#include <stdint.h>

#ifndef VQ_API
#define VQ_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results of korval79(). */
#define KORVAL79_DONE 0             /* whole file; nothing rejected, no engine error */
#define KORVAL79_FILE_ERROR 2       /* a file cannot be opened, created, read or written,
                                       the transcoding failed, a table is missing, or the
                                       engine cannot open its tables; no report */
#define KORVAL79_BAD_FIRST_RECORD 4 /* the first line is too long or of no grouped form */
#define KORVAL79_NO_STORAGE 5       /* storage ran out; no report */
#define KORVAL79_STAY_TOO_LONG 6    /* whole file; some stay had more than 25 RUMs */
#define KORVAL79_REJECTED 7         /* whole file; records were rejected or the engine put
                                       some stay in error */

VQ_API int32_t korval79(const char *rss_file, const char *rsa_file, const char *table_dir,
                        const char *sequence_file, const char *log_file, const char *differences_file);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KORVAL79_H */
