/*
 * Copies the raw arguments of an entry call into the generator's own Paths and Settings, runs it
 * once and passes its result code back unchanged.
 */
#include <string>

#include "private/entry_run.h"
#include "private/library.h"
#include "private/run.h"

namespace korvalpquenta {

namespace {

// Building a std::string from a null pointer is undefined, so null becomes empty; run_korvalp()
// then cannot tell a null path from an empty one.
std::string text_or_empty(const char* p) { return p != nullptr ? std::string(p) : std::string(); }

}  // namespace

std::int32_t run_entry(const EntryArgs& args) noexcept {
    // The function is noexcept, so an exception escaping from the string copies, such as
    // std::bad_alloc, would end the host process.
    try {
        const korvalp::Paths paths{.rss = text_or_empty(args.rss_path),
                                   .rsa = text_or_empty(args.rsa_path),
                                   .tables = text_or_empty(args.tables_dir),
                                   .keys = text_or_empty(args.keys_path),
                                   .log = text_or_empty(args.log_path),
                                   .errors = text_or_empty(args.errors_path),
                                   .history = text_or_empty(args.history_path),
                                   .differences = text_or_empty(args.diff_path)};
        const korvalp::Settings settings{.sp_mode = args.sp_mode,
                                         .engine_folder = korvalp::folder_of(args.inside_library),
                                         .progress = {},
                                         .jobs = 1,  // the entry's run is that of one thread
                                         .single_worker = {}};
        return korvalp::run_korvalp(paths, settings);
    } catch (...) {  // the arguments could not be copied
        // Reached before run_korvalp() starts, as that call never throws; the caller gets 5 and no
        // output has been touched.
        return korvalp::kResultNoStorage;
    }
}

}  // namespace korvalpquenta
