#include "private/run.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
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
#include "engine/rum_layout.h"
#include "generator/block_reader.h"
#include "generator/ordered_workers.h"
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
// text once the prefix is off, its prefix and format code, the block that
// holds it, and the characters the read took (its line end counted as one).
struct Record {
    std::string_view text;
    std::int16_t format_code = kFormatUnknown;
    std::array<char, kPrefixWidth> read_grouping{};
    std::uint64_t block = 0;
    std::size_t taken = 0;
};

// The blocks the file is read into: a stay of 25 RUMs of the longest lines
// fits in a few.
constexpr std::size_t kReadBlockBytes = std::size_t{1} << 18;

// The stays the workers of a parallel run may have on their way at once,
// per worker and in all (the memory of the run stays that of a fixed window
// of stays), and the stays a worker takes at a time.
constexpr std::size_t kStaysPerWorker = 128;
constexpr std::size_t kMostStaysInFlight = 2048;
constexpr std::size_t kStaysPerBatch = 32;

// One stay on its way through the run: its RUMs as read, then what its
// grouping gave. A worker groups it and builds its lines with its own
// engines; the run takes it back in input order, writes its lines and adds
// its counts.
struct StaySlot {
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
    using C = korval::Counters;
    static constexpr std::int32_t C::*kCounts[] = {
        &C::identical_stays, &C::identical_rums, &C::cm90_stays, &C::cm90_rums, &C::inconsistent_stays,
        &C::inconsistent_rums, &C::ghm_different, &C::ghm_to_cm90, &C::cm90_to_ghm, &C::cm90_group_different,
        &C::return_code_different, &C::ccam_ungrouped, &C::cdam_ungrouped, &C::ccam_grouped, &C::cdam_grouped,
        &C::dialysis_total};
    for (std::int32_t C::*c : kCounts)
        if (from.*c != 0) common::add_capped_to(to.*c, from.*c);
}

// What the reading side hands to the writing side in input order besides
// stays: a line for the log, with what it counts.
struct LogStep {
    std::string line;
    std::int64_t rejected = 0;  // records it counts as rejected
    bool too_many = false;      // it refuses a stay of over 25 RUMs
    bool ends_run = false;      // the run ends on it with kResultFileError
};
struct Step {
    bool is_stay = false;
    std::uint64_t item = 0;  // the stay's number, from 0
    std::int64_t record = 0;  // the records read when it was handed on
    LogStep log;
};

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
            if (r == kGoOn) r = read_all();
            if (r == kGoOn) r = finish();
            return r;
        } catch (...) {
            // Only a lack of storage is expected here: every other failure is
            // a value. What was read before it goes out first.
            try {
                if (const std::int32_t r = take_back_steps(0); r != kGoOn) return r;
            } catch (...) {
            }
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
        if (next_.format_code == kFormatUnknown) {
            (void)log(texts::kFormatNotAccepted);
            return kResultBadFirstRecord;
        }
        return kGoOn;
    }
    // Classifies a line as read into `to`: its RUM text is the line without
    // its prefix, where it lies.
    void classify_read(const korval::BlockReader::Line& line, std::size_t taken, Record& to) {
        korval::LineForm form;
        (void)classify_line(line.text, form, totals_.formats);
        to.text = line.text.substr(form.prefix);
        to.format_code = form.format_code;
        to.read_grouping = form.read_grouping;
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

    std::int32_t read_all() {
        start_workers();
        bool end_mark = false;
        bool previous_ended = true;  // a new stay is due
        while (true) {
            ++record_number_;
            current_ = next_;
            korval::BlockReader::Line line;
            std::size_t taken = 0;
            const auto s = reader_->read(line, korval::kLaterReadLimit, taken, oldest_held());
            if (s == korval::BlockReader::Status::error) return emit_log(read_failed_step());
            if (s == korval::BlockReader::Status::end) {
                end_mark = true;
                next_ = Record{.text = {}, .format_code = kFormatUnknown, .read_grouping = {}, .block = 0, .taken = 0};
            } else {
                classify_read(line, taken, next_);
            }
            if (const std::int32_t r = take_current(end_mark, previous_ended); r != kGoOn) return r;
            if (settings_.progress && record_number_ % kProgressInterval == 0) report_progress();
            if (end_mark) return kGoOn;
        }
    }
    LogStep read_failed_step() const {
        return LogStep{.line = format_text(texts::kReadFailed, {std::string_view(paths_.rss)}), .ends_run = true};
    }

    // The oldest read block whose lines are still read: the current record's
    // and those of the stay being gathered (a stay's lines are copied when
    // it is handed on).
    std::uint64_t oldest_held() const {
        return gathered_ > 0 ? std::min(gathered_first_block_, current_.block) : current_.block;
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
        const bool ends = end_mark || next_.format_code == kFormatBadLength ||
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

    void report_progress() {
        if (settings_.progress) settings_.progress(Progress{record_number_, totals_.counters.rsa_written});
    }

    // --- The stays on their way -------------------------------------------------------

    // A run with several workers groups its stays on their threads; a run
    // with one groups them on its own, a window at a time (group_waiting()).
    void start_workers() {
        const std::size_t n = engines_.workers();
        if (n <= 1) {
            slots_.resize(kStaysPerBatch);
            return;
        }
        slots_.resize(std::min(kStaysPerWorker * n, kMostStaysInFlight));
        workers_.emplace(n, slots_.size(), kStaysPerBatch,
                         [this](std::size_t worker, std::size_t slot) { group_slot(slots_[slot], worker); });
    }

    // The slot of the stay being gathered.
    StaySlot& gathering() { return slots_[next_item_ % slots_.size()]; }

    // A line for the log in its place among the stays.
    std::int32_t emit_log(LogStep step) {
        if (steps_.empty()) return take_back_log(step);
        steps_.push_back(Step{.record = record_number_, .log = std::move(step)});
        return kGoOn;
    }

    // The stay gathered goes to be grouped; the next one is gathered in the
    // next slot, once what was in it is taken back.
    std::int32_t submit_stay(bool version_89) {
        StaySlot& slot = gathering();
        slot.count = count_;
        slot.record_number = record_number_;
        slot.version_89 = version_89;
        // Every stay before it is expected to give its RSA record.
        slot.rsa_before = totals_.counters.rsa_written;
        common::add_capped_to(slot.rsa_before, static_cast<std::int64_t>(in_flight_));
        const std::uint64_t item = next_item_++;
        steps_.push_back(Step{.is_stay = true, .item = item, .record = record_number_, .log = {}});
        ++in_flight_;
        if (!workers_) return in_flight_ < slots_.size() ? kGoOn : take_back_steps(0);
        workers_->submit(item);
        // What is done is taken back; once the window is full, the run waits
        // until a batch of slots is free, rather than for each stay.
        const std::size_t window = slots_.size();
        return take_back_steps(in_flight_ < window ? window : window - std::min(window, kStaysPerBatch));
    }

    // Takes back, in input order, the log lines and the stays that are done,
    // waiting for stays while more than `most_in_flight` are on their way.
    // The first failure ends the run: it is kept in ended_.
    std::int32_t take_back_steps(std::size_t most_in_flight) {
        if (!workers_) group_waiting();
        while (ended_ == kGoOn && !steps_.empty()) {
            const Step& front = steps_.front();
            if (front.is_stay && workers_ && !workers_->done(front.item)) {
                if (in_flight_ <= most_in_flight) return kGoOn;
                // Rather than wait, this thread groups a stay nobody has
                // taken yet, and looks again.
                if (workers_->help()) continue;
                workers_->wait(front.item);
            }
            // Off the queue before it is written: a step whose writing
            // fails half-way is never written a second time.
            const Step step = std::move(steps_.front());
            steps_.pop_front();
            if (step.is_stay) --in_flight_;
            try {
                ended_ = step.is_stay ? take_back_stay(slots_[step.item % slots_.size()]) : take_back_log(step.log);
            } catch (...) {
                // Storage ran out while the step was written: the run ends
                // there, with the message a run on one thread gives at the
                // record that handed the step on.
                ended_ = out_of_storage_at(step.record);
            }
        }
        return ended_;
    }

    // A run on one thread groups the stays it gathered a window at a time,
    // those of one engine after the other, each engine's in input order:
    // a file that mixes both versions then runs each engine's code and tables
    // many stays in a row rather than in turn. The engines are separate
    // libraries, and each sees its stays in the order it would one at a time.
    void group_waiting() {
        for (const bool version_89 : {false, true}) {
            for (std::uint64_t item = grouped_until_; item < next_item_; ++item) {
                StaySlot& slot = slots_[item % slots_.size()];
                if (slot.version_89 == version_89) group_slot(slot, 0);
            }
        }
        grouped_until_ = next_item_;
    }

    std::int32_t take_back_log(const LogStep& step) {
        if (!log(step.line)) return kResultFileError;
        totals_.rejected += step.rejected;
        if (step.too_many) too_many_seen_ = true;
        return step.ends_run ? kResultFileError : kGoOn;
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
            if (line.format_code == kFormatBadLength) {
                const std::int64_t count = std::exchange(count_, 0);
                return emit_log(LogStep{.line = error_line_format(finess_, record_number_, version_89),
                                        .rejected = count});
            }
        }
        take_lines(lines, gathering());
        const std::int32_t r = submit_stay(version_89);
        count_ = 0;
        return r;
    }

    // Copies the lines of a stay into its slot, whose entries keep their
    // storage from stay to stay: the engine takes each RUM as a
    // NUL-terminated text, and the read blocks are written over once the
    // stay is handed on.
    static void take_lines(std::span<const Record> lines, StaySlot& slot) {
        if (slot.rums.size() < lines.size()) slot.rums.resize(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            korval::StayRum& rum = slot.rums[i];
            rum.text.assign(lines[i].text);
            rum.read_grouping.assign(lines[i].read_grouping.data(), lines[i].read_grouping.size());
            rum.format_code = lines[i].format_code;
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
        if (const std::int32_t r = take_back_steps(0); r != kGoOn) return r;
        workers_.reset();
        report_progress();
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

    // The stays on their way, each in its slot (one when the run groups on
    // one worker), their storage kept from stay to stay.
    std::vector<StaySlot> slots_;
    std::uint64_t next_item_ = 0;  // the number of the stay being gathered
    std::uint64_t grouped_until_ = 0;  // on one thread: the stays before it are grouped
    std::deque<Step> steps_;       // what waits to be taken back, in input order
    std::size_t in_flight_ = 0;    // stays submitted and not taken back
    std::int32_t ended_ = kGoOn;   // the failure a step taken back ended the run with
    // Declared last: its threads stop before anything they use goes.
    std::optional<korval::OrderedWorkers> workers_;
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
