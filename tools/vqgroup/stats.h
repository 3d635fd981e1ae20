// Counts over a whole file: stays and RUMs per CMD, per GHM and per return
// code, stays reaching each node of the tree and each leaf, and the codes of
// the lists by count, with their meanings; for people, CSV or JSON.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/trace.h"
#include "tools/vqgroup/grouping.h"

namespace vqgroup {

struct Count {
    long stays = 0;
    long rums = 0;
};

struct Stats {
    Count total;
    std::map<std::string, Count> by_cmd;
    std::map<std::string, Count> by_ghm;
    // By return code and the list it came from (0: grouped without a code).
    std::map<std::pair<vq9::CodeKind, std::int32_t>, Count> by_return_code;
    // Stays whose lists hold each code (a code counted once per stay).
    std::map<std::pair<vq9::CodeKind, std::int32_t>, Count> by_code;
    // Stays reaching each node, and ending at each leaf.
    std::map<std::uint32_t, long> by_node;
    std::map<std::uint32_t, long> by_leaf;
    bool has_nodes = false;

    void add(const StayResult& r, const vq9::Trace* trace);
};

std::string stats_text(const Stats& s);
std::string stats_csv(const Stats& s);
nlohmann::json stats_json(const Stats& s);

}  // namespace vqgroup
