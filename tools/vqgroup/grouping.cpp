/*
 * Runs one stay at a time through the engine that fits its format and turns the raw outcome into
 * plain strings and numbers. The first RUM alone decides the engine: engine_for picks it,
 * can_group tells whether there is one, and group relies on that answer, so can_group must come
 * first. The engines, their table directories and the pointer list texts_ live as long as the
 * Grouper and are reused from stay to stay.
 */
#include "tools/vqgroup/grouping.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine89/rules89.h"

namespace vqgroup {

namespace {

std::string with_separator(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

// The format is read from characters 10 to 12; a text shorter than 12 characters gives an empty
// view and so counts as not version 8.9.
bool is_version_89(std::string_view rum) {
    const std::string_view v = rum.size() >= 12 ? rum.substr(9, 3) : std::string_view{};
    return v == "007" || v == "008";
}

namespace {

// The rules of the version-8.9 engine.
const vq9::VersionRules* version_89_rules() { return &vq89::kVersion89Rules; }

}  // namespace

// The engine is given addresses inside variables, so variables must stay declared before engine
// and a Held must keep its address once built.
Grouper::Held::Held(const vq9::VersionRules& rules, std::string dir, std::string engine_name)
    : engine(rules, vq9::BuildBehaviour{},
             vq9::Published{&variables.rumin[0][0], &variables.lgacte, &variables.igs}),
      tables(with_separator(std::move(dir))),
      name(std::move(engine_name)) {}

Grouper::Grouper(std::string tables9, std::string tables89, std::int32_t variant)
    : v9_(std::make_unique<Held>(vq9::kVersion9Rules, std::move(tables9), "9")), variant_(variant) {
    // Without a directory v89_ stays null, which can_group turns into a message for each
    // version-8.9 stay.
    if (const vq9::VersionRules* rules = version_89_rules(); rules != nullptr && !tables89.empty())
        v89_ = std::make_unique<Held>(*rules, std::move(tables89), "8.9");
}

bool Grouper::is_version_89(const InputStay& stay) {
    return !stay.rums.empty() && vqgroup::is_version_89(stay.rums.front().text);
}

Grouper::Held* Grouper::engine_for(const InputStay& stay) const {
    if (!stay.rums.empty() && vqgroup::is_version_89(stay.rums.front().text)) return v89_.get();
    return v9_.get();
}

bool Grouper::can_group(const InputStay& stay, std::string& why) const {
    if (engine_for(stay) != nullptr) return true;
    why = version_89_rules() == nullptr
              ? "its RUMs are of a version-8.9 format (007 or 008), which this build does not group"
              : "its RUMs are of a version-8.9 format (007 or 008) and no version-8.9 tables were given "
                "(--tables89)";
    return false;
}

std::vector<CodeItem> codes_of(const vq9::GroupOutcome& result) {
    std::vector<CodeItem> codes;
    const int n = std::clamp(result.rum_errors[0], 0, vq9::kMaxRums);
    // The codes of the area follow the per-RUM counters, RUM after RUM.
    int rum = 0;
    // Entry 0 holds the number of RUMs and entry r + 1 the code count of RUM r. With {2, 1, 2, 10,
    // 20, 30}, n is 2 and the codes start at entry 3: code 10 uses up the single code of RUM 0,
    // then 20 and 30 go to RUM 1. RUMs with a count of 0 are stepped over, and a zero code uses up
    // no count.
    int left = n > 0 ? result.rum_errors[1] : 0;
    for (int k = n + 1; k < vq9::kRumAreaSize; ++k) {
        const std::int32_t code = result.rum_errors[static_cast<std::size_t>(k)];
        if (code == 0) continue;
        while (left <= 0 && rum + 1 < n) {
            ++rum;
            left = result.rum_errors[static_cast<std::size_t>(rum + 1)];
        }
        codes.push_back(CodeItem{vq9::CodeKind::rum, code, rum});
        --left;
    }
    for (const std::int32_t code : result.tree_codes)
        if (code != 0) codes.push_back(CodeItem{vq9::CodeKind::tree, code, -1});
    for (const std::int32_t code : result.general_codes)
        if (code != 0) codes.push_back(CodeItem{vq9::CodeKind::general, code, -1});
    return codes;
}

StayResult Grouper::group(const InputStay& stay, vq9::Trace* trace) {
    Held& held = *engine_for(stay);
    const std::size_t n = std::min(stay.rums.size(), kMaxRums);
    texts_.clear();
    for (std::size_t i = 0; i < n; ++i) texts_.push_back(stay.rums[i].text.c_str());
    // The variables outlive the call, so the value left by the preceding stay is wiped before the
    // engine runs.
    held.variables.igs = 0;
    vq9::Grouping g;
    const vq9::StayInput in{texts_, held.tables, variant_, trace};
    try {
        held.engine.group(in, g);
    } catch (const std::bad_alloc&) {
        held.engine.fail_out_of_memory(g);
    }
    // The lists are freed here whether the grouping finished or ran out of memory; the pointers
    // are then nulled so that nothing later reaches the freed blocks.
    std::free(g.stay.diag_list);
    std::free(g.stay.act_list);
    g.stay.diag_list = nullptr;
    g.stay.act_list = nullptr;
    held.engine.release_stay();

    StayResult r;
    r.rss = std::string(rss_number(stay.rums.front().text));
    r.first_line = stay.first_line();
    r.rum_count = static_cast<int>(stay.rums.size());
    r.engine = held.name;
    const vq9::GroupOutcome& res = g.result;
    if (res.classif_version_set)
        r.classification.assign(res.classif_version.data(),
                                strnlen(res.classif_version.data(), res.classif_version.size()));
    r.cmd.assign(res.cmd.data(), res.cmd.size());
    r.ghm = r.cmd + std::string(res.ghm.data(), res.ghm.size());
    r.return_code = res.return_code;
    const std::size_t width = held.engine.rules().return_code_width;
    r.return_text = std::to_string(std::max(res.return_code, 0));
    // Pads with zeros on the left: code 7 becomes "007" at width 3 and "07" at width 2.
    if (r.return_text.size() < width) r.return_text.insert(0, width - r.return_text.size(), '0');
    r.return_text.resize(std::min(r.return_text.size(), width));
    const vq9::CodeListsView lists{res.rum_errors, res.tree_codes, res.general_codes};
    r.return_kind = vq9::return_code_kind(res.return_code, lists);
    r.return_meaning = std::string(vq9::return_code_meaning(res.return_code, lists));
    r.ghs.assign(g.ghs.ghs.data(), strnlen(g.ghs.ghs.data(), g.ghs.ghs.size()));
    r.stay_length = g.stay.stay_length;
    r.main_rum = res.main_rum_set ? res.main_rum : -1;
    r.codes = codes_of(res);
    const std::string& prefix = stay.rums.front().prefix;
    if (prefix.size() == 15) r.read_ghm = prefix.substr(2, 6);
    return r;
}

std::size_t Grouper::tree_nodes() {
    vq9::TableSet& tables = v9_->engine.tables();
    if (tables.open(v9_->tables) != vq9::TableStatus::ok) return 0;
    return tables.tree_node_count();
}

void Grouper::close() {
    v9_->engine.close();
    if (v89_) v89_->engine.close();
}

}  // namespace vqgroup
