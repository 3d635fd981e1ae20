// What the korval command shows after a run: the report of the log, widened
// where its counts overflow their columns, the records rejected by the error
// lines of the log and the stays in error or with a warning, each with the
// meaning of its code.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/code_catalogue.h"
#include "engine/result.h"
#include "engine/vq9.h"

namespace tools {

// Windows-1252 bytes as UTF-8. The five bytes the code page leaves unused
// show as U+FFFD.
std::string utf8_of(std::string_view bytes);

// The lines of a text, without their "\n".
std::vector<std::string> split_lines(std::string_view text);

// The stays of a run counted by the code that decided their return code.
struct CodeCount {
    vq9::CodeKind kind;
    std::int32_t code;
    bool operator<(const CodeCount& o) const { return kind != o.kind ? kind < o.kind : code < o.code; }
};

struct StayCounts {
    long grouped = 0;
    std::map<CodeCount, long> in_error;      // return code 1 to 59
    std::map<CodeCount, long> with_warning;  // return code 60 and above

    // Counts one grouped stay by its result record. Never throws: a count
    // that finds no memory is left out.
    void add(const grp_result& res) noexcept;
    // The same from the engine's own result, as a generator's engine port
    // gives it.
    void add(const vq9::GroupOutcome& result) noexcept;

private:
    void add_code(std::int32_t rc, const vq9::CodeListsView& lists) noexcept;
};

// The error lines of the log, counted by their number and text.
struct RejectedLines {
    long records = 0;                     // records rejected, as the report counts them
    std::map<std::string, long> by_text;  // "209 <text>" or "211": number of lines
};

// Counts the error lines 209 and 211 among the lines of a log.
RejectedLines count_error_lines(const std::vector<std::string>& lines);

// What an error line of the log is about, in English; `key` as in by_text.
std::string_view error_line_meaning(std::string_view key);

// The report of the log as people read it. Its counts are written six wide,
// which a file of a million records or more overflows; every such count is
// widened to the widest one, so that the columns stay aligned. The first
// line (FINESS and title) is kept as it is. The log itself keeps its bytes.
std::vector<std::string> aligned_report(const std::vector<std::string>& report);

// The records rejected, the stays in error and the stays with a warning,
// each by code with its meaning.
void show_codes(std::ostream& out, const RejectedLines& rejected, const StayCounts& stays);

}  // namespace tools
