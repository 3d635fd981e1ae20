/*
 * vq9i.h: version-9 grouping engine instances (libvq9i).
 *
 * Each instance is an engine of its own: its tables, its stay storage and the
 * variables that libvq9 publishes as module state (rumin, lgacte, _igs), read
 * here through the instance. Different instances may group at once on
 * different threads; one instance groups one stay at a time. The instances
 * opened on one table directory share the bytes of its table files, read
 * once and never written: a set read while another instance holds it is
 * read again only when its files on disk are other files since.
 *
 * The records are those of vq9.h, and a stay groups exactly as through grp
 * with the same tables and variant.
 *
 * Calling order:
 *   e = vq9i_open(table_dir, &status);           once per thread
 *   for each stay:
 *       rc = vq9i_group(e, rums, n, variant, &res, &ghs, &info);
 *       ... read res, ghs, info, vq9i_rumin(e), vq9i_lgacte(e), vq9i_igs(e) ...
 *       vq9i_free_lists(&info);
 *   vq9i_close(e);
 */
#ifndef VQ9I_H
#define VQ9I_H

#include <stdint.h>

#include "vq9.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An engine instance; opaque. */
typedef struct vq9i_engine vq9i_engine;

/*
 * Opens an instance on the table directory `table_dir` (a NUL-terminated
 * prefix of the table file names, ending with '/'; any length) and loads and
 * checks its five table files. Returns the instance, or null with *status set
 * to the general code of the failure: 9 a table missing or of another version
 * than the tree table, 8 a table corrupt, 3 no storage. *status is 0 on
 * success; status may be null.
 */
VQ_API vq9i_engine *vq9i_open(const char *table_dir, int32_t *status);

/*
 * Groups one stay of `rum_count` RUM texts (1 to 25; more read as 25),
 * NUL-terminated and without line end (a null text reads as the empty text),
 * with the GHS variant `variant` (1 the first, other the second). Fills the
 * caller's records as grp does and returns what grp returns. rum_count below
 * 1 groups nothing, touches no record and returns -1; so does a null `e`.
 * A null record is not written (the lists are then freed at once).
 *
 * The lists of `info` are the caller's from then on: free them with
 * vq9i_free_lists. The published records stay readable until the next call
 * on the same instance.
 */
VQ_API int32_t vq9i_group(vq9i_engine *e, const char *const *rums, int32_t rum_count, int32_t variant,
                          grp_result *res, ghs_result *ghs, stay_info *info);

/* The internal records of the last stay's RUMs: VQ_MAX_RUMS records of
   VQ9_RUM_RECORD_WIDTH characters, not NUL-terminated; entries beyond the
   stay keep older contents. */
VQ_API const char *vq9i_rumin(const vq9i_engine *e);
/* Length of an act code in the last stay: 8 for CCAM ("011"), 4 for CdAM ("012"). */
VQ_API int32_t vq9i_lgacte(const vq9i_engine *e);
/* Highest IGS score of the last stay (0 before it). */
VQ_API int32_t vq9i_igs(const vq9i_engine *e);

/* Frees the two lists of `info` and sets them to null; a second call does
   nothing. `info` may be null. */
VQ_API void vq9i_free_lists(stay_info *info);

/* Closes the instance: its tables and storage go (the shared table files
   when no other instance holds them). `e` may be null. */
VQ_API void vq9i_close(vq9i_engine *e);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VQ9I_H */
