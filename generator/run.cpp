#include "generator/run.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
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
#include "generator/ordered_workers.h"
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
// stay in place from one stay to the next. A RUM's text is swapped into one
// rather than copied: the caller gets back the text an earlier RUM left and
// reads its next line into that storage, so that a run of stays of usual
// lengths fills the buffer without allocating or copying a line twice.
class StayBuffer {
public:
    std::size_t size() const { return size_; }
    bool full() const { return size_ == entries_.size(); }
    // Takes `rum` in, its text swapped with the entry's (to be overwritten
    // by the caller); the buffer must not be full.
    void take(StayRum& rum) {
        StayRum& entry = entries_.at(size_);
        entry.text.swap(rum.text);
        entry.read_grouping = rum.read_grouping;  // short: kept in the string itself
        entry.format_code = rum.format_code;
        entry.unit_index = rum.unit_index;
        entry.type_replaced = rum.type_replaced;
        ++size_;
    }
    void clear() { size_ = 0; }
    std::span<StayRum> rums() { return {entries_.data(), size_}; }
    std::span<const StayRum> rums() const { return {entries_.data(), size_}; }

private:
    std::array<StayRum, kMaxStayRums> entries_;
    std::size_t size_ = 0;
};

// The stays one worker of a parallel run may have on their way through the
// run at once: enough to keep every worker busy while the run writes, few
// enough that the memory of the run stays small.
constexpr std::size_t kStaysPerWorker = 128;
// However many workers: the memory of the stays in flight stays bounded.
constexpr std::size_t kMostStaysInFlight = 2048;
// The stays a worker takes at a time.
constexpr std::size_t kStaysPerBatch = 32;

// One stay on its way through the run: its RUMs as read, then what grouping
// it gave, taken back by the run in input order. In a run on several
// engines, a worker groups the stay and builds its lines with its own
// engine; the run writes them and adds them to its counters in input order.
struct StaySlot {
    StayBuffer stay;
    std::int32_t count = 0;         // RUMs of the stay, those that did not fit included
    std::int32_t records_read = 0;  // records read when its last one was
    // RSA records written before it when it was read: its number in a run
    // on one engine; a run on several gives it its number when written.
    std::int32_t rsa_before = 0;
    std::vector<const char*> texts;  // the stay's texts as the engine takes them

    // What grouping gave.
    bool no_storage = false;  // storage ran out on the way
    std::int32_t returned = 0;
    std::int32_t code = 0;  // the return code of the result
    std::optional<std::array<char, 2>> classif_version;
    std::int32_t dialysis = 0;
    StayLines lines;  // built unless the stay is refused (codes 9 and 59)
    Counters counts;  // what the stay adds to the run's counters
};

// The counters that building a stay's lines adds to (write_stay), added to
// the run's; the records read, rejected and written are counted by the run.
static_assert(sizeof(Counters) == 19 * sizeof(std::int32_t), "a new counter is added here too");
void add_stay_counters(Counters& to, const Counters& from) {
    static constexpr std::int32_t Counters::*kStayCounters[] = {
        &Counters::ccam_ungrouped, &Counters::cdam_ungrouped, &Counters::ccam_grouped, &Counters::cdam_grouped,
        &Counters::dialysis_total, &Counters::identical_stays, &Counters::identical_rums, &Counters::cm90_stays,
        &Counters::cm90_rums, &Counters::inconsistent_stays, &Counters::inconsistent_rums,
        &Counters::ghm_different, &Counters::ghm_to_cm90, &Counters::cm90_to_ghm,
        &Counters::cm90_group_different, &Counters::return_code_different};
    // A stay adds to a few of them only.
    for (std::int32_t Counters::*c : kStayCounters)
        if (from.*c != 0) common::add_capped_to(to.*c, from.*c);
}

// What the reading side of a run hands to the writing side, in input order,
// besides stays: a line for the log, with what it counts.
struct LogStep {
    std::string line;
    std::int32_t rejected = 0;  // records it counts as rejected
    bool too_long = false;      // it refuses a stay of over 25 RUMs
    bool ends_run = false;      // the run ends on it, with kResultFileError
};
struct Step {
    bool is_stay = false;
    std::uint64_t item = 0;  // the stay's number, from 0
    LogStep log;
};

// The run state of one call. On every way out, the outputs write what waits
// for them (the messages of an early end, the stays before it) and close
// with the other files when the state goes.
class Run {
public:
    Run(const RunPaths& paths, const RunSettings& settings, std::span<EnginePort* const> engines)
        : paths_(paths),
          settings_(settings),
          variant_(settings.variant != nullptr ? *settings.variant : current_run_variant()),
          engines_(engines) {}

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
    std::int32_t out_of_storage() { return out_of_storage_at(counters_.records_read); }
    std::int32_t out_of_storage_at(std::int32_t records_read) {
        try {
            (void)log(error_line_209(records_read, texts::kNoStorage));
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
            if (!common::can_open_for_reading(path)) {
                const std::string message = format_text(variant_.table_not_found, {std::string_view(path)});
                if (variant_.table_not_found_on_stdout) tell_stdout(message);
                else (void)log(message);
                return kResultFileError;
            }
        }
        for (EnginePort* engine : engines_)
            if (!engine->use_tables(table_dir_)) return fail_with(texts::kTableDirTooLong, table_dir_);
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
        // The stays read before are taken back first, so that a host
        // watching the outputs sees every stay the run has read.
        reader_->call_before_waiting([this] {
            if (take_back_steps(0) == kGoOn) (void)outputs_.write_group();
        });
        std::size_t taken = 0;
        const LineReader::Status s = reader_->read(current().text, variant_.first_read_limit, taken);
        if (s == LineReader::Status::error) return fail_with(texts::kReadFailed, paths_.rss);
        if (s == LineReader::Status::end) return refuse_first(texts::kFormatNotAccepted);
        if (taken >= variant_.first_read_limit) {
            if (!log(texts::kFirstLineTooLong)) return kResultFileError;
            return refuse_first(texts::kFirstLineWithoutEnd);
        }
        if (variant_.classify(current(), counters_) == kFormatUnknown) return refuse_first(texts::kFormatNotAccepted);
        return kGoOn;
    }
    std::int32_t refuse_first(std::string_view message) {
        return log(message) ? kResultBadFirstRecord : kResultFileError;
    }

    // --- The main loop ----------------------------------------------------------

    // One pass per record, with the next record read ahead.
    std::int32_t read_all() {
        start_workers();
        while (true) {
            common::add_capped_to(counters_.records_read, 1);
            std::size_t taken = 0;
            const LineReader::Status s = reader_->read(ahead().text, variant_.later_read_limit, taken);
            if (ended_ != kGoOn) return ended_;  // a stay taken back while the reader waited
            if (s == LineReader::Status::error)
                return emit_log(LogStep{.line = format_text(texts::kReadFailed, {std::string_view(paths_.rss)}),
                                        .ends_run = true});
            const bool ahead_is_end = s == LineReader::Status::end;
            if (!ahead_is_end) variant_.classify(ahead(), counters_);
            take_finess(finess_, current().text);
            const bool previous_ended = ends_here_;
            ends_here_ = false;
            if (const std::int32_t r = take_current(ahead_is_end, previous_ended); r != kGoOn) return r;
            report_progress_now_and_then();
            if (ahead_is_end) return kGoOn;
            current_index_ ^= 1;
        }
    }

    // The current record: rejected, or stored in its stay, which is processed
    // when the record is its last.
    std::int32_t take_current(bool ahead_is_end, bool previous_ended) {
        if (!variant_.is_acceptable(current().text)) {
            clear_stay();  // what was gathered of the stay is dropped unreported
            return emit_log(LogStep{.line = error_line_209(counters_.records_read, texts::kWrongVersionOrLength),
                                    .rejected = 1});
        }
        ends_here_ = ahead_is_end || ahead().format_code == kFormatBadLength ||
                     rss_number(ahead().text) != rss_number(current().text);
        if (previous_ended) clear_stay();
        StayBuffer& stay = gathering().stay;
        if (!stay.full()) {
            try {
                stay.take(current());  // the current record is read no more
            } catch (const std::bad_alloc&) {
                // The stays before it are written first, as a run on one
                // engine would have.
                if (const std::int32_t r = take_back_steps(0); r != kGoOn) return r;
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
        gathering().stay.clear();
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

    // --- The stays on their way ---------------------------------------------

    // A run on several engines groups its stays on workers, one engine each;
    // a run on one engine groups each stay as soon as it is read.
    // A generator whose lines cannot be given their RSA number afterwards
    // groups on its first engine alone.
    void start_workers() {
        const std::size_t n = variant_.renumber_stay != nullptr ? engines_.size() : 1;
        if (n <= 1) {
            slots_.resize(1);
            return;
        }
        slots_.resize(std::min(kStaysPerWorker * n, kMostStaysInFlight));
        workers_.emplace(n, slots_.size(), kStaysPerBatch,
                         [this](std::size_t worker, std::size_t slot) { group_slot(slots_[slot], *engines_[worker]); });
    }

    // The slot of the stay being gathered.
    StaySlot& gathering() { return slots_[next_item_ % slots_.size()]; }

    // A line for the log in its place among the stays.
    std::int32_t emit_log(LogStep step) {
        if (steps_.empty()) return take_back_log(step);
        steps_.push_back(Step{.log = std::move(step)});
        return kGoOn;
    }

    // The stay gathered goes to be grouped; the next one is gathered in the
    // next slot, once what was in it is taken back.
    std::int32_t submit_stay(std::int32_t count) {
        StaySlot& slot = gathering();
        slot.count = count;
        slot.records_read = counters_.records_read;
        slot.rsa_before = counters_.rsa_written;
        const std::uint64_t item = next_item_++;
        if (!workers_) {
            group_slot(slot, *engines_.front());
            return take_back_stay(slot);
        }
        steps_.push_back(Step{.is_stay = true, .item = item, .log = {}});
        workers_->submit(item);
        ++in_flight_;
        // What is done is taken back; once the window is full, the run waits
        // until a batch of slots is free, rather than for each stay.
        const std::size_t window = slots_.size();
        return take_back_steps(in_flight_ < window ? window : window - std::min(window, kStaysPerBatch));
    }

    // Takes back, in input order, the log lines and the stays that are done,
    // waiting for stays while more than `most_in_flight` are on their way.
    // The first failure ends the run: it is kept in ended_.
    std::int32_t take_back_steps(std::size_t most_in_flight) {
        while (ended_ == kGoOn && !steps_.empty()) {
            const Step& step = steps_.front();
            std::int32_t r = kGoOn;
            if (step.is_stay) {
                if (!workers_->done(step.item)) {
                    if (in_flight_ <= most_in_flight) return kGoOn;
                    // Rather than wait, this thread groups a stay nobody
                    // has taken yet, and looks again.
                    if (workers_->help()) continue;
                    workers_->wait(step.item);
                }
                --in_flight_;
                r = take_back_stay(slots_[workers_->slot_of(step.item)]);
            } else {
                r = take_back_log(step.log);
            }
            steps_.pop_front();
            ended_ = r;
        }
        return ended_;
    }

    std::int32_t take_back_log(const LogStep& step) {
        if (!log(step.line)) return kResultFileError;
        common::add_capped_to(counters_.rejected, step.rejected);
        if (step.too_long) stay_too_long_seen_ = true;
        return step.ends_run ? kResultFileError : kGoOn;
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
            clear_stay();
            return emit_log(LogStep{.line = error_line_209(counters_.records_read, texts::kTooManyRums),
                                    .too_long = true});
        }
        const auto rums = gathering().stay.rums();
        const bool bad_length = std::any_of(rums.begin(), rums.end(), [](const StayRum& r) {
            return r.format_code == kFormatBadLength;
        });
        if (bad_length) {
            clear_stay();
            // The stay's error line; its RUMs count as rejected.
            return emit_log(LogStep{.line = stay_error_line(variant_.stay_error_line, counters_.records_read, count),
                                    .rejected = count});
        }
        const std::int32_t r = submit_stay(count);
        clear_stay();
        return r;
    }

    // The error line of a stay refused by its format; its RUMs count as rejected.
    [[nodiscard]] bool reject_stay(std::int32_t count, std::int32_t records_read) {
        if (!log(stay_error_line(variant_.stay_error_line, records_read, count))) return false;
        common::add_capped_to(counters_.rejected, count);
        return true;
    }

    // Groups the stay of `slot` with `engine` and builds its lines: the part
    // of a stay that a worker does. Reads nothing of the run but its
    // settings and its unit and geographic tables, which do not change.
    void group_slot(StaySlot& slot, EnginePort& engine) noexcept {
        slot.no_storage = false;
        slot.classif_version.reset();
        slot.counts = Counters{};
        slot.counts.rsa_written = slot.rsa_before;
        try {
            for (StayRum& rum : slot.stay.rums()) units_.look_up(rum);
            StayRelease release{engine};
            slot.texts.clear();
            for (const StayRum& rum : slot.stay.rums()) slot.texts.push_back(rum.text.c_str());
            const EngineOutput& out = engine.group(slot.texts);
            const vq9::Grouping& g = *out.grouping;
            slot.returned = out.returned;
            slot.code = g.result.return_code;
            if (g.result.classif_version_set) slot.classif_version = g.result.classif_version;
            slot.dialysis = g.ghs.dialysis_acts;
            if (slot.code == kTablesMissingCode || slot.code == kBadFormatCode) return;
            const StayInputs in{
                .config = settings_.config,
                .rums = slot.stay.rums(),
                .records = out.records,
                .grouping = g,
                .lgacte = out.act_code_length,
                .igs = out.highest_igs,
                .units = units_,
                .geo = geo_,
                .first_record = slot.records_read - slot.count + 1,
            };
            variant_.write_stay(in, slot.counts, slot.lines);
        } catch (...) {  // only a lack of storage is expected
            slot.no_storage = true;
        }
    }

    // What a grouped stay gives, in input order: its messages, its counts,
    // and its sequence line, RSA record and differences line.
    std::int32_t take_back_stay(StaySlot& slot) {
        if (slot.no_storage) return out_of_storage_at(slot.records_read);
        if (slot.returned >= 1 && slot.returned <= 59) engine_error_seen_ = true;
        if (slot.code == kTablesMissingCode) {
            (void)log(texts::kTablesOpenProblem);
            return kResultFileError;
        }
        if (slot.classif_version) {
            const auto& v = *slot.classif_version;
            // The same version stay after stay: the string is written only
            // when it changes.
            const std::string_view version(v.data(), strnlen(v.data(), v.size()));
            if (last_classif_version_ != version) last_classif_version_.assign(version);
        }
        if (variant_.counts_dialysis) common::add_capped_to(counters_.dialysis_total, slot.dialysis);
        if (slot.code == kBadFormatCode) return reject_stay(slot.count, slot.records_read) ? kGoOn : kResultFileError;
        // The stay's number is known now that the stays before it are written.
        common::add_capped_to(counters_.rsa_written, 1);
        // Its lines were built with the number the stay had when it was read
        // (rsa_written of its counts): a stay whose number did not change
        // since, as every stay of a run on one engine, keeps its lines as
        // they are.
        if (variant_.renumber_stay != nullptr && slot.counts.rsa_written != counters_.rsa_written)
            variant_.renumber_stay(slot.lines, counters_.rsa_written);
        add_stay_counters(counters_, slot.counts);
        const StayLines& lines = slot.lines;
        const LineFile* failed =
            outputs_.add_stay(lines.sequence, lines.rsa, lines.differences);
        if (failed != nullptr) return write_failed(failed->path());
        if (outputs_.log_failed()) return log_write_failed();
        return kGoOn;
    }

    // --- End of the run -------------------------------------------------------

    std::int32_t finish() {
        if (const std::int32_t r = take_back_steps(0); r != kGoOn) return r;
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
    std::span<EnginePort* const> engines_;  // one per worker; the first is this thread's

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

    // The current record and the one read ahead: the two trade places by
    // their index rather than by swapping their strings.
    std::array<StayRum, 2> records_;
    std::size_t current_index_ = 0;
    StayRum& current() { return records_[current_index_]; }
    StayRum& ahead() { return records_[current_index_ ^ 1]; }
    std::int32_t stay_rum_count_ = 0;  // also counts the RUMs that did not fit
    bool ends_here_ = false;
    bool too_long_ = false;
    bool stay_too_long_seen_ = false;
    bool engine_error_seen_ = false;

    // The stays on their way, each in its slot: one slot when the run
    // groups on one engine.
    std::vector<StaySlot> slots_;
    std::uint64_t next_item_ = 0;  // the number of the stay being gathered
    std::deque<Step> steps_;       // what waits to be taken back, in input order
    std::size_t in_flight_ = 0;    // stays submitted and not taken back
    std::int32_t ended_ = kGoOn;   // the failure a stay taken back ended the run with
    // Declared last: its threads stop before anything they use goes.
    std::optional<OrderedWorkers> workers_;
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
                                    .renumber_stay = &renumber_stay,
                                    .report = {}};
    return current;
}

std::int32_t run_korval(const RunPaths& paths, const RunSettings& settings, EnginePort& engine) {
    EnginePort* const one[] = {&engine};
    return run_korval(paths, settings, one);
}

std::int32_t run_korval(const RunPaths& paths, const RunSettings& settings, std::span<EnginePort* const> engines) {
    if (engines.empty()) return kResultFileError;
    try {
        Run run(paths, settings, engines);
        return run.execute();
    } catch (...) {  // the run state itself could not be made
        return kResultNoStorage;
    }
}

}  // namespace korval
