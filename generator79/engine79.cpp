/*
 * Supplies engines in two ways: one instance built on first use and kept for the module, or a set
 * of separate engines held together. Both pass the same kBuild79 settings, so their rules agree.
 */
#include "generator79/engine79.h"

#include <deque>

#include "engine/tables.h"
#include "engine89/module_engine89.h"

namespace korvalquenta79 {

namespace {

constexpr vq9::BuildBehaviour kBuild79{.reuses_stay_storage = true,
                                       .keeps_lists = true,
                                       .unit_entries = vq9::UnitEntries::always,
                                       .one_day_z41_rule_in_variant_1 = false,
                                       .zeroes_counts_without_ghs = false};

vq89::ModuleEngine& module_engine() {
    // Both accessors below go through this one object, so the variables belong to the engine
    // returned.
    static vq89::ModuleEngine engine(kBuild79);
    return engine;
}

}  // namespace

vq9::Engine& built_in_engine() { return module_engine().engine(); }
const vq9::Published& built_in_engine_variables() { return module_engine().published(); }

// A deque: the engines point into themselves and never move.
struct EngineSet79::Engines {
    std::deque<vq89::ModuleEngine> all;
};

EngineSet79::EngineSet79(std::size_t count) : engines_(std::make_unique<Engines>()) {
    const auto files = std::make_shared<vq9::TableFileCache>();
    // One cache, made before the loop, goes to every engine of the set.
    for (std::size_t i = 0; i < count; ++i) engines_->all.emplace_back(kBuild79).engine().tables().share_files(files);
}
// Defined here, where Engines is complete, as unique_ptr needs to delete it.
EngineSet79::~EngineSet79() = default;

vq9::Engine& EngineSet79::engine(std::size_t i) { return engines_->all.at(i).engine(); }
const vq9::Published& EngineSet79::published(std::size_t i) const { return engines_->all.at(i).published(); }

}  // namespace korvalquenta79
