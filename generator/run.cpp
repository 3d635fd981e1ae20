#include "generator/run.h"

#include <algorithm>
#include <array>
#include <cstddef>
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
#include "generator/block_reader.h"
#include "generator/engine_port.h"
#include "generator/ordered_run.h"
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
constexpr std::int32_t kGoOn = kOrderedRunGoesOn;

// The tables whose presence the run checks before it reads anything; the
// engine opens and verifies all of its tables itself on the first stay.
constexpr std::array<std::string_view, 3> kTablesCheckedAtStart = {"arbredec.tab", "diag10cr.tab",
                                                                   "actecara.tab"};
constexpr std::string_view kGeoTableName = "codegeog.tab";

// Engine return codes that say the tables could not be opened, and that the
// stay's RUMs were refused by their format.
constexpr std::int32_t kTablesMissingCode = 9;
constexpr std::int32_t kBadFormatCode = 59;


// A line of the stay being gathered as the reader classified it: its RUM
// text where it lies in the read blocks, its format code and the grouping
// its prefix held.
struct LineRef {
    const char* text = nullptr;
    std::uint32_t size = 0;
    std::int16_t format_code = kFormatUnknown;
    std::array<char, kReadGroupingWidth> read_grouping{};
    std::string_view rum_text() const { return {text, size}; }
};

// A line as read, with the block that holds it and its form as classified.
// The classifier writes the form in place: its read grouping is copied into
// the line's reference only when the line joins its stay, a record later,
// as a copy of bytes just written a few at a time would wait for every
// store before it.
struct ReadLine {
    LineRef ref;  // read_grouping: see `form`
    std::uint64_t block = 0;
    LineForm form;
};

// Puts the `n` characters at `p` in `to`, in place.
void copy_into(std::string& to, const char* p, std::size_t n) {
    if (to.size() != n) to.resize(n);
    if (n > 0) std::memcpy(to.data(), p, n);
}

// The RUMs of the stay a worker groups, copied from their lines. The entries
// and their strings stay from one stay to the next, so that a run of stays of
// usual lengths copies its lines without allocating.
class alignas(64) StayBuffer {
public:
    std::span<StayRum> take(std::span<const LineRef> lines) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            StayRum& rum = entries_.at(i);
            // The RUMs of a file have mostly one length: the string keeps
            // its length and its storage, and the copy is one memcpy.
            copy_into(rum.text, lines[i].text, lines[i].size);
            rum.format_code = lines[i].format_code;
            copy_into(rum.read_grouping, lines[i].read_grouping.data(), lines[i].read_grouping.size());
            rum.unit_index = -1;
            rum.type_replaced = false;
        }
        return {entries_.data(), lines.size()};
    }

private:
    std::array<StayRum, kMaxStayRums> entries_;
};

// The items one worker of a parallel run may have on their way through the
// run at once: enough to keep every worker busy while the run writes, few
// enough that the memory of the run stays small.
constexpr std::size_t kStaysPerWorker = 256;
// However many workers: the memory of the stays in flight stays bounded.
constexpr std::size_t kMostStaysInFlight = 4096;
// The items the workers are shown at a time.
constexpr std::size_t kStaysPerBatch = 32;
// The blocks the file is read into: a stay of 25 RUMs of the longest lines
// fits in a few.
constexpr std::size_t kReadBlockBytes = std::size_t{1} << 18;

// The counters that building a stay's lines adds to (write_stay), added to
// the run's; the records read, rejected and written are counted by the run.
static_assert(sizeof(Counters) == 19 * sizeof(std::int32_t), "a new counter is added here too");
void add_stay_counters(Counters& to, const Counters& from) {
    // A stay adds to a few of them only; each is named here, so that the
    // test of one is a load and a branch.
    const auto add = [&](std::int32_t Counters::*c) {
        if (from.*c != 0) common::add_capped_to(to.*c, from.*c);
    };
    add(&Counters::ccam_ungrouped);
    add(&Counters::cdam_ungrouped);
    add(&Counters::ccam_grouped);
    add(&Counters::cdam_grouped);
    add(&Counters::dialysis_total);
    add(&Counters::identical_stays);
    add(&Counters::identical_rums);
    add(&Counters::cm90_stays);
    add(&Counters::cm90_rums);
    add(&Counters::inconsistent_stays);
    add(&Counters::inconsistent_rums);
    add(&Counters::ghm_different);
    add(&Counters::ghm_to_cm90);
    add(&Counters::cm90_to_ghm);
    add(&Counters::cm90_group_different);
    add(&Counters::return_code_different);
}

// A line for the log in its place among the stays, with what it counts.
struct LogStep {
    std::string line;
    std::int32_t rejected = 0;       // records it counts as rejected
    bool too_long = false;           // it refuses a stay of over 25 RUMs
    std::int32_t ends_with = kGoOn;  // the result the run ends with on it
    bool no_storage = false;         // in place of the line: storage ran out while reading
};

// What the reading side of a run hands to the writing side, in input order:
// a stay, a line for the log, the progress made, or a request to write what
// waits (the reader is about to wait for its input).
//
// In a run on several engines an item passes from core to core: the reading
// thread fills it, a worker groups its stay, the writing thread takes it
// back. What each of them writes lies on cache lines of its own, so that a
// line moves between cores once per stay rather than back and forth, and
// each side fetches what it will read or write ahead of its turn.
struct alignas(64) Item {
    enum class Kind : std::uint8_t { stay, log, progress, write };

    // --- Written by the reading side. A stay of one RUM is one cache line.
    Kind kind = Kind::write;
    std::uint32_t line_count = 0;
    std::int32_t count = 0;  // RUMs of the stay, those that did not fit included
    // Records read when the item was handed on (for a stay, when its last
    // one was): the count a lack of storage while it is taken back gives.
    std::int32_t records_read = 0;
    // The RSA number the stay is given when grouped: the stays written
    // before it, as far as the reader knows; the writer renumbers the lines
    // of a stay when a stay before it was not written after all.
    std::int32_t rsa_before = 0;
    // The stay's lines as read.
    std::array<LineRef, kMaxStayRums> lines{};

    // --- Written by the worker: what grouping gave.
    alignas(64) bool no_storage = false;  // storage ran out on the way
    std::optional<std::array<char, 2>> classif_version;
    std::int32_t returned = 0;
    std::int32_t code = 0;  // the return code of the result
    std::int32_t dialysis = 0;
    Counters counts;  // what the stay adds to the run's counters
    // The lines built, unless the stay is refused (codes 9 and 59).
    StayLines built;

    // --- Written by the reading side, for the items other than stays.
    alignas(64) LogStep log;  // a line for the log
    Progress progress;        // the progress made (rsa_written left for the writer)

    std::string_view sequence_line() const { return built.sequence; }
    std::string_view rsa_record() const { return built.rsa; }
    std::string_view differences_line() const { return built.differences; }
};

constexpr std::size_t kLine = 64;

// The cache lines of `bytes`, asked for ahead of their use.
void fetch_bytes(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += kLine) __builtin_prefetch(bytes.data() + at);
}
// What the writer reads of a stay: the reader's part and the worker's.
void fetch_ahead(const Item& item) {
    __builtin_prefetch(&item);
    const char* result = reinterpret_cast<const char*>(&item.no_storage);
    for (std::size_t at = 0; at < offsetof(Item, log) - offsetof(Item, no_storage); at += kLine)
        __builtin_prefetch(result + at);
}
void fetch_written_ahead(const Item& item) {
    fetch_bytes(item.sequence_line());
    fetch_bytes(item.rsa_record());
    fetch_bytes(item.differences_line());
}
// What a worker reads of a stay, two stays ahead: the reader's part, and
// the worker's own part, which it writes.
void fetch_for_work(const Item& item) {
    // The item's first two lines hold the stays of one or two RUMs.
    __builtin_prefetch(&item);
    __builtin_prefetch(reinterpret_cast<const char*>(&item) + kLine);
    const char* result = reinterpret_cast<const char*>(&item.no_storage);
    for (std::size_t at = 0; at < offsetof(Item, log) - offsetof(Item, no_storage); at += kLine)
        __builtin_prefetch(result + at, 1);
}
// The next stay's RUM texts, whose lines the reader read on another core,
// and the storage of its lines built, which the writer read last.
void fetch_texts(const Item& item) {
    if (item.kind != Item::Kind::stay) return;
    for (std::uint32_t i = 0; i < item.line_count && i < kMaxStayRums; ++i) fetch_bytes(item.lines[i].rum_text());
    for (const std::string* built : {&item.built.sequence, &item.built.rsa, &item.built.differences})
        for (std::size_t at = 0; at < built->size(); at += kLine) __builtin_prefetch(built->data() + at, 1);
}

// The run state of one call. On every way out, the outputs write what waits
// for them (the messages of an early end, the stays before it) and close
// with the other files when the state goes.
//
// A run on several engines has three parts: a reading thread that reads the
// lines, classifies them and cuts the file into stays, each an item holding
// views of its lines in the read blocks; the workers, one per engine, that
// copy a stay's lines, group it and build its lines; and the calling thread,
// that takes the items back in input order and writes them. The reading
// thread thus does the least a stay needs, the order of the outputs needs
// one thread to write them, and writing on a thread of its own keeps its
// system calls off the reading. The calling thread, when the item it waits
// for is not done, groups a stay itself, as worker 0. A run on one engine
// does all of it on the calling thread, item after item.
class Run {
public:
    Run(const RunPaths& paths, const RunSettings& settings, std::span<EnginePort* const> engines)
        : paths_(paths),
          settings_(settings),
          variant_(settings.variant != nullptr ? *settings.variant : current_run_variant()),
          engines_(engines) {}

    ~Run() { ordered_.reset(); }

    std::int32_t execute() {
        try {
            std::int32_t r = start();
            if (r == kGoOn) r = read_and_write();
            if (r == kGoOn) r = finish();
            return r;
        } catch (...) {
            // Only a lack of storage is expected here: every other failure
            // is a value. The stay's engine storage was released on the way.
            ordered_.reset();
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
    std::int32_t out_of_storage() { return out_of_storage_at(read_counts_.records_read); }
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
        read_counts_ = Counters{};
        if (const std::int32_t r = read_first_record(); r != kGoOn) return r;
        finess_ = kNoFiness;
        ends_here_ = true;
        start_workers();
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
        reader_.emplace(fileno(input_.get()), kReadBlockBytes,
                        std::max(variant_.first_read_limit, variant_.later_read_limit));
        // Nothing is in flight yet: what waits is written at once.
        reader_->call_before_waiting([this] { (void)outputs_.write_group(); });
        std::size_t taken = 0;
        BlockReader::Line line;
        const BlockReader::Status s =
            reader_->read(line, variant_.first_read_limit, taken, reader_->current_block());
        if (s == BlockReader::Status::error) return fail_with(texts::kReadFailed, paths_.rss);
        if (s == BlockReader::Status::end) return refuse_first(texts::kFormatNotAccepted);
        if (taken >= variant_.first_read_limit) {
            if (!log(texts::kFirstLineTooLong)) return kResultFileError;
            return refuse_first(texts::kFirstLineWithoutEnd);
        }
        if (classify_read(line, current(), read_counts_) == kFormatUnknown)
            return refuse_first(texts::kFormatNotAccepted);
        return kGoOn;
    }
    std::int32_t refuse_first(std::string_view message) {
        return log(message) ? kResultBadFirstRecord : kResultFileError;
    }

    // Classifies a line as read into `to`: its RUM text is the line without
    // its prefix, where it lies.
    std::int16_t classify_read(const BlockReader::Line& line, ReadLine& to, Counters& counts) {
        LineForm& form = to.form;
        variant_.classify_line(line.text, form, counts);
        to.block = line.block;
        to.ref.text = line.text.data() + form.prefix;
        to.ref.size = static_cast<std::uint32_t>(line.text.size() - form.prefix);
        to.ref.format_code = form.format_code;
        return form.format_code;
    }

    // --- The main loop ----------------------------------------------------------

    // One pass per record, with the next record read ahead. Ends when the
    // file is read, when the reading fails (an item says so) or when the
    // writing side ended the run.
    std::int32_t read_all() {
        while (true) {
            common::add_capped_to(read_counts_.records_read, 1);
            std::size_t taken = 0;
            BlockReader::Line line;
            const BlockReader::Status s = reader_->read(line, variant_.later_read_limit, taken, oldest_held());
            if (stopped()) return stopped_result();  // a stay taken back while the reader waited
            if (s == BlockReader::Status::error)
                return emit_log(LogStep{.line = format_text(texts::kReadFailed, {std::string_view(paths_.rss)}),
                                        .ends_with = kResultFileError});
            const bool ahead_is_end = s == BlockReader::Status::end;
            if (!ahead_is_end) classify_read(line, ahead(), read_counts_);
            take_finess(finess_, current().ref.rum_text());
            const bool previous_ended = ends_here_;
            ends_here_ = false;
            if (const std::int32_t r = take_current(ahead_is_end, previous_ended); r != kGoOn) return r;
            if (const std::int32_t r = report_progress_now_and_then(); r != kGoOn) return r;
            if (ahead_is_end) return kGoOn;
            current_index_ ^= 1;
        }
    }

    // The oldest read block the reader holds lines of that it did not give
    // away in an item: the current record's and the stay's being gathered.
    std::uint64_t oldest_held() const {
        const std::uint64_t current_block = records_[current_index_].block;
        return gathered_ > 0 ? std::min(gathered_first_block_, current_block) : current_block;
    }

    // The current record: rejected, or stored in its stay, which is processed
    // when the record is its last.
    std::int32_t take_current(bool ahead_is_end, bool previous_ended) {
        const std::string_view text = current().ref.rum_text();
        if (!variant_.is_acceptable(text)) {
            clear_stay();  // what was gathered of the stay is dropped unreported
            return emit_log(LogStep{.line = error_line_209(read_counts_.records_read, texts::kWrongVersionOrLength),
                                    .rejected = 1});
        }
        ends_here_ = ahead_is_end || ahead().ref.format_code == kFormatBadLength ||
                     rss_number(ahead().ref.rum_text()) != rss_number(text);
        if (previous_ended) clear_stay();
        if (!too_long_ && gathered_ < kMaxStayRums) {
            if (gathered_ == 0) gathered_first_block_ = current().block;
            LineRef& gathered = gathered_lines_[gathered_++];
            gathered = current().ref;  // the current record is read no more
            gathered.read_grouping = current().form.read_grouping;
        } else {
            // The stay is refused whatever its RUMs: they are held no more.
            too_long_ = true;
            gathered_ = 0;
        }
        ++stay_rum_count_;
        return ends_here_ ? process_stay() : kGoOn;
    }

    // Empties the stay buffer. The stay's markers go with it, so that a stay
    // refused as too long never makes the next stay refused as well.
    void clear_stay() {
        gathered_ = 0;
        stay_rum_count_ = 0;
        too_long_ = false;
    }

    std::int32_t report_progress_now_and_then() {
        if (!settings_.progress || read_counts_.records_read % kProgressInterval != 0) return kGoOn;
        Item* item = next_item();
        if (item == nullptr) return stopped_result();
        item->kind = Item::Kind::progress;
        item->progress = Progress{read_counts_.records_read, reader_->bytes_read(), 0};
        return commit();
    }

    // --- The items on their way ---------------------------------------------

    // A run on several engines groups its stays on workers, one engine each;
    // a run on one engine groups each stay as soon as it is read.
    // A generator whose lines cannot be given their RSA number afterwards
    // groups on its first engine alone.
    void start_workers() {
        const std::size_t n = variant_.renumber_stay != nullptr ? engines_.size() : 1;
        buffers_.resize(n);
        ordered_.emplace(n, std::min(kStaysPerWorker * n, kMostStaysInFlight), kStaysPerBatch,
                         OrderedRun<Item>::Stages{
                             .work =
                                 [this](std::size_t worker, Item& item) {
                                     if (item.kind == Item::Kind::stay)
                                         group_slot(item, *engines_[worker], buffers_[worker]);
                                 },
                             .take_back = [this](Item& item) { return take_back(item); },
                             // Storage ran out while the item was written: the
                             // message gives the records read up to the item, as
                             // in a run on one engine, not those the reading
                             // thread has read since.
                             .failed = [this](Item& item) { return out_of_storage_at(item.records_read); },
                             .interrupt_reading = [this] { reader_->stop(); },
                             .ahead_of_work =
                                 [](const Item& item, std::size_t distance) {
                                     if (distance == 1) fetch_texts(item);
                                     else fetch_for_work(item);
                                 },
                             .ahead_of_take_back =
                                 [](const Item& item, std::size_t distance) {
                                     if (distance > 2) fetch_ahead(item);
                                     else fetch_written_ahead(item);
                                 },
                             // Not the slot the reader fills next: asked for ahead,
                             // its lines would leave the writer's cache while the
                             // writer still reads the item there before it.
                             .ahead_of_filling = {},
                         });
        if (!ordered_->on_threads()) return;
        // The reader waits for the writer, rather than write itself, when it
        // is about to wait for its input or to reuse a block.
        reader_->call_before_waiting([this] {
            if (Item* item = next_item()) {
                item->kind = Item::Kind::write;
                (void)commit();
            }
            feed_->publish();
        });
        reader_->wait_for_written_with([this](std::uint64_t items) { return feed_->wait_taken_back(items); });
    }

    bool stopped() const { return feed_->stopped(); }

    // What the reading side returns once the run ended.
    std::int32_t stopped_result() const { return feed_->stopped_result(); }

    // The slot of the next item, once it is free; null when the run ended.
    Item* next_item() {
        filling_ = feed_->next();
        return filling_;
    }

    // Hands the item filled in the next slot on: to the workers, or, in a
    // run on one engine, grouped and taken back at once.
    std::int32_t commit() {
        filling_->records_read = read_counts_.records_read;
        return feed_->commit();
    }

    // A line for the log in its place among the stays.
    std::int32_t emit_log(LogStep step) {
        Item* item = next_item();
        if (item == nullptr) return stopped_result();
        item->kind = Item::Kind::log;
        item->log = std::move(step);
        return commit();
    }

    // The stay gathered goes to be grouped.
    std::int32_t submit_stay(std::int32_t count) {
        Item* item = next_item();
        if (item == nullptr) return stopped_result();
        item->kind = Item::Kind::stay;
        std::copy_n(gathered_lines_.begin(), gathered_, item->lines.begin());
        item->line_count = static_cast<std::uint32_t>(gathered_);
        item->count = count;
        item->rsa_before = ordered_->on_threads() ? stays_sent_ : counters_.rsa_written;
        ++stays_sent_;
        for (std::uint64_t b = gathered_first_block_; b <= current().block; ++b) reader_->hold(b, feed_->next_number());
        return commit();
    }

    // Reads the whole file and takes every item back: with several engines
    // on a reading thread of its own while this thread writes.
    std::int32_t read_and_write() {
        return ordered_->run([this](OrderedRun<Item>::Feed& feed) {
            feed_ = &feed;
            if (!ordered_->on_threads()) return read_all();
            try {
                (void)read_all();
            } catch (...) {
                // Storage ran out on the reading side: the writer says so in
                // its place, and the run ends there.
                LogStep step;
                step.ends_with = kResultNoStorage;
                step.no_storage = true;
                (void)emit_log(std::move(step));
            }
            return kGoOn;
        });
    }

    // Takes back an item in input order: writes what it gives. The first
    // failure ends the run.
    std::int32_t take_back(Item& item) {
        switch (item.kind) {
            case Item::Kind::stay:
                return take_back_stay(item);
            case Item::Kind::log:
                return take_back_log(item.log, item.records_read);
            case Item::Kind::progress:
                if (settings_.progress) {
                    Progress p = item.progress;
                    p.rsa_written = counters_.rsa_written;
                    settings_.progress(p);
                }
                return kGoOn;
            case Item::Kind::write:
                // A failure here shows at the next stay, which gets the same answer.
                (void)outputs_.write_group();
                return kGoOn;
        }
        return kGoOn;
    }

    std::int32_t take_back_log(const LogStep& step, std::int32_t records_read) {
        if (step.no_storage) return out_of_storage_at(records_read);
        if (!log(step.line)) return kResultFileError;
        common::add_capped_to(counters_.rejected, step.rejected);
        if (step.too_long) stay_too_long_seen_ = true;
        return step.ends_with;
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
            return emit_log(LogStep{.line = error_line_209(read_counts_.records_read, texts::kTooManyRums),
                                    .too_long = true});
        }
        const bool bad_length = std::any_of(gathered_lines_.begin(), gathered_lines_.begin() + gathered_,
                                            [](const LineRef& r) { return r.format_code == kFormatBadLength; });
        if (bad_length) {
            clear_stay();
            // The stay's error line; its RUMs count as rejected.
            return emit_log(LogStep{.line = stay_error_line(variant_.stay_error_line, read_counts_.records_read, count),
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

    // Groups the stay of `item` with `engine` and builds its lines: the part
    // of a stay that a worker does. Reads nothing of the run but its
    // settings and its unit and geographic tables, which do not change.
    void group_slot(Item& item, EnginePort& engine, StayBuffer& buffer) noexcept {
        item.no_storage = false;
        item.classif_version.reset();
        item.counts = Counters{};
        item.counts.rsa_written = item.rsa_before;
        try {
            const std::span<StayRum> rums = buffer.take({item.lines.data(), item.line_count});
            if (variant_.looks_up_units) {
                for (StayRum& rum : rums) units_.look_up(rum);
            } else {
                for (StayRum& rum : rums) {
                    rum.unit_index = -1;
                    rum.type_replaced = false;
                }
            }
            StayRelease release{engine};
            std::array<const char*, kMaxStayRums> texts;  // the first rums.size() are given
            for (std::size_t i = 0; i < rums.size(); ++i) texts[i] = rums[i].text.c_str();
            const EngineOutput& out = engine.group({texts.data(), rums.size()});
            const vq9::Grouping& g = *out.grouping;
            item.returned = out.returned;
            item.code = g.result.return_code;
            if (g.result.classif_version_set) item.classif_version = g.result.classif_version;
            item.dialysis = g.ghs.dialysis_acts;
            if (item.code == kTablesMissingCode || item.code == kBadFormatCode) return;
            const StayInputs in{
                .config = settings_.config,
                .rums = rums,
                .records = out.records,
                .grouping = g,
                .lgacte = out.act_code_length,
                .igs = out.highest_igs,
                .units = units_,
                .geo = geo_,
                .first_record = item.records_read - item.count + 1,
            };
            variant_.write_stay(in, item.counts, item.built);
        } catch (...) {  // only a lack of storage is expected
            item.no_storage = true;
        }
    }

    // What a grouped stay gives, in input order: its messages, its counts,
    // and its sequence line, RSA record and differences line.
    std::int32_t take_back_stay(Item& item) {
        if (item.no_storage) return out_of_storage_at(item.records_read);
        if (item.returned >= 1 && item.returned <= 59) engine_error_seen_ = true;
        if (item.code == kTablesMissingCode) {
            (void)log(texts::kTablesOpenProblem);
            return kResultFileError;
        }
        if (item.classif_version && *item.classif_version != last_classif_chars_) {
            // The same version stay after stay: the string is written only
            // when it changes.
            const auto& v = *item.classif_version;
            last_classif_version_.assign(v.data(), strnlen(v.data(), v.size()));
            last_classif_chars_ = v;
        }
        if (variant_.counts_dialysis) common::add_capped_to(counters_.dialysis_total, item.dialysis);
        if (item.code == kBadFormatCode) return reject_stay(item.count, item.records_read) ? kGoOn : kResultFileError;
        // The stay's number is known now that the stays before it are written.
        common::add_capped_to(counters_.rsa_written, 1);
        // Its lines were built with the number the reader gave it (rsa_written
        // of its counts): a stay whose number is right, as every stay of a
        // run on one engine, keeps its lines as they are.
        if (variant_.renumber_stay != nullptr && item.counts.rsa_written != counters_.rsa_written) {
            variant_.renumber_stay(item.built, counters_.rsa_written);
        }
        add_stay_counters(counters_, item.counts);
        const LineFile* failed = outputs_.add_stay(item.sequence_line(), item.rsa_record(), item.differences_line());
        if (failed != nullptr) return write_failed(failed->path());
        if (outputs_.log_failed()) return log_write_failed();
        return kGoOn;
    }

    // --- End of the run -------------------------------------------------------

    std::int32_t finish() {
        // The counts of the reading side join the run's.
        counters_.records_read = read_counts_.records_read;
        for (std::int32_t Counters::*c : {&Counters::ccam_ungrouped, &Counters::cdam_ungrouped,
                                          &Counters::ccam_grouped, &Counters::cdam_grouped})
            common::add_capped_to(counters_.*c, read_counts_.*c);
        if (settings_.progress)
            settings_.progress(Progress{counters_.records_read, reader_->bytes_read(), counters_.rsa_written});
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

    // Read by every thread, set before the threads start.
    const RunPaths& paths_;
    const RunSettings& settings_;
    const RunVariant& variant_;
    std::span<EnginePort* const> engines_;  // one per worker; the first is this thread's
    GeoTable geo_;
    UnitTable units_;
    std::string table_dir_;
    UniqueFile input_;
    std::vector<StayBuffer> buffers_;  // one per worker

    // The writing side's, on cache lines of their own: the reading thread
    // writes its own state for every line.
    alignas(64) RunOutputs outputs_;
    bool told_log_broken_ = false;
    std::string last_classif_version_;
    std::array<char, 2> last_classif_chars_{};  // what last_classif_version_ was made of
    Counters counters_;
    bool stay_too_long_seen_ = false;
    bool engine_error_seen_ = false;

    // The reading side's.
    alignas(64) std::optional<BlockReader> reader_;
    std::string finess_{kNoFiness};
    Counters read_counts_;  // records read and their forms
    // The current record and the one read ahead: the two trade places by
    // their index.
    std::array<ReadLine, 2> records_;
    std::size_t current_index_ = 0;
    ReadLine& current() { return records_[current_index_]; }
    ReadLine& ahead() { return records_[current_index_ ^ 1]; }
    // The stay being gathered: at most kMaxStayRums of its lines.
    std::array<LineRef, kMaxStayRums> gathered_lines_{};
    std::size_t gathered_ = 0;
    std::uint64_t gathered_first_block_ = 0;
    std::int32_t stay_rum_count_ = 0;  // also counts the RUMs that did not fit
    std::int32_t stays_sent_ = 0;      // stays handed on to be grouped
    bool ends_here_ = false;
    bool too_long_ = false;
    OrderedRun<Item>::Feed* feed_ = nullptr;  // while the file is read
    Item* filling_ = nullptr;                 // the item being filled

    // Declared last: its threads stop before anything they use goes.
    std::optional<OrderedRun<Item>> ordered_;
};

}  // namespace

const RunVariant& current_run_variant() {
    static const RunVariant current{.first_read_limit = kFirstReadLimit,
                                    .later_read_limit = kLaterReadLimit,
                                    .classify_line = &classify_line,
                                    .is_acceptable = &is_acceptable,
                                    .prepare_input = {},
                                    .table_not_found = texts::kTableNotFound,
                                    .table_not_found_on_stdout = false,
                                    .stay_error_line = texts::kErrorLine211,
                                    .counts_dialysis = true,
                                    .looks_up_units = true,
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
