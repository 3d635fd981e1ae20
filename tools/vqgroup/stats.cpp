/*
 * Adds up results over many stays and renders the sums as text, CSV or JSON. The caller passes
 * each stay once to Stats::add, with a trace if the path through the tree is to be counted, and
 * then hands the Stats to a renderer, which changes nothing. The tables are std::maps, so rows
 * come out sorted by key. The CSV form quotes through csv_field of the per-stay output.
 */
#include "tools/vqgroup/stats.h"

#include <cstdio>
#include <set>

#include "engine/code_catalogue.h"
#include "tools/vqgroup/output.h"

namespace vqgroup {

namespace {

void add_to(Count& c, int rums) {
    ++c.stays;
    c.rums += rums;
}

// `fmt` must take a string and two longs in this order. The meaning is appended outside the
// buffer, so its length is not limited by the 160 characters.
std::string row(const char* fmt, const std::string& key, long stays, long rums, const std::string& meaning) {
    char line[160];
    std::snprintf(line, sizeof line, fmt, key.c_str(), stays, rums);
    return line + (meaning.empty() ? std::string() : "  " + meaning) + "\n";
}

using CodeKey = std::pair<vq9::CodeKind, std::int32_t>;

std::string return_meaning(const CodeKey& k) {
    // Code 0 stands for no list entry, so its text is the outcome and, in return_key, its key is a
    // bare "0".
    if (k.second == 0) return std::string(vq9::return_code_outcome(0));
    return std::string(vq9::code_meaning(k.first, k.second));
}

std::string code_key(vq9::CodeKind kind, std::int32_t code) {
    return std::string(vq9::kind_name(kind)) + " " + std::to_string(code);
}
std::string return_key(const CodeKey& k) { return k.second == 0 ? "0" : code_key(k.first, k.second); }

}  // namespace

void Stats::add(const StayResult& r, const vq9::Trace* trace) {
    add_to(total, r.rum_count);
    add_to(by_cmd[r.cmd], r.rum_count);
    add_to(by_ghm[r.ghm], r.rum_count);
    // One fixed kind for code 0 keeps these stays under a single key, whatever return_kind holds.
    const vq9::CodeKind kind = r.return_code == 0 ? vq9::CodeKind::rum : r.return_kind;
    add_to(by_return_code[{kind, r.return_code}], r.rum_count);
    // The same code on two RUMs counts once: a stay of 3 RUMs with code 68 on two of them adds 1
    // stay and 3 RUMs. A stay with several different codes enters several rows, so this table need
    // not sum to the total.
    std::set<std::pair<vq9::CodeKind, std::int32_t>> seen;
    for (const CodeItem& c : r.codes)
        if (seen.insert({c.kind, c.code}).second) add_to(by_code[{c.kind, c.code}], r.rum_count);
    // Without a trace the node tables stay as they are; one stay with a trace is enough to have
    // them shown.
    if (trace == nullptr) return;
    has_nodes = true;
    // A node the path passes more than once still counts the stay once.
    std::set<std::uint32_t> nodes;
    for (const vq9::TreeStep& s : trace->path)
        if (nodes.insert(s.node).second) ++by_node[s.node];
    // The last step of a path that ended at a leaf is that leaf. It was counted in by_node too, so
    // by_leaf marks a subset of those nodes.
    if (trace->end == vq9::TreeEnd::leaf && !trace->path.empty()) ++by_leaf[trace->path.back().node];
}

std::string stats_text(const Stats& s) {
    std::string out;
    out += "Stays: " + std::to_string(s.total.stays) + "  RUMs: " + std::to_string(s.total.rums) + "\n";
    out += "\nPer CMD          stays       RUMs\n";
    for (const auto& [k, c] : s.by_cmd) out += row("  %-10s %10ld %10ld", k, c.stays, c.rums, "");
    out += "\nPer GHM          stays       RUMs\n";
    for (const auto& [k, c] : s.by_ghm)
        out += row("  %-10s %10ld %10ld", k, c.stays, c.rums, std::string(vq9::error_ghm_meaning(k)));
    out += "\nPer return code  stays       RUMs\n";
    // The key is wider here and the stays column narrower, so that column still ends at character
    // 23: 2+14+1+6 against 2+10+1+10 above.
    for (const auto& [k, c] : s.by_return_code)
        out += row("  %-14s %6ld %10ld", return_key(k), c.stays, c.rums, return_meaning(k));
    out += "\nCodes            stays       RUMs\n";
    for (const auto& [k, c] : s.by_code)
        out += row("  %-14s %6ld %10ld", code_key(k.first, k.second), c.stays, c.rums,
                   std::string(vq9::code_meaning(k.first, k.second)));
    if (s.has_nodes) {
        out += "\nPer tree node    stays\n";
        for (const auto& [node, n] : s.by_node) {
            char line[80];
            // The mark needs one stay that ended here; the number printed remains the stays that
            // reached the node.
            const auto leaf = s.by_leaf.find(node);
            std::snprintf(line, sizeof line, "  %-10u %10ld%s\n", static_cast<unsigned>(node), n,
                          leaf != s.by_leaf.end() ? "  (leaf)" : "");
            out += line;
        }
    }
    return out;
}

std::string stats_csv(const Stats& s) {
    std::string out = "table,key,stays,rums,meaning\r\n";
    // `table` is written unquoted, so it must hold no comma, quote or line end.
    const auto line = [&out](const std::string& table, const std::string& key, long stays, long rums,
                             const std::string& meaning) {
        out += table + "," + csv_field(key) + "," + std::to_string(stays) + "," + std::to_string(rums) + "," +
               csv_field(meaning) + "\r\n";
    };
    line("total", "", s.total.stays, s.total.rums, "");
    for (const auto& [k, c] : s.by_cmd) line("cmd", k, c.stays, c.rums, "");
    for (const auto& [k, c] : s.by_ghm) line("ghm", k, c.stays, c.rums, std::string(vq9::error_ghm_meaning(k)));
    for (const auto& [k, c] : s.by_return_code) line("return_code", return_key(k), c.stays, c.rums, return_meaning(k));
    for (const auto& [k, c] : s.by_code)
        line(std::string(vq9::kind_name(k.first)) + "_code", std::to_string(k.second), c.stays, c.rums,
             std::string(vq9::code_meaning(k.first, k.second)));
    // Without traces by_node is empty and no rows appear. RUMs are not counted per node, hence the
    // 0.
    for (const auto& [node, n] : s.by_node)
        line(s.by_leaf.count(node) != 0 ? "leaf" : "node", std::to_string(node), n, 0, "");
    return out;
}

nlohmann::json stats_json(const Stats& s) {
    // Serves maps with text keys and with pair keys, as `key_of` and `meaning_of` turn either into
    // text. An empty meaning leaves the key out, so an ordinary GHM has none.
    const auto counts = [](const auto& map, auto key_of, auto meaning_of) {
        nlohmann::json a = nlohmann::json::array();
        for (const auto& [k, c] : map) {
            nlohmann::json one{{"key", key_of(k)}, {"stays", c.stays}, {"rums", c.rums}};
            if (const std::string m = meaning_of(k); !m.empty()) one["meaning"] = m;
            a.push_back(std::move(one));
        }
        return a;
    };
    const auto same = [](const auto& k) { return k; };
    const auto none = [](const auto&) { return std::string(); };
    nlohmann::json codes = nlohmann::json::array();
    // List and code stay separate here, with the code as a number, unlike the joined text key of
    // the return codes.
    for (const auto& [k, c] : s.by_code)
        codes.push_back({{"list", std::string(vq9::kind_name(k.first))}, {"code", k.second}, {"stays", c.stays},
                         {"rums", c.rums}, {"meaning", std::string(vq9::code_meaning(k.first, k.second))}});
    nlohmann::json j{
        {"stays", s.total.stays},
        {"rums", s.total.rums},
        {"cmd", counts(s.by_cmd, same, none)},
        {"ghm", counts(s.by_ghm, same, [](const std::string& g) { return std::string(vq9::error_ghm_meaning(g)); })},
        {"return_code", counts(s.by_return_code, return_key, return_meaning)},
        {"codes", std::move(codes)},
    };
    // Tells a run without traces, which has no "nodes" key, from one whose traces held no steps,
    // which gives an empty array.
    if (s.has_nodes) {
        nlohmann::json nodes = nlohmann::json::array();
        for (const auto& [node, n] : s.by_node)
            nodes.push_back({{"node", node}, {"stays", n}, {"leaf", s.by_leaf.count(node) != 0}});
        j["nodes"] = std::move(nodes);
    }
    return j;
}

}  // namespace vqgroup
