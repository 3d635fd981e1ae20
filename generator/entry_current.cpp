// The exported entry of the first configuration of korvalquenta. The engine
// is built in: its module object and the variables it publishes are module
// state of this library, hidden from every other module of the process, so
// that a loaded libvq9 and this library never share a name or a table file.
#include "generator/korval.h"

#include "generator/entry_run.h"

extern "C" VQ_API int32_t korval(const char* rss_file, const char* rsa_file, const char* table_dir,
                                 const char* um_file, const char* sequence_file,
                                 const char* log_file, const char* differences_file) {
    const korvalquenta::EntryArgs args{.rss_file = rss_file,
                                       .rsa_file = rsa_file,
                                       .table_dir = table_dir,
                                       .um_file = um_file,
                                       .sequence_file = sequence_file,
                                       .log_file = log_file,
                                       .differences_file = differences_file,
                                       .version_text = nullptr};
    return korvalquenta::run_current_entry(args,
                                        korvalquenta::module_engine<korvalquenta::kCurrentEngineBuild>());
}
