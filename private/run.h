// One run of the private-sector generator: the start checks in their order,
// the engine binding, the file cut into stays, each stay grouped by the
// engine of its format version and written out, the report at the end.
//
// The exported entry (entry.cpp) and the korvalp command-line tool call
// run_korvalp().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace korvalp {

inline constexpr std::int32_t kResultDone = 0;
inline constexpr std::int32_t kResultBadSpMode = 1;
inline constexpr std::int32_t kResultFileError = 2;
inline constexpr std::int32_t kResultBadFirstRecord = 4;
inline constexpr std::int32_t kResultNoStorage = 5;
inline constexpr std::int32_t kResultStayTooLong = 6;
inline constexpr std::int32_t kResultRejected = 7;

// The eight paths of a run, as the entry receives them.
struct Paths {
    std::string rss;
    std::string rsa;
    std::string tables;  // parent of "vq99/" and "vq89/"
    std::string keys;
    std::string log;
    std::string errors;
    std::string history;
    std::string differences;
};

// How far a run has come, for the progress callback.
struct Progress {
    std::int64_t records_read = 0;
    std::int64_t rsa_written = 0;
};

struct Settings {
    std::int32_t sp_mode = 0;
    // The folder looked in first for libvq89.so and libvq9.so (the folder of
    // libkorvalpquenta.so); the dynamic linker's search comes next.
    std::string engine_folder;
    // Called every kProgressInterval records and once at the end; may be empty.
    std::function<void(const Progress&)> progress;
    // Stays grouped on this many threads at once, each with its own copy of
    // both engines (see EngineLibraries); every output and the result are
    // those of a run on one, failures included.
    std::size_t jobs = 1;
    // Called with the reason when the copies for jobs > 1 could not be
    // loaded: the run then groups on one thread. May be empty.
    std::function<void(const std::string& reason)> single_worker;
};
inline constexpr std::int64_t kProgressInterval = 1 << 14;

// Runs the generator; returns one of the results above. Never throws. Every
// file it opened is closed and every library it loaded unloaded before it
// returns, on every path.
std::int32_t run_korvalp(const Paths& paths, const Settings& settings) noexcept;

}  // namespace korvalp
