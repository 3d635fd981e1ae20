#include "generator/run.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/files.h"
#include "engine/rum.h"
#include "generator/entry_run.h"
#include "generator/records.h"
#include "generator/report.h"
#include "generator/rsa.h"
#include "generator/side_files.h"
#include "generator/texts.h"

namespace korval {

namespace {

using common::UniqueFile;

constexpr std::size_t kMaxStayRums = VQ_MAX_RUMS;

// Returned by the steps of a run when the run goes on.
constexpr std::int32_t kGoOn = -1;

// The tables whose presence the run checks before it reads anything; the
// engine opens and verifies all of its tables itself on the first stay.
constexpr std::array<std::string_view, 3> kTablesCheckedAtStart = {"arbredec.tab", "diag10cr.tab",
                                                                   "actecara.tab"};
constexpr std::string_view kGeoTableName = "codegeog.tab";

// Engine results that say the tables could not be opened, and that the
// stay's RUMs were refused by their format.
constexpr std::string_view kTablesMissingCode = "009";
constexpr std::string_view kBadFormatCode = "059";

// Adds to a counter of the report without passing its largest value: a file
// of billions of lines must not wrap a counter to a negative number.
void add_capped(std::int32_t& counter, std::int64_t amount) {
    const std::int64_t sum = std::int64_t{counter} + amount;
    counter = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
}

// Writes bytes to the standard error stream, for the messages that have no
// log to go to.
void tell_stderr(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

// A text output file (log, sequence numbers, differences), written through
// the stdio buffer; every write and the final close are checked.
class TextOutput {
public:
    bool open(const std::string& path) {
        path_ = path;
        file_ = common::open_file(path, "wb");
        return file_ != nullptr;
    }
    [[nodiscard]] bool write(std::string_view bytes) {
        if (bytes.empty()) return true;
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) return false;
        size_ += bytes.size();
        return true;
    }
    [[nodiscard]] bool flush() { return std::fflush(file_.get()) == 0; }
    // Cuts the file back to `size` bytes, buffered bytes included.
    void cut_back_to(std::uint64_t size) {
        std::fflush(file_.get());
        const int fd = fileno(file_.get());
        if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
            std::fseek(file_.get(), static_cast<long>(size), SEEK_SET);
            size_ = size;
        }
    }
    // False when some byte never reached the file.
    [[nodiscard]] bool close() { return common::close_checked(file_); }
    std::uint64_t size() const { return size_; }
    const std::string& path() const { return path_; }

private:
    UniqueFile file_;
    std::string path_;
    std::uint64_t size_ = 0;
};

// The RSA file. Each record reaches the file with its own write system
// call, so that it is on its way to the disk as soon as it is written, and a
// record that could not be written whole is cut off again: the file always
// ends with a whole record.
class RecordOutput {
public:
    bool open(const std::string& path) {
        path_ = path;
        file_ = common::open_file(path, "wb");
        return file_ != nullptr;
    }
    [[nodiscard]] bool write_record(std::string_view record) {
        const int fd = fileno(file_.get());
        std::size_t done = 0;
        while (done < record.size()) {
            const ssize_t n = ::write(fd, record.data() + done, record.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                cut_back(fd);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        whole_size_ += record.size();
        return true;
    }
    // Nothing is buffered; only the close itself can fail.
    [[nodiscard]] bool close() { return common::close_checked(file_); }
    const std::string& path() const { return path_; }

private:
    // Removes the part of a record that was written. A file that cannot be
    // cut (a device, a pipe) keeps it, and the run still ends in failure.
    void cut_back(int fd) {
        if (ftruncate(fd, static_cast<off_t>(whole_size_)) == 0)
            lseek(fd, static_cast<off_t>(whole_size_), SEEK_SET);
    }

    UniqueFile file_;
    std::string path_;
    std::uint64_t whole_size_ = 0;
};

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

// The run state of one call. Member order is the reverse of the order in
// which the files are closed on an early end (log, input, RSA, differences,
// codegeog.tab, sequence numbers): members are destroyed last first.
class Run {
public:
    Run(const RunPaths& paths, const RunSettings& settings, EngineHandle engine)
        : paths_(paths), settings_(settings), engine_(engine) {
    }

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
        if (log_.write(bytes)) return true;
        tell_stderr(format_text(texts::kWriteFailed, {std::string_view(paths_.log)}));
        return false;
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
        if (!log_.open(paths_.log)) {
            tell_stderr(format_text(texts::kLogOpenFailed, {std::string_view(paths_.log)}));
            return kResultFileError;
        }
        input_ = common::open_file(paths_.rss, "rb");
        if (!input_) return fail_with(texts::kInputOpenFailed, paths_.rss);
        if (!rsa_.open(paths_.rsa)) return fail_with(texts::kOutputOpenFailed, paths_.rsa);
        if (!differences_.open(paths_.differences))
            return fail_with(texts::kDifferencesOpenFailed, paths_.differences);
        if (const std::int32_t r = check_tables(); r != kGoOn) return r;
        if (!sequence_.open(paths_.sequence)) return fail_with(texts::kSequenceOpenFailed, paths_.sequence);
        geo_.open(table_dir_ + std::string(kGeoTableName));  // when absent, the fallback code applies
        if (const std::int32_t r = load_units(); r != kGoOn) return r;
        counters_ = Counters{};
        if (const std::int32_t r = read_first_record(); r != kGoOn) return r;
        finess_ = kNoFiness;
        std::memcpy(input_record_.table_dir, table_dir_.data(), table_dir_.size());
        input_record_.table_dir[table_dir_.size()] = '\0';
        ends_here_ = true;
        return kGoOn;
    }

    // The three tables must be there; the directory must fit the engine's field.
    std::int32_t check_tables() {
        for (const std::string_view name : kTablesCheckedAtStart) {
            const std::string path = table_dir_ + std::string(name);
            if (common::open_file(path, "rb") == nullptr) {
                const bool logged = log(format_text(texts::kTableNotFound, {std::string_view(path)}));
                if (logged) (void)log_.flush();
                return kResultFileError;
            }
        }
        if (table_dir_.size() >= VQ_TABLE_DIR_SIZE) return fail_with(texts::kTableDirTooLong, table_dir_);
        return kGoOn;
    }

    std::int32_t load_units() {
        std::string message;
        const UnitTable::LoadResult r = units_.load(paths_.units, message);
        if (r == UnitTable::LoadResult::ok) return kGoOn;
        if (log(message)) (void)log_.flush();
        return r == UnitTable::LoadResult::too_many ? kResultTooManyUnits : kResultFileError;
    }

    std::int32_t read_first_record() {
        reader_.emplace(input_.get());
        std::size_t taken = 0;
        const LineReader::Status s = reader_->read(current_.text, kFirstReadLimit, taken);
        if (s == LineReader::Status::error) return fail_with(texts::kReadFailed, paths_.rss);
        if (s == LineReader::Status::end) return refuse_first(texts::kFormatNotAccepted);
        if (taken >= kFirstReadLimit) {
            if (!log(texts::kFirstLineTooLong)) return kResultFileError;
            return refuse_first(texts::kFirstLineWithoutEnd);
        }
        if (classify(current_, counters_) == kFormatUnknown) return refuse_first(texts::kFormatNotAccepted);
        return kGoOn;
    }
    std::int32_t refuse_first(std::string_view message) {
        return log(message) ? kResultBadFirstRecord : kResultFileError;
    }

    // --- The main loop ----------------------------------------------------------

    // One pass per record, with the next record read ahead.
    std::int32_t read_all() {
        while (true) {
            add_capped(counters_.records_read, 1);
            std::size_t taken = 0;
            const LineReader::Status s = reader_->read(ahead_.text, kLaterReadLimit, taken);
            if (s == LineReader::Status::error) return fail_with(texts::kReadFailed, paths_.rss);
            const bool ahead_is_end = s == LineReader::Status::end;
            if (!ahead_is_end) classify(ahead_, counters_);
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
        if (!is_acceptable(current_.text)) {
            if (!log(error_line_209(counters_.records_read, texts::kWrongVersionOrLength)))
                return kResultFileError;
            add_capped(counters_.rejected, 1);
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

    // Releases what the engine kept of a stay: the two lists, which the
    // caller of the built-in engine frees, then the rest through free_ptr.
    // It runs on every path out of a grouped stay.
    struct EngineRelease {
        stay_info& info;
        vq9::Engine& engine;
        EngineRelease(stay_info& i, vq9::Engine& e) : info(i), engine(e) {}
        EngineRelease(const EngineRelease&) = delete;
        EngineRelease& operator=(const EngineRelease&) = delete;
        ~EngineRelease() {
            std::free(info.diag_list);
            std::free(info.act_list);
            info.diag_list = nullptr;
            info.act_list = nullptr;
            engine.free_ptr();
        }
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
            engine_.engine.free_ptr();
            clear_stay();
            return kGoOn;
        }
        const std::int32_t r = group_and_write(count);
        clear_stay();
        return r;
    }

    // Error line 211 for the stay; its RUMs count as rejected.
    [[nodiscard]] bool reject_stay(std::int32_t count) {
        if (!log(error_line_211(counters_.records_read, count))) return false;
        add_capped(counters_.rejected, count);
        return true;
    }

    std::int32_t group_and_write(std::int32_t count) {
        for (StayRum& rum : stay_.rums()) units_.look_up(rum);
        const std::int32_t rc = group_stay();
        EngineRelease release{info_, engine_.engine};
        if (rc >= 1 && rc <= 59) engine_error_seen_ = true;
        const std::string_view code(result_.return_code, strnlen(result_.return_code, sizeof result_.return_code));
        if (code == kTablesMissingCode) {
            (void)log(texts::kTablesOpenProblem);
            return kResultFileError;
        }
        if (result_.classif_version[0] != '\0')
            last_classif_version_.assign(result_.classif_version,
                                         strnlen(result_.classif_version, sizeof result_.classif_version));
        add_capped(counters_.dialysis_total, ghs_.dialysis_acts);
        if (code == kBadFormatCode) return reject_stay(count) ? kGoOn : kResultFileError;
        return write_stay_lines(count, rc);
    }

    // Calls the engine for the stay buffer.
    std::int32_t group_stay() {
        const std::size_t n = stay_.size();
        for (std::size_t i = 0; i < kMaxStayRums; ++i)
            input_record_.rum[i] = i < n ? stay_.rums()[i].text.data() : nullptr;
        input_record_.rum_count = static_cast<std::int32_t>(n);
        input_record_.variant = 1;
        *engine_.igs = 0;
        // A version left by an earlier stay must not show for this one.
        std::memset(result_.classif_version, 0, sizeof result_.classif_version);
        try {
            return engine_.engine.group(input_record_, &result_, &ghs_, &info_);
        } catch (const std::bad_alloc&) {
            return engine_.engine.fail_out_of_memory(&result_, &ghs_, &info_);
        }
    }

    // The internal records the RSA writer reads. The engine publishes them in
    // rumin only once the stay has passed its format checks and the tables
    // opened; a stay that failed before (codes 2, 3 and 8) would otherwise
    // show the RUMs of the previous stay, so its own texts are converted here.
    const std::vector<std::string_view>& records_for_writer(std::int32_t rc) {
        records_.clear();
        const bool published = rc != 2 && rc != 3 && rc != 8;
        if (published) {
            for (std::size_t i = 0; i < stay_.size(); ++i)
                records_.emplace_back(engine_.rumin[i], VQ9_RUM_RECORD_WIDTH);
            return records_;
        }
        converted_.clear();
        for (const StayRum& rum : stay_.rums()) converted_.push_back(vq9::convert_rum(rum.text));
        for (const std::string& rec : converted_) records_.emplace_back(rec);
        return records_;
    }

    // The stay's sequence line, RSA record and differences line.
    std::int32_t write_stay_lines(std::int32_t count, std::int32_t rc) {
        const StayInputs in{
            .config = settings_.config,
            .rums = stay_.rums(),
            .records = records_for_writer(rc),
            .res = result_,
            .ghs = ghs_,
            .info = info_,
            .lgacte = *engine_.lgacte,
            .igs = *engine_.igs,
            .units = units_,
            .geo = geo_,
            .first_record = counters_.records_read - count + 1,
        };
        StayLines& lines = lines_;
        write_stay(in, counters_, lines);
        const std::uint64_t sequence_before = sequence_.size();
        if (!sequence_.write(lines.sequence)) return write_failed(sequence_.path());
        if (!rsa_.write_record(lines.rsa)) {
            // The stay has no RSA record: its sequence line goes too.
            sequence_.cut_back_to(sequence_before);
            return write_failed(rsa_.path());
        }
        if (lines.differences && !differences_.write(*lines.differences))
            return write_failed(differences_.path());
        return kGoOn;
    }

    // --- End of the run -------------------------------------------------------

    std::int32_t finish() {
        report_progress();
        if (!rsa_.close()) return write_failed(paths_.rsa);
        if (!sequence_.close()) return write_failed(paths_.sequence);
        if (!differences_.close()) return write_failed(paths_.differences);
        const ReportFacts facts{.finess = finess_,
                                .version = settings_.version_text,
                                .rss_path = paths_.rss,
                                .rsa_path = paths_.rsa,
                                .classif_version = last_classif_version_};
        if (!log(report_text(facts, counters_))) return kResultFileError;
        if (!log_.close()) {
            tell_stderr(format_text(texts::kWriteFailed, {std::string_view(paths_.log)}));
            return kResultFileError;
        }
        if (counters_.rejected > 0 || engine_error_seen_) return kResultRejected;
        if (stay_too_long_seen_) return kResultStayTooLong;
        return kResultDone;
    }

    const RunPaths& paths_;
    const RunSettings& settings_;
    EngineHandle engine_;

    // Files, in reverse order of closing.
    TextOutput sequence_;
    GeoTable geo_;
    TextOutput differences_;
    RecordOutput rsa_;
    UniqueFile input_;
    TextOutput log_;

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

    grp_input input_record_{};
    grp_result result_{};
    ghs_result ghs_{};
    stay_info info_{};
    std::vector<std::string> converted_;
    std::vector<std::string_view> records_;
    StayLines lines_;  // the lines of the last stay written, kept for their storage
};

}  // namespace

std::int32_t run_korval(const RunPaths& paths, const RunSettings& settings, EngineHandle engine) {
    try {
        Run run(paths, settings, engine);
        return run.execute();
    } catch (...) {  // the run state itself could not be made
        return kResultNoStorage;
    }
}

}  // namespace korval

namespace korvalquenta {

namespace {

std::string text_or_empty(const char* p) { return p != nullptr ? std::string(p) : std::string(); }

std::int32_t run_entry(const EntryArgs& args, korval::Config config, std::string version_text,
                       ModuleEngine engine) {
    const korval::RunPaths paths{.rss = text_or_empty(args.rss_file),
                                 .rsa = text_or_empty(args.rsa_file),
                                 .table_dir = text_or_empty(args.table_dir),
                                 .units = text_or_empty(args.um_file),
                                 .sequence = text_or_empty(args.sequence_file),
                                 .log = text_or_empty(args.log_file),
                                 .differences = text_or_empty(args.differences_file)};
    const korval::RunSettings settings{
        .config = config, .version_text = std::move(version_text), .progress = {}};
    return korval::run_korval(
        paths, settings,
        korval::EngineHandle{engine.engine, engine.rumin, engine.lgacte, engine.igs});
}

}  // namespace

std::int32_t run_current_entry(const EntryArgs& args, ModuleEngine engine) noexcept {
    try {
        return run_entry(args, korval::Config::current, std::string(korval::texts::kVersionCurrent),
                         engine);
    } catch (...) {  // the arguments could not be copied
        return korval::kResultNoStorage;
    }
}

std::int32_t run_second_entry(const EntryArgs& args, ModuleEngine engine) noexcept {
    try {
        return run_entry(args, korval::Config::second, text_or_empty(args.version_text), engine);
    } catch (...) {  // the arguments could not be copied
        return korval::kResultNoStorage;
    }
}

}  // namespace korvalquenta
