#include "generator79/engine79.h"

#include "engine89/module_engine89.h"

namespace korvalquenta79 {

namespace {

constexpr vq9::BuildBehaviour kBuild79{.reuses_stay_storage = true,
                                       .unit_entries = vq9::UnitEntries::always,
                                       .one_day_z41_rule_in_variant_1 = false,
                                       .zeroes_counts_without_ghs = false};

vq89::ModuleEngine& module_engine() {
    static vq89::ModuleEngine engine(kBuild79);
    return engine;
}

}  // namespace

vq9::Engine& built_in_engine() { return module_engine().engine(); }
const vq9::Published& built_in_engine_variables() { return module_engine().published(); }

}  // namespace korvalquenta79
