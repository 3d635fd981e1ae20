// The exported entry of the second configuration of korvalquenta: the same
// run with a version text for the report, generator version "992" in the RSA
// records and the geographic code rules of that configuration. Its built-in
// engine fills the unit entries of the GHS record as that configuration does.
#define KORVAL_SECOND_CONFIGURATION
#include "generator/korval.h"

#include "generator/entry_run.h"

extern "C" VQ_API int32_t korval(const char* rss_file, const char* rsa_file, const char* table_dir,
                                 const char* um_file, const char* sequence_file,
                                 const char* log_file, const char* differences_file,
                                 const char* version_text) {
    const korvalquenta::EntryArgs args{.rss_file = rss_file,
                                       .rsa_file = rsa_file,
                                       .table_dir = table_dir,
                                       .um_file = um_file,
                                       .sequence_file = sequence_file,
                                       .log_file = log_file,
                                       .differences_file = differences_file,
                                       .version_text = version_text};
    return korvalquenta::run_second_entry(args,
                                        korvalquenta::module_engine<korvalquenta::kSecondEngineBuild>());
}
