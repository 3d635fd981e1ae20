/*
 * Runs the generator on several engines in one process and returns its result. The first call
 * builds a set of engines for each of the two configurations; a call then picks one set and lends
 * its leading ports to run_korval. Runs of one configuration share engines: a run on 2 uses two of
 * the four that a run on 4 uses.
 */
#include "tests/fuzz/parallel_korval.h"

#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "engine/module_engine.h"
#include "generator/built_in_engine.h"
#include "generator/entry_run.h"
#include "generator/run.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {
namespace {

// kMostEngines engines of one configuration, their table sets sharing the
// bytes of the table files, as the korval tool makes them for --jobs.
class Engines {
public:
    explicit Engines(const vq9::BuildBehaviour& build) {
        const auto files = std::make_shared<vq9::TableFileCache>();
        for (std::size_t k = 0; k < kMostEngines; ++k) {
            // One cache serves this whole set; the other configuration's set makes its own.
            engines_.emplace_back(build).engine().tables().share_files(files);
            ports_.push_back(&built_in_.emplace_back(engines_.back()));
        }
    }
    std::span<korval::EnginePort* const> first(std::size_t n) const { return {ports_.data(), n}; }

private:
    std::deque<vq9::ModuleEngine> engines_;
    // A deque because ports_ keeps the addresses of its elements: adding at the end leaves them in
    // place, where a growing vector would move them.
    std::deque<korval::BuiltInEngine> built_in_;
    std::vector<korval::EnginePort*> ports_;
};

}  // namespace

std::int32_t run_on_engines(const KorvalPaths& paths, std::size_t engines, bool second_configuration,
                            const std::string& version_text) {
    expect(engines >= 2 && engines <= kMostEngines, "run_on_engines: engine count out of range");
    // Whichever configuration is asked for first, both sets are made here, 2 x 4 = 8 engines.
    static const Engines current(korvalquenta::kCurrentEngineBuild);
    static const Engines second(korvalquenta::kSecondEngineBuild);
    korval::RunSettings settings;
    settings.config = second_configuration ? korval::Config::second : korval::Config::current;
    if (second_configuration) settings.version_text = version_text;
    const korval::RunPaths run_paths{.rss = paths.rss,
                                     .rsa = paths.rsa,
                                     .table_dir = paths.tables,
                                     .units = paths.units,
                                     .sequence = paths.sequence,
                                     .log = paths.log,
                                     .differences = paths.differences};
    return korval::run_korval(run_paths, settings, (second_configuration ? second : current).first(engines));
}

}  // namespace fuzz
