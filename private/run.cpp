#include "private/run.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/files.h"
#include "common/fixed_field.h"
#include "engine/rum_layout.h"
#include "generator/block_reader.h"
#include "generator/ordered_run.h"
#include "generator/outputs.h"
#include "generator/records.h"
#include "generator/report.h"
#include "generator/side_files.h"
#include "private/engines.h"
#include "private/input.h"
#include "private/report.h"
#include "private/rsa_writer.h"
#include "private/texts.h"

namespace korvalp {

namespace {

using korval::format_text;

constexpr std::int32_t kGoOn = -1;
static_assert(kGoOn == korval::kOrderedRunGoesOn);
// The GHS variant of the private-sector generator.
constexpr std::int32_t kVariant = 2;
constexpr std::size_t kMaxKept = vq9::kMaxRums;

// The tables whose presence is checked before anything is read, in this
// order; the engines open and verify every table themselves.
constexpr std::array<std::string_view, 2> kTableFolders{"vq89/", "vq99/"};
constexpr std::array<std::string_view, 3> kTablesChecked{"arbredec.tab", "diag10cr.tab", "actecara.tab"};
constexpr std::string_view kFolder9 = "vq99/";
constexpr std::string_view kFolder89 = "vq89/";
constexpr std::string_view kGeoTable = "codegeog.tab";

// Engine return codes: tables that cannot be opened, RUMs of a format that
// does not conform.
constexpr std::int32_t kTablesMissingCode = 9;
constexpr std::int32_t kBadFormatCode = 59;

constexpr std::string_view kNoFiness = "000000000";

// A record as read, classified, where it lies in the read blocks: the RUM
// text once the prefix is off, its form (format code, prefix), the block
// that holds it, and the characters the read took (its line end counted as
// one). The classifier writes the form in place: copied at once, the prefix
// just written a few bytes at a time would be read back before its stores
// are done, and the reading thread would wait for each of them; it is
// copied a record later, when the record moves on.
struct Record {
    std::string_view text;
    korval::LineForm form;
    std::uint64_t block = 0;
    std::size_t taken = 0;
};

// The blocks the file is read into: a stay of 25 RUMs of the longest lines
// fits in a few.
constexpr std::size_t kReadBlockBytes = std::size_t{1} << 18;

// The stays the reading side hands on at a time, and the steps (stays and
// log lines) a batch holds at most; the batches a parallel run may have on
// their way at once, per worker and in all (the memory of the run stays that
// of a fixed window of batches).
constexpr std::size_t kStaysPerBatch = 32;
constexpr std::size_t kMostStepsPerBatch = 64;
constexpr std::size_t kBatchesPerWorker = 6;
constexpr std::size_t kMostBatchesInFlight = 64;

// One stay on its way through the run: its RUMs as read, then what its
// grouping gave. A worker groups it and builds its lines with its own
// engines; the run takes it back in input order, writes its lines and adds
// its counts.
struct StaySlot {
    // The stay's lines where they lie in the read blocks, as the reading
    // side gathered them: the worker copies them into `rums`, so that the
    // reading side copies no text. The blocks are held until the batch is
    // taken back.
    std::vector<Record> read;
    std::vector<korval::StayRum> rums;  // entries reused from stay to stay
    std::size_t kept = 0;
    std::int64_t count = 0;          // RUM records of the stay
    std::int64_t record_number = 0;  // of its last record
    bool version_89 = false;
    // RSA records the run expected before it when it was read: the number
    // its lines are built with, changed when it is taken back if need be.
    std::int32_t rsa_before = 0;
    std::vector<const char*> texts;  // as the engine takes them

    // What grouping gave.
    bool no_storage = false;
    std::int32_t returned = 0;
    std::int32_t code = 0;  // the return code of the result
    std::optional<std::array<char, 2>> classif_version;
    std::int64_t dialysis = 0;
    StayLines lines;          // built unless the engine refused the stay (codes 9 and 59)
    korval::Counters counts;  // the RSA number and the comparison counts of the stay
};

// The counts a stay's lines add to (write_stay) besides its RSA number.
static_assert(sizeof(korval::Counters) == 19 * sizeof(std::int32_t), "a new counter is added here too");
void add_comparison_counts(korval::Counters& to, const korval::Counters& from) {
    // A stay adds to a few of them only; each is named here, so that the
    // test of one is a load and a branch.
    using C = korval::Counters;
    const auto add = [&](std::int32_t C::*c) {
        if (from.*c != 0) common::add_capped_to(to.*c, from.*c);
    };
    add(&C::identical_stays);
    add(&C::identical_rums);
    add(&C::cm90_stays);
    add(&C::cm90_rums);
    add(&C::inconsistent_stays);
    add(&C::inconsistent_rums);
    add(&C::ghm_different);
    add(&C::ghm_to_cm90);
    add(&C::cm90_to_ghm);
    add(&C::cm90_group_different);
    add(&C::return_code_different);
    add(&C::ccam_ungrouped);
    add(&C::cdam_ungrouped);
    add(&C::ccam_grouped);
    add(&C::cdam_grouped);
    add(&C::dialysis_total);
}

// What the reading side hands to the writing side in input order besides
// stays: a line for the log, with what it counts.
struct LogStep {
    std::string line;
    std::int64_t rejected = 0;  // records it counts as rejected
    bool too_many = false;      // it refuses a stay of over 25 RUMs
    bool ends_run = false;      // the run ends on it with kResultFileError
};

// A step of a batch, in input order: one of the batch's stays, a line for
// the log, or the progress made.
struct Step {
    enum class Kind : std::uint8_t { stay, log, progress };
    Kind kind = Kind::stay;
    std::size_t stay = 0;     // the stay's index in the batch
    std::int64_t record = 0;  // the records read when it was handed on
    LogStep log;
};

// What the reading side hands on at a time: up to kStaysPerBatch stays and
// the log lines between them, in input order. A worker groups the batch's
// stays, those of libvq9 and then those of libvq89, each engine's in input
// order: a file that mixes both versions then runs each engine's code and
// tables many stays in a row rather than in turn. The run takes the steps
// back in input order. The entries and their strings are reused from batch
// to batch.
struct Batch {
    std::vector<StaySlot> stays;
    std::size_t stay_count = 0;
    std::vector<Step> steps;
    std::size_t step_count = 0;
    // The read blocks its stays' lines lie in, first to last, when it holds a stay.
    std::uint64_t first_block = 0;
    std::uint64_t last_block = 0;
    // The records read when storage ran out on the reading side, after the
    // steps: the run ends there.
    std::optional<std::int64_t> no_storage_at;

    void clear() {
        stay_count = 0;
        step_count = 0;
        no_storage_at.reset();
    }
    bool full() const { return stay_count == kStaysPerBatch || step_count == kMostStepsPerBatch; }
    Step& add_step(Step::Kind kind, std::int64_t record) {
        if (steps.size() == step_count) steps.emplace_back();
        Step& step = steps[step_count];
        step.kind = kind;
        step.record = record;
        ++step_count;
        return step;
    }
};
using BatchRun = korval::OrderedRun<Batch>;

// Writes `bytes` to `file` at once; false when not all of it got there.
bool write_now(korval::LineFile& file, std::string_view bytes) {
    file.add(bytes);
    const std::size_t want = file.pending();
    const bool whole = file.write_front(want) == want;
    file.drop_waiting();
    return whole;
}

class Run {
public:
    Run(const Paths& paths, const Settings& settings) : paths_(paths), settings_(settings), engines_(kVariant) {}

    std::int32_t execute() {
        try {
            std::int32_t r = start();
            if (r == kGoOn) r = run_stays();
            if (r == kGoOn) r = finish();
            return r;
        } catch (...) {
            // Only a lack of storage is expected here, before the stays or
            // after them: every other failure is a value, and the run of the
            // stays ends a lack of storage of its own in input order.
            return out_of_storage();
        }
    }

private:
    // --- Messages ----------------------------------------------------------------

    std::int32_t to_errors(std::string_view pattern, const std::string& path) {
        (void)write_now(errors_, format_text(pattern, {std::string_view(path)}));
        return kResultFileError;
    }
    [[nodiscard]] bool log(std::string_view bytes) { return outputs_.add_log(bytes); }
    // A message of the binding: written to the log at once.
    std::int32_t log_now(std::string_view bytes) {
        (void)log(bytes);
        (void)outputs_.write_log();
        return kResultFileError;
    }
    std::int32_t write_failed(const std::string& path) {
        (void)log(format_text(texts::kWriteFailed, {std::string_view(path)}));
        (void)outputs_.write_log();
        return kResultFileError;
    }
    std::int32_t out_of_storage() { return out_of_storage_at(record_number_); }
    std::int32_t out_of_storage_at(std::int64_t record) {
        try {
            (void)log(error_line_207(finess_, record, texts::kNoStorage));
        } catch (...) {  // no storage even for the message: the result says it
        }
        return kResultNoStorage;
    }

    // --- Start ----------------------------------------------------------------------

    std::int32_t start() {
        if (!errors_.create(paths_.errors)) {
            korval::tell_stderr(format_text(texts::kErrorsCreateFailed, {std::string_view(paths_.errors)}));
            return kResultFileError;
        }
        if (!outputs_.log.create(paths_.log)) return to_errors(texts::kLogOpenFailed, paths_.log);
        if (!history_.create(paths_.history)) return to_errors(texts::kHistoryOpenFailed, paths_.history);
        if (settings_.sp_mode < 0 || settings_.sp_mode > 2) {
            (void)write_now(errors_, texts::kBadSpMode);
            return kResultBadSpMode;
        }
        tables_ = paths_.tables;
        if (tables_.empty() || tables_.back() != '/') tables_ += '/';
        {
            // A signal while the outputs are created would leave some of them
            // truncated and others as an earlier run left them.
            const korval::HeldSignals held;
            input_ = common::open_file(paths_.rss, "rb");
            if (!input_) return to_errors(texts::kInputOpenFailed, paths_.rss);
            if (!outputs_.rsa.create(paths_.rsa)) return to_errors(texts::kOutputOpenFailed, paths_.rsa);
            if (!outputs_.differences.create(paths_.differences)) {
                (void)write_now(errors_, texts::kDifferencesOpenFailed);
                return kResultFileError;
            }
            if (const std::int32_t r = check_tables(); r != kGoOn) return r;
            if (!outputs_.sequence.create(paths_.keys)) return to_errors(texts::kKeysOpenFailed, paths_.keys);
        }
        geo_.open(tables_ + std::string(kFolder9) + std::string(kGeoTable));  // optional
        const std::time_t now = std::time(nullptr);
        localtime_r(&now, &run_time_);
        if (const std::int32_t r = read_first_records(); r != kGoOn) return r;
        return bind();
    }

    std::int32_t check_tables() {
        for (const std::string_view folder : kTableFolders) {
            for (const std::string_view name : kTablesChecked) {
                if (common::open_file(tables_ + std::string(folder) + std::string(name), "rb") == nullptr)
                    return log_now(texts::kTablesNotFound);
            }
        }
        if (!engines_.use_tables(tables_ + std::string(kFolder9), tables_ + std::string(kFolder89)))
            return log_now(format_text(texts::kTableDirTooLong, {std::string_view(tables_)}));
        return kGoOn;
    }

    // The header line, the first data record, the FINESS, the header line
    // of the RSA file and the heads, then the checks of the first record.
    std::int32_t read_first_records() {
        reader_.emplace(fileno(input_.get()), kReadBlockBytes, korval::kFirstReadLimit);
        korval::BlockReader::Line line;
        std::size_t taken = 0;
        if (reader_->read(line, korval::kFirstReadLimit, taken, reader_->current_block()) ==
            korval::BlockReader::Status::error)
            return write_failed_read();
        const FirstLine first = read_first_line(line.text);
        header_text_ = first.header_text;
        if (first.is_header) {
            // The header is read no more: its block may be written over.
            const auto s = reader_->read(line, korval::kFirstReadLimit, taken, reader_->current_block());
            if (s == korval::BlockReader::Status::error) return write_failed_read();
            // A file of its header alone has no first record: an empty one,
            // not the header the line still shows, gives the FINESS and the form.
            if (s == korval::BlockReader::Status::end) {
                line = {};
                taken = 0;
            }
        } else {
            (void)write_now(errors_, texts::kNoHeader);
            if (!write_now(outputs_.differences, texts::kNoHeader)) return write_failed(paths_.differences);
        }
        classify_read(line, taken, next_);
        finess_.assign(common::field(next_.text, 0, kNoFiness.size()));

        std::string header_line = header_text_ + "\n";
        if (!write_now(outputs_.rsa, header_line)) return write_failed(paths_.rsa);
        (void)write_now(errors_, head_text(true, finess_, run_time_, header_text_));
        if (!write_now(outputs_.differences, head_text(false, finess_, run_time_, header_text_)))
            return write_failed(paths_.differences);

        if (next_.taken >= korval::kFirstReadLimit) {
            (void)log(texts::kFirstLineTooLong);
            (void)log(texts::kFirstLineWithoutEnd);
            return kResultBadFirstRecord;
        }
        if (next_.form.format_code == kFormatUnknown) {
            (void)log(texts::kFormatNotAccepted);
            return kResultBadFirstRecord;
        }
        return kGoOn;
    }
    // Classifies a line as read into `to`: its RUM text is the line without
    // its prefix, where it lies.
    void classify_read(const korval::BlockReader::Line& line, std::size_t taken, Record& to) {
        (void)classify_line(line.text, to.form, totals_.formats);
        to.text = line.text.substr(to.form.prefix);
        to.block = line.block;
        to.taken = taken;
    }
    std::int32_t write_failed_read() {
        (void)log(format_text(texts::kReadFailed, {std::string_view(paths_.rss)}));
        return kResultFileError;
    }

    std::int32_t bind() {
        switch (engines_.bind(settings_.engine_folder)) {
            case BindResult::bound: return add_workers();
            case BindResult::not_loaded: return log_now(texts::kCannotLoad);
            case BindResult::no_entry: return log_now(texts::kNoEntry);
            case BindResult::no_variable: return log_now(texts::kNoVariable);
        }
        return kResultFileError;
    }

    // Each worker past the first groups on copies of the engines; when they
    // cannot be had, the run groups on one thread, as asked for one.
    std::int32_t add_workers() {
        if (settings_.jobs > 1) {
            std::string reason;
            if (engines_.add_workers(settings_.jobs, reason) < settings_.jobs && settings_.single_worker)
                settings_.single_worker(reason);
        }
        return kGoOn;
    }

    // --- The main loop ----------------------------------------------------------------

    // The stays read on a thread of their own, grouped on the workers and
    // taken back on this thread in input order; on one worker, all of it on
    // this thread, batch after batch.
    std::int32_t run_stays() {
        const std::size_t jobs = engines_.workers();
        const std::size_t window = std::min(kBatchesPerWorker * jobs, kMostBatchesInFlight);
        run_.emplace(jobs, window, 1,
                     BatchRun::Stages{
                         .work = [this](std::size_t worker, Batch& batch) { group_batch(batch, worker); },
                         .take_back = [this](Batch& batch) { return take_back_batch(batch); },
                         .failed = [this](Batch&) { return out_of_storage_at(taking_back_record_); },
                         .interrupt_reading = [this] { reader_->stop(); },
                         .ahead_of_work = {},
                         .ahead_of_take_back = {},
                         .ahead_of_filling = {},
                     });
        // A block is written over only once every batch holding lines of it
        // is taken back.
        reader_->wait_for_written_with([this](std::uint64_t items) { return feed_->wait_taken_back(items); });
        return run_->run([this](BatchRun::Feed& feed) { return read_all(feed); });
    }

    // The reading side: one pass per record, with the next record read
    // ahead. Hands the batches on; ends at the end of the file, when the
    // reading fails (a step says so), when storage runs out (the batch says
    // so) or once the writing side ended the run. Gives the first result
    // other than kGoOn the batches gave when they were taken back at once
    // (one worker).
    std::int32_t read_all(BatchRun::Feed& feed) noexcept {
        feed_ = &feed;
        std::int32_t r = kGoOn;
        try {
            r = read_records();
        } catch (...) {
            // What was read before goes out first; the run ends after it.
            if (batch_ == nullptr) (void)next_batch();
            if (batch_ != nullptr) batch_->no_storage_at = record_number_;
        }
        if (batch_ != nullptr) {
            const std::int32_t c = hand_on_batch();
            if (r == kGoOn) r = c;
        }
        return r;
    }

    std::int32_t read_records() {
        bool end_mark = false;
        bool previous_ended = true;  // a new stay is due
        while (true) {
            ++record_number_;
            current_ = next_;
            korval::BlockReader::Line line;
            std::size_t taken = 0;
            const auto s = reader_->read(line, korval::kLaterReadLimit, taken, oldest_held());
            if (feed_->stopped()) return feed_->stopped_result();
            if (s == korval::BlockReader::Status::error) return emit_log(read_failed_step());
            if (s == korval::BlockReader::Status::end) {
                end_mark = true;
                next_ = Record{.text = {}, .form = {}, .block = 0, .taken = 0};
            } else {
                classify_read(line, taken, next_);
            }
            if (const std::int32_t r = take_current(end_mark, previous_ended); r != kGoOn) return r;
            if (settings_.progress && record_number_ % kProgressInterval == 0) {
                Batch* batch = open_batch();
                if (batch == nullptr) return feed_->stopped_result();
                (void)batch->add_step(Step::Kind::progress, record_number_);
                if (const std::int32_t r = hand_on_if_full(); r != kGoOn) return r;
            }
            if (end_mark) return kGoOn;
        }
    }
    LogStep read_failed_step() const {
        return LogStep{.line = format_text(texts::kReadFailed, {std::string_view(paths_.rss)}), .ends_run = true};
    }

    // The oldest read block whose lines are still read outside the batches
    // handed on: the current record's, those of the stay being gathered and
    // those of the batch being filled (no block of it is written over while
    // it is not yet handed on, as its take-back cannot be waited for).
    std::uint64_t oldest_held() const {
        std::uint64_t oldest = gathered_ > 0 ? std::min(gathered_first_block_, current_.block) : current_.block;
        if (batch_ != nullptr && batch_->stay_count > 0) oldest = std::min(oldest, batch_->first_block);
        return oldest;
    }

    // Places the current record: rejected, or kept in its stay, which is
    // processed when the record ends it. `previous_ended` is the pass's
    // mark that a stay ended, carried to the next pass.
    std::int32_t take_current(bool end_mark, bool& previous_ended) {
        if (!is_acceptable(current_.text)) {
            gathered_ = 0;  // the stay in progress is dropped uncounted
            count_ = 0;
            return emit_log(LogStep{.line = error_line_207(finess_, record_number_, texts::kWrongVersionOrLength),
                                    .rejected = 1});
        }
        // The end of the file ends the last stay, whatever its RSS number.
        const bool ends = end_mark || next_.form.format_code == kFormatBadLength ||
                          korval::rss_number(current_.text) != korval::rss_number(next_.text);
        if (previous_ended) {
            gathered_ = 0;
            count_ = 0;
            too_many_ = false;
        }
        previous_ended = ends;
        if (count_ < static_cast<std::int64_t>(kMaxKept)) {
            if (gathered_ == 0) gathered_first_block_ = current_.block;
            gathered_lines_[gathered_++] = current_;
        } else {
            too_many_ = true;
        }
        ++count_;
        return ends ? process_stay() : kGoOn;
    }

    // --- The batches on their way -----------------------------------------------------

    // The batch being filled, taken from the run when the first step goes
    // into it; null once the run ended.
    Batch* open_batch() {
        if (batch_ == nullptr) (void)next_batch();
        return batch_;
    }
    Batch* next_batch() {
        batch_ = feed_->next();
        if (batch_ != nullptr) batch_->clear();
        return batch_;
    }
    // Once handed on, the batch holds the blocks of its stays' lines until
    // it is taken back: the workers copy the lines from them.
    std::int32_t hand_on_batch() {
        if (batch_->stay_count > 0) {
            for (std::uint64_t b = batch_->first_block; b <= batch_->last_block; ++b)
                reader_->hold(b, feed_->next_number());
        }
        batch_ = nullptr;
        return feed_->commit();
    }
    std::int32_t hand_on_if_full() { return batch_ != nullptr && batch_->full() ? hand_on_batch() : kGoOn; }

    // A line for the log in its place among the stays.
    std::int32_t emit_log(LogStep step) {
        Batch* batch = open_batch();
        if (batch == nullptr) return feed_->stopped_result();
        batch->add_step(Step::Kind::log, record_number_).log = std::move(step);
        return hand_on_if_full();
    }

    // The stay whose lines were gathered goes into the batch, to be grouped;
    // the batch is handed on once full.
    std::int32_t submit_stay(std::span<const Record> lines, bool version_89) {
        Batch* batch = open_batch();
        if (batch == nullptr) return feed_->stopped_result();
        if (batch->stays.size() == batch->stay_count) batch->stays.emplace_back();
        StaySlot& slot = batch->stays[batch->stay_count];
        slot.read.assign(lines.begin(), lines.end());
        if (batch->stay_count == 0) batch->first_block = lines.front().block;
        batch->last_block = lines.back().block;
        slot.count = count_;
        slot.record_number = record_number_;
        slot.version_89 = version_89;
        // Every stay before it is expected to give its RSA record.
        slot.rsa_before = rsa_expected_;
        common::add_capped_to(rsa_expected_, 1);
        batch->add_step(Step::Kind::stay, record_number_).stay = batch->stay_count;
        ++batch->stay_count;
        return hand_on_if_full();
    }

    // A worker's part: the batch's stays grouped, those of each engine
    // together, each engine's in input order.
    void group_batch(Batch& batch, std::size_t worker) noexcept {
        for (const bool version_89 : {false, true}) {
            for (std::size_t i = 0; i < batch.stay_count; ++i) {
                StaySlot& slot = batch.stays[i];
                if (slot.version_89 == version_89) group_slot(slot, worker);
            }
        }
    }

    // The writing side: the steps of a batch in input order. The first
    // failure ends the run; a step whose writing fails half-way is never
    // written again (failed() gives the lack of storage at its record).
    std::int32_t take_back_batch(Batch& batch) {
        for (std::size_t i = 0; i < batch.step_count; ++i) {
            const Step& step = batch.steps[i];
            taking_back_record_ = step.record;
            std::int32_t r = kGoOn;
            switch (step.kind) {
                case Step::Kind::stay: r = take_back_stay(batch.stays[step.stay]); break;
                case Step::Kind::log: r = take_back_log(step.log); break;
                case Step::Kind::progress: report_progress(step.record); break;
            }
            if (r != kGoOn) return r;
        }
        if (batch.no_storage_at) return out_of_storage_at(*batch.no_storage_at);
        return kGoOn;
    }

    std::int32_t take_back_log(const LogStep& step) {
        if (!log(step.line)) return kResultFileError;
        totals_.rejected += step.rejected;
        if (step.too_many) too_many_seen_ = true;
        return step.ends_run ? kResultFileError : kGoOn;
    }

    void report_progress(std::int64_t records) {
        if (settings_.progress) settings_.progress(Progress{records, totals_.counters.rsa_written});
    }

    // --- One stay -------------------------------------------------------------------

    // Ends the stay in its engine on every way out.
    struct StayRelease {
        korval::EnginePort& port;
        explicit StayRelease(korval::EnginePort& p) : port(p) {}
        StayRelease(const StayRelease&) = delete;
        StayRelease& operator=(const StayRelease&) = delete;
        ~StayRelease() { port.release(); }
    };

    std::int32_t process_stay() {
        const std::size_t kept = std::exchange(gathered_, 0);
        if (too_many_) {
            // Cleared once reported, so that a record rejected before the
            // next stay never gets that stay dropped as well.
            too_many_ = false;
            count_ = 0;
            return emit_log(
                LogStep{.line = error_line_207(finess_, record_number_, texts::kTooManyRums), .too_many = true});
        }
        if (kept == 0) {
            count_ = 0;
            return kGoOn;
        }
        const std::span<const Record> lines(gathered_lines_.data(), kept);
        const bool version_89 = is_version_89(lines[0].text);
        for (const Record& line : lines) {
            if (line.form.format_code == kFormatBadLength) {
                const std::int64_t count = std::exchange(count_, 0);
                return emit_log(LogStep{.line = error_line_format(finess_, record_number_, version_89),
                                        .rejected = count});
            }
        }
        const std::int32_t r = submit_stay(lines, version_89);
        count_ = 0;
        return r;
    }

    // Copies the lines of a stay into its slot, whose entries keep their
    // storage from stay to stay: the engine takes each RUM as a
    // NUL-terminated text, and the read blocks are written over once the
    // batch is taken back.
    static void take_lines(std::span<const Record> lines, StaySlot& slot) {
        if (slot.rums.size() < lines.size()) slot.rums.resize(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            korval::StayRum& rum = slot.rums[i];
            rum.text.assign(lines[i].text);
            // The prefix is of one width: written over the entry's own.
            const auto& prefix = lines[i].form.read_grouping;
            if (rum.read_grouping.size() != prefix.size()) rum.read_grouping.resize(prefix.size());
            std::memcpy(rum.read_grouping.data(), prefix.data(), prefix.size());
            rum.format_code = lines[i].form.format_code;
        }
        slot.kept = lines.size();
    }

    // Groups the stay of `slot` with the engine of worker `worker` and builds
    // its lines: the part of a stay that a worker does. Reads nothing of the
    // run but its settings and its geographic table, which do not change.
    void group_slot(StaySlot& slot, std::size_t worker) noexcept {
        slot.no_storage = false;
        slot.classif_version.reset();
        slot.counts = korval::Counters{};
        slot.counts.rsa_written = slot.rsa_before;
        try {
            take_lines(slot.read, slot);
            const Engine engine = slot.version_89 ? Engine::v89 : Engine::v9;
            korval::EnginePort& port = engines_.port(engine, worker);
            const std::span<const korval::StayRum> rums(slot.rums.data(), slot.kept);
            slot.texts.clear();
            for (const korval::StayRum& rum : rums) slot.texts.push_back(rum.text.c_str());
            StayRelease release{port};
            const korval::EngineOutput& out = port.group(slot.texts);
            const vq9::Grouping& g = *out.grouping;
            slot.returned = out.returned;
            slot.code = g.result.return_code;
            if (g.result.classif_version_set) slot.classif_version = g.result.classif_version;
            slot.dialysis = g.ghs.dialysis_acts;
            if (slot.code == kTablesMissingCode || slot.code == kBadFormatCode) return;
            const StayFacts facts{.engine = engine,
                                  .rums = rums,
                                  .out = out,
                                  .geo = geo_,
                                  .sp_mode = settings_.sp_mode,
                                  .first_record = slot.record_number - slot.count + 1};
            korvalp::write_stay(facts, slot.counts, slot.lines);
        } catch (...) {  // only a lack of storage is expected
            slot.no_storage = true;
        }
    }

    // What a grouped stay gives, in input order: its messages, its counts,
    // and its keys line, RSA record and differences block.
    std::int32_t take_back_stay(StaySlot& slot) {
        if (slot.no_storage) return out_of_storage_at(slot.record_number);
        if (slot.returned >= 1 && slot.returned <= 59) stay_in_error_ = true;
        if (slot.code == kTablesMissingCode) {
            (void)log(texts::kTablesOpenProblem);
            return kResultFileError;
        }
        if (slot.code == kBadFormatCode) {
            totals_.rejected += slot.count;
            if (!log(error_line_format(finess_, slot.record_number, slot.version_89))) return kResultFileError;
            return kGoOn;
        }
        if (slot.classif_version) {
            const auto& v = *slot.classif_version;
            const std::string_view version(v.data(), strnlen(v.data(), v.size()));
            // The same version stay after stay: the string is written only when it changes.
            if (classif_label_ != version) classif_label_.assign(version);
        }
        totals_.dialysis_total += slot.dialysis;
        // The stay's number is known now that the stays before it are written.
        korval::Counters& counters = totals_.counters;
        common::add_capped_to(counters.rsa_written, 1);
        if (slot.counts.rsa_written != counters.rsa_written) renumber_stay(slot.lines, counters.rsa_written);
        add_comparison_counts(counters, slot.counts);
        const StayLines& lines = slot.lines;
        if (const korval::LineFile* failed = outputs_.add_stay(lines.keys, lines.rsa, lines.differences))
            return write_failed(failed->path());
        return kGoOn;
    }

    // --- End of the run ------------------------------------------------------------------

    std::int32_t finish() {
        run_.reset();
        report_progress(record_number_);
        if (const korval::LineFile* failed = outputs_.write_group()) return write_failed(failed->path());
        const ReportFacts facts{.finess = finess_,
                                .rss_path = paths_.rss,
                                .rsa_path = paths_.rsa,
                                .classif_label = classif_label_,
                                .header_text = header_text_,
                                .run_time = run_time_};
        totals_.records = record_number_;
        // The report goes out by itself, whole or not at all.
        outputs_.log.add(report_text(facts, totals_));
        if (!outputs_.write_log(/*whole=*/true)) return kResultFileError;
        if (!write_now(history_, history_line(facts, totals_))) return write_failed(paths_.history);
        input_.reset();
        if (!outputs_.rsa.close()) return write_failed(paths_.rsa);
        if (!outputs_.differences.close()) return write_failed(paths_.differences);
        if (!outputs_.sequence.close()) return write_failed(paths_.keys);
        // Every file is closed, whichever failed.
        const bool errors_closed = errors_.close();
        const bool history_closed = history_.close();
        const bool log_closed = outputs_.log.close();
        geo_.close();
        engines_.unload();
        if (!errors_closed || !history_closed || !log_closed) return kResultFileError;
        if (totals_.rejected > 0 || stay_in_error_) return kResultRejected;
        if (too_many_seen_) return kResultStayTooLong;
        return kResultDone;
    }

    const Paths& paths_;
    const Settings& settings_;

    korval::LineFile errors_;
    korval::LineFile history_;
    korval::RunOutputs outputs_;  // log, RSA, keys (its sequence file), differences
    common::UniqueFile input_;
    korval::GeoTable geo_;
    std::optional<korval::BlockReader> reader_;
    // Declared last of the resources, so that the libraries are unloaded
    // before the files close; the ports hold nothing of the files.
    EngineLibraries engines_;

    std::string tables_;
    std::tm run_time_{};
    std::string header_text_;
    std::string finess_{kNoFiness};
    std::string classif_label_;
    RunTotals totals_;
    std::int64_t record_number_ = 0;

    Record current_;
    Record next_;
    // The stay being gathered: its lines where they lie, and the block of
    // its first.
    std::array<Record, kMaxKept> gathered_lines_{};
    std::size_t gathered_ = 0;
    std::uint64_t gathered_first_block_ = 0;
    std::int64_t count_ = 0;  // RUM records met for the stay, past 25 too
    bool too_many_ = false;
    bool too_many_seen_ = false;
    bool stay_in_error_ = false;

    // The reading side's: the batch being filled, the run's feed, and the
    // RSA records the stays handed on are expected to give.
    Batch* batch_ = nullptr;
    BatchRun::Feed* feed_ = nullptr;
    std::int32_t rsa_expected_ = 0;
    // The writing side's: the record of the step being taken back.
    std::int64_t taking_back_record_ = 0;
    // Declared last: its threads stop before anything they use goes.
    std::optional<BatchRun> run_;
};

}  // namespace

std::int32_t run_korvalp(const Paths& paths, const Settings& settings) noexcept {
    try {
        Run run(paths, settings);
        return run.execute();
    } catch (...) {  // the run state itself could not be made
        return kResultNoStorage;
    }
}

}  // namespace korvalp
