/*
 * korval.h: the whole interface of the stay-summary generator korvalquenta.
 *
 * The library exports one entry, korval(), which processes one RSS file:
 * it cuts it into stays (the consecutive RUMs of one RSS number, at most 25),
 * groups each stay with the version-9 engine built into the library, and
 * writes one RSA record per grouped stay, the stay sequence-number file, the
 * grouping-differences file and a log with its error lines and, when the
 * whole file was read, the execution report. Every text written is in
 * Windows-1252.
 *
 * The library comes in two build configurations, two files of the same name:
 *   build/lib/libkorvalquenta.so      korval() with seven paths; generator
 *                                     version "991"
 *   build/lib/992/libkorvalquenta.so  korval() with the seven paths and a
 *                                     version text for the report; generator
 *                                     version "992" and its own geographic
 *                                     code rules
 * Both export the same name with different parameters: a host declares the
 * one it loads, with KORVAL_SECOND_CONFIGURATION defined for the second, or
 * looks it up by name as a korval_entry / korval_second_entry pointer.
 *
 * One run at a time per loaded library: all run state and the engine's state
 * are module state of the library. The engine keeps the table files it read
 * in memory from one call to the next; each call first compares them with
 * the files on disk (device, inode, size, modification time) and reads the
 * set again when one differs. A file that is gone keeps the set in use.
 */
#ifndef KORVAL_H
#define KORVAL_H

#include <stdint.h>

/* The same export mark as vq9.h, so that this header stands alone. */
#ifndef VQ_API
#define VQ_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results of korval(). */
#define KORVAL_DONE 0             /* whole file; nothing rejected, no engine error */
#define KORVAL_FILE_ERROR 2       /* a file cannot be opened, created, read or written,
                                     a table is missing, or the engine cannot open
                                     its tables; no report */
#define KORVAL_TOO_MANY_UNITS 3   /* the unit file has more than 2000 lines; no report */
#define KORVAL_BAD_FIRST_RECORD 4 /* the first line is too long or of no known form;
                                     no report */
#define KORVAL_NO_STORAGE 5       /* storage ran out; no report */
#define KORVAL_STAY_TOO_LONG 6    /* whole file; some stay had more than 25 RUMs */
#define KORVAL_REJECTED 7         /* whole file; records were rejected or the engine
                                     put some stay in error (result 1 to 59) */

/*
 * Processes the RSS file `rss_file`. All arguments are NUL-terminated paths
 * of any length; a null pointer reads as the empty path.
 *   rss_file          input, one RUM per line (line ends "\n" or "\r\n")
 *   rsa_file          created: one RSA record per grouped stay
 *   table_dir         directory of the classification tables; "/" is added
 *                     when it does not end with one (the empty text gives
 *                     "/"); at most 511 characters with that "/"
 *   um_file           medical-unit file; the empty text means there is none
 *   sequence_file     created: one line per RSA record linking it to its stay
 *   log_file          created: error lines, messages and the report
 *   differences_file  created: one line per stay whose grouping differs from
 *                     the one read
 * Returns one of the KORVAL_ results. When the log cannot be created, one
 * message goes to the standard error stream instead.
 * Before any file is created, an output path that names the input, the unit
 * file or another output (by any spelling or link; a device such as
 * /dev/null excepted) ends the call with KORVAL_FILE_ERROR and a message on
 * the standard error stream naming both paths.
 * The outputs are written in groups of whole lines (at most 64 KiB, or what
 * waited 100 ms, and before a read of the input that would wait): every
 * file ends with a whole line and the RSA and sequence files hold the same
 * stays, after a failed write (the files are cut back to the last stay they
 * all hold) and after SIGINT, SIGTERM, SIGHUP or SIGQUIT (held while a group
 * is written). The report is written whole or not at all. Output files
 * created before a failure keep what was written. Every file opened is
 * closed before the call returns.
 */
#ifndef KORVAL_SECOND_CONFIGURATION
VQ_API int32_t korval(const char *rss_file, const char *rsa_file, const char *table_dir,
                      const char *um_file, const char *sequence_file, const char *log_file,
                      const char *differences_file);
#else
/* The second configuration: the same, with `version_text` shown as the
   version in the report header (a null pointer shows an empty text). */
VQ_API int32_t korval(const char *rss_file, const char *rsa_file, const char *table_dir,
                      const char *um_file, const char *sequence_file, const char *log_file,
                      const char *differences_file, const char *version_text);
#endif

/* The entry of each configuration, for hosts that look it up by name. */
typedef int32_t (*korval_entry)(const char *, const char *, const char *, const char *,
                                const char *, const char *, const char *);
typedef int32_t (*korval_second_entry)(const char *, const char *, const char *, const char *,
                                       const char *, const char *, const char *, const char *);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KORVAL_H */
