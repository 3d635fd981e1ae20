#include "private/run.h"

#include <array>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/files.h"
#include "common/fixed_field.h"
#include "engine/rum_layout.h"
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

// A record as read, classified: the RUM text once the prefix is off, its
// prefix and format code, and the characters the read took (its line end
// counted as one).
struct Record {
    korval::StayRum rum;
    std::size_t taken = 0;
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
            // Only a lack of storage is expected here: every other failure is a value.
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
    std::int32_t out_of_storage() {
        try {
            (void)log(error_line_207(finess_, record_number_, texts::kNoStorage));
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
        if (!engines_.port(Engine::v9).use_tables(tables_ + std::string(kFolder9)) ||
            !engines_.port(Engine::v89).use_tables(tables_ + std::string(kFolder89)))
            return log_now(format_text(texts::kTableDirTooLong, {std::string_view(tables_)}));
        return kGoOn;
    }

    // The header line, the first data record, the FINESS, the header line
    // of the RSA file and the heads, then the checks of the first record.
    std::int32_t read_first_records() {
        reader_.emplace(input_.get());
        std::string line;
        std::size_t taken = 0;
        if (reader_->read(line, korval::kFirstReadLimit, taken) == korval::LineReader::Status::error)
            return write_failed_read();
        const FirstLine first = read_first_line(line);
        header_text_ = first.header_text;
        if (first.is_header) {
            const auto s = reader_->read(next_.rum.text, korval::kFirstReadLimit, next_.taken);
            if (s == korval::LineReader::Status::error) return write_failed_read();
        } else {
            next_.rum.text = std::move(line);
            next_.taken = taken;
            (void)write_now(errors_, texts::kNoHeader);
            if (!write_now(outputs_.differences, texts::kNoHeader)) return write_failed(paths_.differences);
        }
        (void)classify(next_.rum, totals_.formats);
        finess_.assign(common::field(next_.rum.text, 0, kNoFiness.size()));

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
        if (next_.rum.format_code == kFormatUnknown) {
            (void)log(texts::kFormatNotAccepted);
            return kResultBadFirstRecord;
        }
        return kGoOn;
    }
    std::int32_t write_failed_read() {
        (void)log(format_text(texts::kReadFailed, {std::string_view(paths_.rss)}));
        return kResultFileError;
    }

    std::int32_t bind() {
        switch (engines_.bind(settings_.engine_folder)) {
            case BindResult::bound: return kGoOn;
            case BindResult::not_loaded: return log_now(texts::kCannotLoad);
            case BindResult::no_entry: return log_now(texts::kNoEntry);
            case BindResult::no_variable: return log_now(texts::kNoVariable);
        }
        return kResultFileError;
    }

    // --- The main loop ----------------------------------------------------------------

    std::int32_t read_all() {
        bool end_mark = false;
        bool previous_ended = true;  // a new stay is due
        while (true) {
            ++record_number_;
            std::swap(current_, next_);
            const auto s = reader_->read(next_.rum.text, korval::kLaterReadLimit, next_.taken);
            if (s == korval::LineReader::Status::error) return write_failed_read();
            if (s == korval::LineReader::Status::end) {
                end_mark = true;
                next_.rum.text.clear();
                next_.rum.read_grouping.assign(kPrefixWidth, ' ');
                next_.rum.format_code = kFormatUnknown;
            } else {
                (void)classify(next_.rum, totals_.formats);
            }
            if (const std::int32_t r = take_current(end_mark, previous_ended); r != kGoOn) return r;
            if (settings_.progress && record_number_ % kProgressInterval == 0) report_progress();
            if (end_mark) return kGoOn;
        }
    }

    // Places the current record: rejected, or kept in its stay, which is
    // processed when the record ends it. `previous_ended` is the pass's
    // mark that a stay ended, carried to the next pass.
    std::int32_t take_current(bool end_mark, bool& previous_ended) {
        if (!is_acceptable(current_.rum.text)) {
            if (!log(error_line_207(finess_, record_number_, texts::kWrongVersionOrLength))) return log_failed();
            ++totals_.rejected;
            kept_count_ = 0;  // the stay in progress is dropped uncounted
            count_ = 0;
            return kGoOn;
        }
        // The end of the file ends the last stay, whatever its RSS number.
        const bool ends = end_mark || next_.rum.format_code == kFormatBadLength ||
                          korval::rss_number(current_.rum.text) != korval::rss_number(next_.rum.text);
        if (previous_ended) {
            kept_count_ = 0;
            count_ = 0;
            too_many_ = false;
        }
        previous_ended = ends;
        if (count_ < static_cast<std::int64_t>(kMaxKept)) {
            if (kept_.size() <= kept_count_) kept_.emplace_back();
            kept_[kept_count_++] = current_.rum;  // the entry's strings keep their storage
        } else {
            too_many_ = true;
        }
        ++count_;
        return ends ? process_stay() : kGoOn;
    }

    std::int32_t log_failed() { return kResultFileError; }

    void report_progress() {
        if (settings_.progress) settings_.progress(Progress{record_number_, totals_.counters.rsa_written});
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
        const std::size_t kept = kept_count_;
        kept_count_ = 0;
        if (too_many_) {
            // Cleared once reported, so that a record rejected before the
            // next stay never gets that stay dropped as well.
            too_many_ = false;
            too_many_seen_ = true;
            count_ = 0;
            if (!log(error_line_207(finess_, record_number_, texts::kTooManyRums))) return log_failed();
            return kGoOn;
        }
        const std::int64_t count = count_;
        count_ = 0;
        if (kept == 0) return kGoOn;
        const bool version_89 = is_version_89(kept_[0].text);
        for (std::size_t i = 0; i < kept; ++i)
            if (kept_[i].format_code == kFormatBadLength) return reject_stay(count, version_89);

        const Engine engine = version_89 ? Engine::v89 : Engine::v9;
        korval::EnginePort& port = engines_.port(engine);
        rum_texts_.clear();
        for (std::size_t i = 0; i < kept; ++i) rum_texts_.push_back(kept_[i].text.c_str());
        StayRelease release{port};
        const korval::EngineOutput& out = port.group(rum_texts_);
        if (out.returned >= 1 && out.returned <= 59) stay_in_error_ = true;
        const vq9::Grouping& g = *out.grouping;
        if (g.result.return_code == kTablesMissingCode) {
            (void)log(texts::kTablesOpenProblem);
            return kResultFileError;
        }
        if (g.result.return_code == kBadFormatCode) return reject_stay(count, version_89);
        return write_stay(engine, kept, count, out);
    }

    std::int32_t reject_stay(std::int64_t count, bool version_89) {
        totals_.rejected += count;
        if (!log(error_line_format(finess_, record_number_, version_89))) return log_failed();
        return kGoOn;
    }

    std::int32_t write_stay(Engine engine, std::size_t kept, std::int64_t count, const korval::EngineOutput& out) {
        const vq9::Grouping& g = *out.grouping;
        const StayFacts facts{.engine = engine,
                              .rums = std::span<const korval::StayRum>(kept_.data(), kept),
                              .out = out,
                              .geo = geo_,
                              .sp_mode = settings_.sp_mode,
                              .first_record = record_number_ - count + 1};
        StayLines& lines = lines_;
        korvalp::write_stay(facts, totals_.counters, lines);
        if (g.result.classif_version_set) {
            const auto& v = g.result.classif_version;
            classif_label_.assign(v.data(), strnlen(v.data(), v.size()));
        }
        totals_.dialysis_total += g.ghs.dialysis_acts;
        if (const korval::LineFile* failed = outputs_.add_stay(lines.keys, lines.rsa, lines.differences))
            return write_failed(failed->path());
        return kGoOn;
    }

    // --- End of the run ------------------------------------------------------------------

    std::int32_t finish() {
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
    std::optional<korval::LineReader> reader_;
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
    std::vector<korval::StayRum> kept_;  // entries reused from stay to stay
    std::size_t kept_count_ = 0;
    std::int64_t count_ = 0;  // RUM records met for the stay, past 25 too
    bool too_many_ = false;
    bool too_many_seen_ = false;
    bool stay_in_error_ = false;

    std::vector<const char*> rum_texts_;
    StayLines lines_;  // the lines of the last stay written, kept for their storage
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
