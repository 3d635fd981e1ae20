// The glue between the exported entries and the run: the host's arguments
// become the run's paths and settings, and the entry's engine its port.
#include <string>
#include <utility>

#include "generator/built_in_engine.h"
#include "generator/entry_run.h"
#include "generator/run.h"
#include "generator/texts.h"

namespace korvalquenta {

namespace {

std::string text_or_empty(const char* p) { return p != nullptr ? std::string(p) : std::string(); }

std::int32_t run_entry(const EntryArgs& args, korval::Config config, std::string version_text,
                       vq9::ModuleEngine& engine) {
    const korval::RunPaths paths{.rss = text_or_empty(args.rss_file),
                                 .rsa = text_or_empty(args.rsa_file),
                                 .table_dir = text_or_empty(args.table_dir),
                                 .units = text_or_empty(args.um_file),
                                 .sequence = text_or_empty(args.sequence_file),
                                 .log = text_or_empty(args.log_file),
                                 .differences = text_or_empty(args.differences_file)};
    const korval::RunSettings settings{
        .config = config, .version_text = std::move(version_text), .progress = {}};
    korval::BuiltInEngine port(engine);
    return korval::run_korval(paths, settings, port);
}

}  // namespace

std::int32_t run_current_entry(const EntryArgs& args, vq9::ModuleEngine& engine) noexcept {
    try {
        return run_entry(args, korval::Config::current, std::string(korval::texts::kVersionCurrent),
                         engine);
    } catch (...) {  // the arguments could not be copied
        return korval::kResultNoStorage;
    }
}

std::int32_t run_second_entry(const EntryArgs& args, vq9::ModuleEngine& engine) noexcept {
    try {
        return run_entry(args, korval::Config::second, text_or_empty(args.version_text), engine);
    } catch (...) {  // the arguments could not be copied
        return korval::kResultNoStorage;
    }
}

}  // namespace korvalquenta
