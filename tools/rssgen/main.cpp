// rssgen: writes a synthetic RSS file on the demo classifications.
//
// The output is named on the command line, "-" for the standard output, so
// that a bare "rssgen" never floods a terminal. A file is written under a
// temporary name beside it and takes its name only when whole.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "tools/command_line.h"
#include "tools/replacing_file.h"
#include "tools/rssgen/rssgen.h"

namespace {

constexpr std::string_view kExitStatuses =
    "  0   the file was written\n"
    "  1   the file could not be written (its old contents, if any, stay)\n";

// Passes every byte to another buffer and counts the lines, showing how far
// the file has come on the standard error stream now and then.
class CountingBuffer : public std::streambuf {
public:
    // The target is held by reference, so it must outlive this object. The clock starts here, and
    // the estimate of the time left is based on the time since construction.
    CountingBuffer(std::streambuf& to, std::uint64_t total_lines, bool show)
        : to_(to), total_(total_lines), show_(show), start_(std::chrono::steady_clock::now()) {}

    // Carriage return plus the erase-to-end sequence blanks the progress line. Resetting shown_
    // makes a second call do nothing, so write_through can call this on its normal path and again
    // in its handler.
    void clear_line() {
        if (shown_) std::fputs("\r\033[K", stderr);
        shown_ = false;
    }

protected:
    // No put area is set up, so a single character such as the newline after a record arrives
    // here. End-of-file stands for "no character"; not_eof then reports success, because returning
    // eof would put the stream in a failed state.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (traits_type::to_char_type(c) == '\n') count(1);
        return to_.sputc(traits_type::to_char_type(c));
    }
    // Newlines are counted before the bytes are passed on; the count feeds the display alone. The
    // result is the target's own, so a short write still marks the stream as bad.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::uint64_t lines = 0;
        for (std::streamsize i = 0; i < n; ++i) lines += s[i] == '\n';
        if (lines != 0) count(lines);
        return to_.sputn(s, n);
    }
    int sync() override { return to_.pubsync(); }

private:
    // Two brakes keep this cheap: the clock is read again only after 4096 more lines, and a line
    // already on show is redrawn at most every 200 ms. The first counted line draws at once and
    // moves next_check_ to 4097.
    void count(std::uint64_t lines) {
        lines_ += lines;
        if (!show_ || lines_ < next_check_) return;
        next_check_ = lines_ + 4096;
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        shown_ = true;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        const double share = total_ == 0 ? 1.0 : static_cast<double>(lines_) / static_cast<double>(total_);
        // Assumes the pace so far holds: 10 s spent at a share of 0.25 gives 10 * 0.75 / 0.25 = 30
        // s left. The test on share avoids a division by zero.
        const double left = share > 0 ? elapsed * (1.0 - share) / share : 0.0;
        std::fprintf(stderr, "\rrssgen: %5.1f%%  %llu of %llu lines, %.0f s left\033[K", 100.0 * share,
                     static_cast<unsigned long long>(lines_), static_cast<unsigned long long>(total_), left);
        std::fflush(stderr);
    }

    std::streambuf& to_;
    std::uint64_t total_;
    bool show_;
    std::uint64_t lines_ = 0;
    std::uint64_t next_check_ = 0;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_{};
};

// The --forms list, as the record form codes rssgen knows.
std::string parse_forms(const std::string& text, std::vector<rssgen::Form>& forms) {
    // The codes given replace the list instead of extending it. An empty result means success,
    // anything else is the message. A code named twice stays in the list twice and is drawn twice
    // as often: 011,011,012 gives 011 two stays in three.
    forms.clear();
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view code = rest.substr(0, comma);
        rssgen::Form f;
        if (!rssgen::form_of_code(code, f)) return "unknown record form '" + std::string(code) + "'";
        forms.push_back(f);
        // A comma at the very end leaves nothing to read and is accepted, while two commas in a
        // row yield an empty code, which is reported as unknown.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    if (forms.empty()) return "--forms needs at least one form";
    return {};
}

// Every record form code rssgen knows, for the messages.
constexpr std::string_view kKnownForms = "011, 012, 111, 112, 007, 008, 107, 108, 109 or 110";

// Writes the file through `buffer`; false after a message when it fails.
bool write_through(const rssgen::Options& o, std::streambuf& to, bool progress, rssgen::Summary& s) {
    CountingBuffer counting(to, o.rum_count, progress);
    std::ostream out(&counting);
    try {
        s = rssgen::write_rss(o, out);
        out.flush();
        // The progress line goes before the state is tested, so that an error message starts on an
        // empty terminal line.
        counting.clear_line();
        if (!out) throw std::runtime_error("the RSS output could not be written");
    } catch (const std::exception& e) {
        counting.clear_line();
        std::fprintf(stderr, "rssgen: %s (disk full?)\n", e.what());
        return false;
    }
    return true;
}

}  // namespace

// All options are parsed and checked before the output is opened, so a wrong option is reported
// without starting to write. Status 1 is kept for failures while writing.
int main(int argc, char** argv) {
    rssgen::Options o;
    std::string output;
    std::string forms;
    bool summary = false;
    bool no_progress = false;
    CLI::App app{"", "rssgen"};
    app.description(
        "Writes a synthetic RSS file (one RUM per line) whose stays use the codes of the\n"
        "demo classifications: version 9 for the forms 011, 012, 111 and 112, version\n"
        "8.9 for 007, 008, 107, 108, 109 and 110. The same options always give the\n"
        "same bytes.\n"
        "Example: rssgen --seed 7 --rums 100000 --faulty 0.02 -o stays.rss");
    tools::follow_convention(app, kExitStatuses);
    app.add_option("-o,--output", output, "the file to write, - for the standard output; required")
        ->required()
        ->type_name("FILE")
        ->check(tools::output_file(/*dash_allowed=*/true));
    app.add_option("--seed", o.seed, "seed of the draw (default 1)")
        ->type_name("N")
        ->check(tools::whole_number());
    app.add_option("--rums", o.rum_count, "number of RUM lines (default 1000)")
        ->type_name("N")
        ->check(tools::whole_number());
    app.add_option("--faulty", o.faulty_share,
                   "share of lines made faulty, 0 to 1 (default 0): wrong length, unknown\n"
                   "format version, or a field the checks reject; the first stay is always clean")
        ->type_name("SHARE")
        ->check(tools::share());
    app.add_option("--forms", forms,
                   "record forms drawn per stay, comma-separated among 011, 012, 111, 112\n"
                   "(version 9; the default is these four) and 007, 008, 107, 108, 109, 110\n"
                   "(version 8.9: 107 and 108 with a 12-character prefix)")
        ->type_name("LIST");
    app.add_option("--max-rums", o.max_rums, "most RUMs in one stay, 1 to 25 (default 4)")
        ->type_name("N")
        ->check(tools::whole_number_between(1, 25));
    app.add_option("--multi", o.multi_rum_share, "share of stays that may have several RUMs (default 0.3)")
        ->type_name("SHARE")
        ->check(tools::share());
    app.add_option("--regrouped", o.regrouped_share,
                   "share of grouped stays whose prefix carries another GHM than the demo\n"
                   "tables give (default 0.1)")
        ->type_name("SHARE")
        ->check(tools::share());
    app.add_option("--finess", o.finess, "FINESS number of every RUM, nine characters (default 750100042)")
        ->type_name("TEXT");
    app.add_option("--header", o.header,
                   "a first line before the RUM lines, as the korvalp input begins\n"
                   "(FINESS, batch number at 10-12, period at 15-30); under 65 characters")
        ->type_name("TEXT");
    app.add_option("--first-rss", o.first_rss, "RSS number of the first stay (default 1)")
        ->type_name("N")
        ->check(tools::whole_number_between(0, 4294967295LL));
    app.add_flag("--summary", summary,
                 "print the counts of lines, stays, faulty lines and forms to the standard\nerror stream");
    app.add_flag("--no-progress", no_progress, "no progress line (it is shown only on a terminal)");
    // A status handed back here ends the run at once; otherwise the option values are in place.
    if (const auto status = tools::parse(app, argc, argv)) return *status;
    tools::remove_temporaries_on_interrupt();
    // Without --forms, the default list in the options stays as it is. The list is parsed before
    // validate, which looks at the resulting forms.
    if (!forms.empty()) {
        if (const std::string problem = parse_forms(forms, o.forms); !problem.empty())
            return tools::wrong_use("rssgen", problem + " (use " + std::string(kKnownForms) + ")");
    }
    // The Generator constructor runs the same checks, but by then the output would be open and the
    // error would be told as a write failure.
    try {
        rssgen::validate(o);
    } catch (const std::invalid_argument& e) {
        return tools::wrong_use("rssgen", e.what());
    }

    // The progress line goes to a terminal, and not to the one the file is
    // written to.
    const bool to_stdout = output == "-";
    // With -o - redirected to a file, standard output is no terminal and the progress still shows
    // on standard error.
    const bool progress = !no_progress && isatty(STDERR_FILENO) && !(to_stdout && isatty(STDOUT_FILENO));
    rssgen::Summary s;
    if (to_stdout) {
        // This has to come before any output on cout, and before rdbuf is taken, as it may give
        // cout another buffer.
        std::ios::sync_with_stdio(false);
        if (!write_through(o, *std::cout.rdbuf(), progress, s)) return 1;
    } else {
        try {
            // Declared before the filebuf, so on an early return the filebuf is destroyed, and
            // thereby closed, first. Returns before commit leave the named output unreplaced.
            tools::ReplacingFile file(output);
            std::filebuf buffer;
            // Binary mode keeps line ends as written, which the promise of the same bytes for the
            // same options needs.
            if (buffer.open(file.temporary(), std::ios::out | std::ios::binary | std::ios::trunc) == nullptr) {
                std::fprintf(stderr, "rssgen: cannot write %s\n", file.temporary().c_str());
                return 1;
            }
            if (!write_through(o, buffer, progress, s)) return 1;
            // Closing writes the last buffered bytes and can fail; the destructor would hide that.
            // It must come before commit, or an incomplete file could take the final name.
            if (buffer.close() == nullptr) {
                std::fprintf(stderr, "rssgen: cannot write %s (disk full?)\n", output.c_str());
                return 1;
            }
            std::string error;
            if (!file.commit(error)) {
                std::fprintf(stderr, "rssgen: %s\n", error.c_str());
                return 1;
            }
        } catch (const std::system_error& e) {
            std::fprintf(stderr, "rssgen: %s\n", e.what());
            return 1;
        }
    }
    if (summary) {
        std::fprintf(stderr, "%llu lines, %llu stays, %llu faulty; forms", static_cast<unsigned long long>(s.records),
                     static_cast<unsigned long long>(s.stays), static_cast<unsigned long long>(s.faulty));
        // The forms asked for, in the order of the option.
        std::vector<rssgen::Form> shown;
        for (const rssgen::Form f : o.forms) {
            // A form repeated in --forms is printed once, as per_form already holds its whole
            // count. The result reads like "forms 011 250, 012 240".
            if (std::find(shown.begin(), shown.end(), f) != shown.end()) continue;
            std::fprintf(stderr, "%s %s %llu", shown.empty() ? "" : ",", std::string(rssgen::form_code(f)).c_str(),
                         static_cast<unsigned long long>(s.per_form[static_cast<std::size_t>(f)]));
            shown.push_back(f);
        }
        std::fputc('\n', stderr);
    }
    return 0;
}
