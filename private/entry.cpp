// The exported entry of korvalpquenta. The engines are not built in: the run
// loads libvq89.so and libvq9.so, first from the folder that holds this
// library, then through the dynamic linker's search.
#include "private/korvalp.h"

#include "private/entry_run.h"

extern "C" VQ_API int32_t korvalp(const char* rss_path, const char* rsa_path, const char* tables_dir,
                                  const char* keys_path, const char* log_path, const char* errors_path,
                                  const char* history_path, const char* diff_path, int32_t sp_mode) {
    const korvalpquenta::EntryArgs args{.rss_path = rss_path,
                                        .rsa_path = rsa_path,
                                        .tables_dir = tables_dir,
                                        .keys_path = keys_path,
                                        .log_path = log_path,
                                        .errors_path = errors_path,
                                        .history_path = history_path,
                                        .diff_path = diff_path,
                                        .sp_mode = sp_mode,
                                        .inside_library = reinterpret_cast<const void*>(&korvalp)};
    return korvalpquenta::run_entry(args);
}
