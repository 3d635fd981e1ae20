// The run of the korval targets on several engines at once, for comparing it
// with the exported entry's run on one. A header of its own: the exported
// function korval and the generator's namespace korval cannot be declared in
// one translation unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

struct KorvalPaths {
    std::string rss, rsa, tables, units, sequence, log, differences;
};

// The most engines run_on_engines() takes.
inline constexpr std::size_t kMostEngines = 4;

// Runs the generator of one configuration (the second with `version_text`)
// on `engines` engines (2 to kMostEngines), each on a worker thread of its
// own. The engines are made at the first call and kept for the process,
// their tables read once, as a tool keeps them from run to run.
std::int32_t run_on_engines(const KorvalPaths& paths, std::size_t engines, bool second_configuration,
                            const std::string& version_text);

}  // namespace fuzz

namespace fuzz {

struct Korval79Paths {
    std::string rss, rsa, tables, sequence, log, differences;
};

// The same for the version 7.9 generator, on its version 8.9 engines.
std::int32_t run79_on_engines(const Korval79Paths& paths, std::size_t engines);

}  // namespace fuzz
