// The CCAM transcoding that the version 7.9 generator runs before it groups a
// file: the RSS file copied line by line, with the old CCAM codes of the RUMs
// that carry CCAM acts replaced by their new codes and the withdrawn codes
// reported in the log.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace korvalquenta79 {

// Each read takes at most this many characters, the line end included: a
// longer line comes in pieces, each of them handled as a line.
inline constexpr std::size_t kTranscodeReadLimit = 1999;

struct TranscodeCounters {
    std::int32_t lines_read = 0;
    std::int32_t lines_concerned = 0;  // forms "008", "108" and "110"
    std::int32_t acts_handled = 0;     // the act counts of those lines, as read
    std::int32_t acts_replaced = 0;
    std::int32_t acts_withdrawn = 0;
};

// Receives the bytes for the log (Windows-1252); false when they could not be
// written.
using LogSink = std::function<bool(std::string_view)>;

// Transcodes one line in place: `line` is its content without its line end,
// `line_number` its number in the file (from 1). A line of another form is
// left as it is. Acts whose zone does not lie wholly inside the line are
// neither looked up nor written, whatever the counts say. The withdrawal
// lines are appended to `log_lines`.
void transcode_line(std::span<char> line, std::int32_t line_number, TranscodeCounters& counters,
                    std::string& log_lines);
void transcode_line(std::string& line, std::int32_t line_number, TranscodeCounters& counters,
                    std::string& log_lines);

enum class TranscodeStatus {
    done,
    input_not_opened,   // logged
    copy_not_created,   // logged
    err_not_created,    // "transcod.err": said on the standard output stream
    read_failed,        // of the input
    write_failed,       // of the copy or of the log
};

// Transcodes the file at `input` into a new file at `copy`, creating the
// empty file `err_path` ("transcod.err" in the current directory) beside,
// and writes the report of the transcoding to `log`. The copy is whole only
// when the result is `done`.
TranscodeStatus transcode_file(const std::string& input, const std::string& copy, const std::string& err_path,
                               const LogSink& log, TranscodeCounters& counters);

// The name of the copy: the input's path followed by ".recod".
inline std::string copy_path_of(std::string_view input) { return std::string(input) + ".recod"; }
// Where the empty error file is created.
inline constexpr std::string_view kErrFileName = "transcod.err";

}  // namespace korvalquenta79
