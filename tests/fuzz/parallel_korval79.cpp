/*
 * Runs the version 7.9 generator through ports onto one engine set, built at the first call and
 * reused by later ones. A call checks its engine count, then passes that many leading ports to
 * run_korval79 and returns its result.
 */
#include <memory>
#include <span>
#include <vector>

#include "generator/built_in_engine.h"
#include "generator79/engine79.h"
#include "generator79/run79.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/parallel_korval.h"

namespace fuzz {
namespace {

// kMostEngines engines of the version 7.9 generator, as korval79 --jobs
// makes them.
class Engines79 {
public:
    Engines79() : set_(kMostEngines) {
        for (std::size_t k = 0; k < kMostEngines; ++k) {
            built_in_.push_back(std::make_unique<korval::BuiltInEngine>(set_.engine(k), set_.published(k)));
            ports_.push_back(built_in_.back().get());
        }
    }
    // Does not check n: past kMostEngines the view would run beyond ports_, so the caller checks
    // first.
    std::span<korval::EnginePort* const> first(std::size_t n) const { return {ports_.data(), n}; }

private:
    // Declared first, so it is built before the adapters made from its engines and destroyed after
    // them.
    korvalquenta79::EngineSet79 set_;
    // Growth moves the pointers, not the adapters, so the addresses in ports_ stay valid.
    std::vector<std::unique_ptr<korval::BuiltInEngine>> built_in_;
    std::vector<korval::EnginePort*> ports_;
};

}  // namespace

std::int32_t run79_on_engines(const Korval79Paths& paths, std::size_t engines) {
    expect(engines >= 2 && engines <= kMostEngines, "run79_on_engines: engine count out of range");
    static const Engines79 all;
    const korvalquenta79::Paths79 run_paths{.rss = paths.rss,
                                            .rsa = paths.rsa,
                                            .table_dir = paths.tables,
                                            .sequence = paths.sequence,
                                            .log = paths.log,
                                            .differences = paths.differences};
    return korvalquenta79::run_korval79(run_paths, all.first(engines));
}

}  // namespace fuzz
