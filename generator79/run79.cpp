/*
 * Runs the generator over a transcoded copy of the input instead of the input itself. Both
 * overloads of run_korval79() end in korval::run_korval(), which gets a table of limits and
 * function pointers for this variant plus a preparation callback made for the one run. That
 * callback compares file identities first, then transcodes, and hands back the path of the copy.
 * An empty result means that there is no copy to read.
 */
#include "generator79/run79.h"

#include <array>
#include <optional>
#include <string_view>

#include "generator/path_clash.h"
#include "generator/report.h"
#include "generator/texts.h"
#include "generator79/records79.h"
#include "generator79/rsa79.h"
#include "generator79/texts79.h"
#include "generator79/transcode.h"

namespace korvalquenta79 {

namespace {

// A path among `paths` that names the same file as `made`, a file that the
// transcoding creates: it would truncate that file.
std::optional<std::string> named_by(const std::string& made, std::initializer_list<const std::string*> paths) {
    const std::optional<korval::FileIdentity> id = korval::identity_of(made);
    // Needed before the loop: two empty optionals compare equal, so without this return a `made`
    // with no identity would match the first path that has none either.
    if (!id) return std::nullopt;
    for (const std::string* p : paths)
        if (korval::identity_of(*p) == id) return *p;
    return std::nullopt;
}

// The transcoding step: the copy made from the input, or nothing when it
// could not be made whole. A copy or error file that would be written over
// the input or an output is refused before anything is written.
std::optional<std::string> transcode_input(const Paths79& paths, const std::string& rss,
                                           const korval::LogWriter& log) {
    const std::string copy = copy_path_of(rss);
    const std::string err(kErrFileName);
    // With rss "in.txt" the copy is "in.txt.recod"; if that file exists and paths.rsa names it
    // too, copy_clash holds the rsa path and the run is refused.
    const std::optional<std::string> copy_clash =
        named_by(copy, {&paths.rss, &paths.log, &paths.rsa, &paths.sequence, &paths.differences});
    const std::optional<std::string> err_clash = named_by(err, {&paths.rss, &paths.log});
    if (copy_clash || err_clash) {
        // When both clash, only the copy's is logged. If copy_clash is empty, the test above
        // guarantees that err_clash holds a value.
        const std::string& made = copy_clash ? copy : err;
        const std::string& other = copy_clash ? *copy_clash : *err_clash;
        (void)log(korval::format_text(korval::texts::kSameFile, {std::string_view(made), std::string_view(other)}));
        return std::nullopt;
    }
    TranscodeCounters counters;
    if (transcode_file(rss, copy, err, log, counters) != TranscodeStatus::done) return std::nullopt;
    return copy;
}

}  // namespace

const korval::RunVariant& run_variant79() {
    // Built once and shared by all callers, so prepare_input stays empty here: it depends on the
    // paths of one run.
    static const korval::RunVariant v{.first_read_limit = kFirstReadLimit,
                                      .later_read_limit = kLaterReadLimit,
                                      .classify_line = &classify_line,
                                      .is_acceptable = &is_acceptable,
                                      .prepare_input = {},
                                      .table_not_found = texts::kTableNotFound,
                                      .table_not_found_on_stdout = true,
                                      .stay_error_line = texts::kStayErrorLine,
                                      .counts_dialysis = false,
                                      .looks_up_units = false,
                                      .write_stay = &write_stay,
                                      .report = {.cdam_before_ccam = true, .dialysis_line = false}};
    return v;
}

std::int32_t run_korval79(const Paths79& paths, korval::EnginePort& engine, const korval::ProgressCallback& progress) {
    // The span only points at this array, which lives until the call below returns.
    korval::EnginePort* const one[] = {&engine};
    return run_korval79(paths, std::span<korval::EnginePort* const>(one), progress);
}

std::int32_t run_korval79(const Paths79& paths, std::span<korval::EnginePort* const> engines,
                          const korval::ProgressCallback& progress) {
    try {
        const korval::RunPaths run_paths{.rss = paths.rss,
                                         .rsa = paths.rsa,
                                         .table_dir = paths.table_dir,
                                         .units = {},
                                         .sequence = paths.sequence,
                                         .log = paths.log,
                                         .differences = paths.differences};
        // A copy of the shared constant, so that setting the callback touches this run alone.
        korval::RunVariant variant = run_variant79();
        // The callback is given only the input path and the log; the capture supplies the output
        // paths for the clash test. It holds a reference, so `paths` must outlive the run.
        variant.prepare_input = [&paths](const std::string& rss, const korval::LogWriter& log) {
            return transcode_input(paths, rss, log);
        };
        // Holds a pointer to `variant`, which must therefore stay in scope until run_korval()
        // returns.
        const korval::RunSettings settings{.config = korval::Config::current,
                                           .version_text = std::string(texts::kVersion79),
                                           .progress = progress,
                                           .variant = &variant};
        return korval::run_korval(run_paths, settings, engines);
    } catch (...) {  // the paths could not be copied
        return korval::kResultNoStorage;
    }
}

}  // namespace korvalquenta79
