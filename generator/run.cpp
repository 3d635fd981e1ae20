#include "generator/run.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/files.h"
#include "common/fixed_field.h"
#include "generator/engine_port.h"
#include "generator/outputs.h"
#include "generator/path_clash.h"
#include "generator/records.h"
#include "generator/report.h"
#include "generator/rsa.h"
#include "generator/side_files.h"
#include "generator/texts.h"

namespace korval {

namespace {

using common::UniqueFile;

constexpr std::size_t kMaxStayRums = vq9::kMaxRums;

// Returned by the steps of a run when the run goes on.
constexpr std::int32_t kGoOn = -1;

// The tables whose presence the run checks before it reads anything; the
// engine opens and verifies all of its tables itself on the first stay.
constexpr std::array<std::string_view, 3> kTablesCheckedAtStart = {"arbredec.tab", "diag10cr.tab",
                                                                   "actecara.tab"};
constexpr std::string_view kGeoTableName = "codegeog.tab";

// Engine return codes that say the tables could not be opened, and that the
// stay's RUMs were refused by their format.
constexpr std::int32_t kTablesMissingCode = 9;
constexpr std::int32_t kBadFormatCode = 59;


// The RUMs of the stay being gathered, at most kMaxStayRums. The entries
// stay in place from one stay to the next and a RUM is copied into one, so
// that its strings reuse the storage an earlier RUM left: a run of stays of
// usual lengths fills the buffer without allocating.
class StayBuffer {
public:
    std::size_t size() const { return size_; }
    bool full() const { return size_ == entries_.size(); }
    // Adds a copy of `rum`; the buffer must not be full.
    void add(const StayRum& rum) {
        entries_.at(size_) = rum;
        ++size_;
    }
    void clear() { size_ = 0; }
    std::span<StayRum> rums() { return {entries_.data(), size_}; }
    std::span<const StayRum> rums() const { return {entries_.data(), size_}; }

private:
    std::array<StayRum, kMaxStayRums> entries_;
    std::size_t size_ = 0;
};

// The run state of one call. On every way out, the outputs write what waits
// for them (the messages of an early end, the stays before it) and close
// with the other files when the state goes.
class Run {
public:
    Run(const RunPaths& paths, const RunSettings& settings, EnginePort& engine)
        : paths_(paths),
          settings_(settings),
          variant_(settings.variant != nullptr ? *settings.variant : current_run_variant()),
          engine_(engine) {}

    std::int32_t execute() {
        try {
            std::int32_t r = start();
            if (r == kGoOn) r = read_all();
            if (r == kGoOn) r = finish();
            return r;
        } catch (...) {
            // Only a lack of storage is expected here: every other failure
            // is a value. The stay's engine storage was released on the way.
            return out_of_storage();
        }
    }

private:
    // --- Messages -----------------------------------------------------------

    // Writes to the log; when that fails, says so on the standard error stream.
    [[nodiscard]] bool log(std::string_view bytes) {
        if (outputs_.add_log(bytes)) return true;
        return log_broken();
    }
    // Says once on the standard error stream that the log could not be
    // written; false, for the callers that end the run on it.
    bool log_broken() {
        if (!told_log_broken_)
            tell_stderr(format_text(texts::kWriteFailed, {std::string_view(paths_.log)}));
        told_log_broken_ = true;
        return false;
    }
    std::int32_t log_write_failed() {
        (void)log_broken();
        return kResultFileError;
    }
    std::int32_t fail_with(std::string_view pattern, const std::string& path) {
        (void)log(format_text(pattern, {std::string_view(path)}));
        return kResultFileError;
    }
    std::int32_t write_failed(const std::string& path) { return fail_with(texts::kWriteFailed, path); }
    std::int32_t out_of_storage() {
        try {
            (void)log(error_line_209(counters_.records_read, texts::kNoStorage));
        } catch (...) {  // no storage even for the message: the result says it
        }
        return kResultNoStorage;
    }

    // --- Start of the call ----------------------------------------------------

    std::int32_t start() {
        table_dir_ = paths_.table_dir;
        if (table_dir_.empty() || table_dir_.back() != '/') table_dir_ += '/';
        {
            // A signal during the creation of the outputs would leave some
            // of them truncated and others as an earlier run left them.
            const HeldSignals held;
            if (const std::int32_t r = create_outputs(); r != kGoOn) return r;
        }
        geo_.open(table_dir_ + std::string(kGeoTableName));  // when absent, the fallback code applies
        if (const std::int32_t r = load_units(); r != kGoOn) return r;
        counters_ = Counters{};
        if (const std::int32_t r = read_first_record(); r != kGoOn) return r;
        finess_ = kNoFiness;
        ends_here_ = true;
        return kGoOn;
    }

    // The start up to the sequence-number file: the outputs created and the input opened,
    // once no output names the input or another output.
    std::int32_t create_outputs() {
        if (const std::optional<PathClash> clash = find_path_clash(paths_)) {
            tell_stderr(format_text(texts::kSameFile, {std::string_view(clash->output), std::string_view(clash->other)}));
            return kResultFileError;
        }
        if (!outputs_.log.create(paths_.log)) {
            tell_stderr(format_text(texts::kLogOpenFailed, {std::string_view(paths_.log)}));
            return kResultFileError;
        }
        // The file read may be one that a step of the generator made from the
        // input; the messages still name the input.
        std::string read_path = paths_.rss;
        if (variant_.prepare_input) {
            std::optional<std::string> prepared =
                variant_.prepare_input(paths_.rss, [this](std::string_view bytes) { return log(bytes); });
            if (!prepared) return fail_with(texts::kInputOpenFailed, paths_.rss);
            read_path = std::move(*prepared);
        }
        input_ = common::open_file(read_path, "rb");
        if (!input_) return fail_with(texts::kInputOpenFailed, paths_.rss);
        if (!outputs_.rsa.create(paths_.rsa)) return fail_with(texts::kOutputOpenFailed, paths_.rsa);
        if (!outputs_.differences.create(paths_.differences))
            return fail_with(texts::kDifferencesOpenFailed, paths_.differences);
        if (const std::int32_t r = check_tables(); r != kGoOn) return r;
        if (!outputs_.sequence.create(paths_.sequence)) return fail_with(texts::kSequenceOpenFailed, paths_.sequence);
        return kGoOn;
    }

    // The three tables must be there; the directory must fit the engine's field.
    std::int32_t check_tables() {
        for (const std::string_view name : kTablesCheckedAtStart) {
            const std::string path = table_dir_ + std::string(name);
            if (common::open_file(path, "rb") == nullptr) {
                const std::string message = format_text(variant_.table_not_found, {std::string_view(path)});
                if (variant_.table_not_found_on_stdout) tell_stdout(message);
                else (void)log(message);
                return kResultFileError;
            }
        }
        if (!engine_.use_tables(table_dir_)) return fail_with(texts::kTableDirTooLong, table_dir_);
        return kGoOn;
    }

    std::int32_t load_units() {
        std::string message;
        const UnitTable::LoadResult r = units_.load(paths_.units, message);
        if (r == UnitTable::LoadResult::ok) return kGoOn;
        (void)log(message);
        return r == UnitTable::LoadResult::too_many ? kResultTooManyUnits : kResultFileError;
    }

    std::int32_t read_first_record() {
        reader_.emplace(input_.get());
        // A failure here shows at the next stay, which gets the same answer.
        reader_->call_before_waiting([this] { (void)outputs_.write_group(); });
        std::size_t taken = 0;
        const LineReader::Status s = reader_->read(current_.text, variant_.first_read_limit, taken);
        if (s == LineReader::Status::error) return fail_with(texts::kReadFailed, paths_.rss);
        if (s == LineReader::Status::end) return refuse_first(texts::kFormatNotAccepted);
        if (taken >= variant_.first_read_limit) {
            if (!log(texts::kFirstLineTooLong)) return kResultFileError;
            return refuse_first(texts::kFirstLineWithoutEnd);
        }
        if (variant_.classify(current_, counters_) == kFormatUnknown) return refuse_first(texts::kFormatNotAccepted);
        return kGoOn;
    }
    std::int32_t refuse_first(std::string_view message) {
        return log(message) ? kResultBadFirstRecord : kResultFileError;
    }

    // --- The main loop ----------------------------------------------------------

    // One pass per record, with the next record read ahead.
    std::int32_t read_all() {
        while (true) {
            common::add_capped_to(counters_.records_read, 1);
            std::size_t taken = 0;
            const LineReader::Status s = reader_->read(ahead_.text, variant_.later_read_limit, taken);
            if (s == LineReader::Status::error) return fail_with(texts::kReadFailed, paths_.rss);
            const bool ahead_is_end = s == LineReader::Status::end;
            if (!ahead_is_end) variant_.classify(ahead_, counters_);
            take_finess(finess_, current_.text);
            const bool previous_ended = ends_here_;
            ends_here_ = false;
            if (const std::int32_t r = take_current(ahead_is_end, previous_ended); r != kGoOn) return r;
            report_progress_now_and_then();
            if (ahead_is_end) return kGoOn;
            std::swap(current_, ahead_);
        }
    }

    // The current record: rejected, or stored in its stay, which is processed
    // when the record is its last.
    std::int32_t take_current(bool ahead_is_end, bool previous_ended) {
        if (!variant_.is_acceptable(current_.text)) {
            if (!log(error_line_209(counters_.records_read, texts::kWrongVersionOrLength)))
                return kResultFileError;
            common::add_capped_to(counters_.rejected, 1);
            clear_stay();  // what was gathered of the stay is dropped unreported
            return kGoOn;
        }
        ends_here_ = ahead_is_end || ahead_.format_code == kFormatBadLength ||
                     rss_number(ahead_.text) != rss_number(current_.text);
        if (previous_ended) clear_stay();
        if (!stay_.full()) {
            try {
                stay_.add(current_);
            } catch (const std::bad_alloc&) {
                return out_of_storage();
            }
        } else {
            too_long_ = true;
        }
        ++stay_rum_count_;
        return ends_here_ ? process_stay() : kGoOn;
    }

    // Empties the stay buffer. The stay's markers go with it, so that a stay
    // refused as too long never makes the next stay refused as well.
    void clear_stay() {
        stay_.clear();
        stay_rum_count_ = 0;
        too_long_ = false;
    }

    void report_progress_now_and_then() {
        if (settings_.progress && counters_.records_read % kProgressInterval == 0) report_progress();
    }
    void report_progress() {
        if (settings_.progress)
            settings_.progress(Progress{counters_.records_read, reader_->bytes_read(), counters_.rsa_written});
    }

    // --- One stay -----------------------------------------------------------

    // Releases the stay in the engine on every path out of a grouped stay.
    struct StayRelease {
        EnginePort& engine;
        explicit StayRelease(EnginePort& e) : engine(e) {}
        StayRelease(const StayRelease&) = delete;
        StayRelease& operator=(const StayRelease&) = delete;
        ~StayRelease() { engine.release(); }
    };

    std::int32_t process_stay() {
        const std::int32_t count = stay_rum_count_;
        if (too_long_) {
            if (!log(error_line_209(counters_.records_read, texts::kTooManyRums))) return kResultFileError;
            stay_too_long_seen_ = true;
            clear_stay();
            return kGoOn;
        }
        const auto rums = stay_.rums();
        const bool bad_length = std::any_of(rums.begin(), rums.end(), [](const StayRum& r) {
            return r.format_code == kFormatBadLength;
        });
        if (bad_length) {
            if (!reject_stay(count)) return kResultFileError;
            engine_.release();
            clear_stay();
            return kGoOn;
        }
        const std::int32_t r = group_and_write(count);
        clear_stay();
        return r;
    }

    // Error line 211 for the stay; its RUMs count as rejected.
    [[nodiscard]] bool reject_stay(std::int32_t count) {
        if (!log(stay_error_line(variant_.stay_error_line, counters_.records_read, count))) return false;
        common::add_capped_to(counters_.rejected, count);
        return true;
    }

    std::int32_t group_and_write(std::int32_t count) {
        for (StayRum& rum : stay_.rums()) units_.look_up(rum);
        StayRelease release{engine_};
        const EngineOutput& out = group_stay();
        if (out.returned >= 1 && out.returned <= 59) engine_error_seen_ = true;
        const vq9::Grouping& g = *out.grouping;
        const std::int32_t code = g.result.return_code;
        if (code == kTablesMissingCode) {
            (void)log(texts::kTablesOpenProblem);
            return kResultFileError;
        }
        if (g.result.classif_version_set) {
            const auto& v = g.result.classif_version;
            last_classif_version_.assign(v.data(), strnlen(v.data(), v.size()));
        }
        if (variant_.counts_dialysis) common::add_capped_to(counters_.dialysis_total, g.ghs.dialysis_acts);
        if (code == kBadFormatCode) return reject_stay(count) ? kGoOn : kResultFileError;
        return write_stay_lines(count, out);
    }

    // Calls the engine for the stay buffer.
    const EngineOutput& group_stay() {
        rum_texts_.clear();
        for (const StayRum& rum : stay_.rums()) rum_texts_.push_back(rum.text.c_str());
        return engine_.group(rum_texts_);
    }

    // The stay's sequence line, RSA record and differences line.
    std::int32_t write_stay_lines(std::int32_t count, const EngineOutput& g) {
        const StayInputs in{
            .config = settings_.config,
            .rums = stay_.rums(),
            .records = g.records,
            .grouping = *g.grouping,
            .lgacte = g.act_code_length,
            .igs = g.highest_igs,
            .units = units_,
            .geo = geo_,
            .first_record = counters_.records_read - count + 1,
        };
        StayLines& lines = lines_;
        variant_.write_stay(in, counters_, lines);
        const LineFile* failed =
            outputs_.add_stay(lines.sequence, lines.rsa, lines.differences ? *lines.differences : std::string_view{});
        if (failed != nullptr) return write_failed(failed->path());
        if (outputs_.log_failed()) return log_write_failed();
        return kGoOn;
    }

    // --- End of the run -------------------------------------------------------

    std::int32_t finish() {
        report_progress();
        if (const LineFile* failed = outputs_.write_group()) return write_failed(failed->path());
        if (outputs_.log_failed()) return log_write_failed();
        if (!outputs_.rsa.close()) return write_failed(paths_.rsa);
        if (!outputs_.sequence.close()) return write_failed(paths_.sequence);
        if (!outputs_.differences.close()) return write_failed(paths_.differences);
        // The report is written by itself, so that a failed write takes it
        // away whole and leaves the error lines before it.
        const ReportFacts facts{.finess = finess_,
                                .version = settings_.version_text,
                                .rss_path = paths_.rss,
                                .rsa_path = paths_.rsa,
                                .classif_version = last_classif_version_,
                                .shape = variant_.report};
        outputs_.log.add(report_text(facts, counters_));
        if (!outputs_.write_log(/*whole=*/true)) return log_write_failed();
        if (!outputs_.log.close()) {
            tell_stderr(format_text(texts::kWriteFailed, {std::string_view(paths_.log)}));
            return kResultFileError;
        }
        if (counters_.rejected > 0 || engine_error_seen_) return kResultRejected;
        if (stay_too_long_seen_) return kResultStayTooLong;
        return kResultDone;
    }

    const RunPaths& paths_;
    const RunSettings& settings_;
    const RunVariant& variant_;
    EnginePort& engine_;

    RunOutputs outputs_;
    GeoTable geo_;
    UniqueFile input_;
    bool told_log_broken_ = false;

    std::optional<LineReader> reader_;
    UnitTable units_;
    std::string table_dir_;
    std::string finess_{kNoFiness};
    std::string last_classif_version_;
    Counters counters_;

    StayRum current_;
    StayRum ahead_;
    StayBuffer stay_;
    std::int32_t stay_rum_count_ = 0;  // also counts the RUMs that did not fit
    bool ends_here_ = false;
    bool too_long_ = false;
    bool stay_too_long_seen_ = false;
    bool engine_error_seen_ = false;

    std::vector<const char*> rum_texts_;  // the stay's texts as the engine takes them
    StayLines lines_;  // the lines of the last stay written, kept for their storage
};

}  // namespace

const RunVariant& current_run_variant() {
    static const RunVariant current{.first_read_limit = kFirstReadLimit,
                                    .later_read_limit = kLaterReadLimit,
                                    .classify = &classify,
                                    .is_acceptable = &is_acceptable,
                                    .prepare_input = {},
                                    .table_not_found = texts::kTableNotFound,
                                    .table_not_found_on_stdout = false,
                                    .stay_error_line = texts::kErrorLine211,
                                    .counts_dialysis = true,
                                    .write_stay = static_cast<void (*)(const StayInputs&, Counters&, StayLines&)>(&write_stay),
                                    .report = {}};
    return current;
}

std::int32_t run_korval(const RunPaths& paths, const RunSettings& settings, EnginePort& engine) {
    try {
        Run run(paths, settings, engine);
        return run.execute();
    } catch (...) {  // the run state itself could not be made
        return kResultNoStorage;
    }
}

}  // namespace korval
