/*
 * Turns one finished StayResult into a text block, a CSV row or a JSON object and returns it,
 * leaving the writing to the caller. The forms share the vq9 lookup for the outcome, and no state
 * is kept between calls. RUM indexes start at 0 in the result and are shown from 1. A return code
 * of 0 leaves out its list and meaning, and a negative main RUM becomes an empty CSV field or a
 * JSON null.
 */
#include "tools/vqgroup/output.h"

#include <cstdio>

#include "tools/korval_summary.h"

namespace vqgroup {

namespace {

std::string list_name(vq9::CodeKind kind) { return std::string(vq9::kind_name(kind)); }

// A code as the CSV codes column writes it: "rum1:68", "tree:21", "general:4".
std::string short_code(const CodeItem& c) {
    if (c.kind == vq9::CodeKind::rum) return "rum" + std::to_string(c.rum + 1) + ":" + std::to_string(c.code);
    return (c.kind == vq9::CodeKind::tree ? "tree:" : "general:") + std::to_string(c.code);
}

}  // namespace

std::string code_words(const CodeItem& c) {
    std::string out = list_name(c.kind) + " code " + std::to_string(c.code);
    if (c.kind == vq9::CodeKind::rum) out += " on RUM " + std::to_string(c.rum + 1);
    out += ": ";
    out += vq9::code_meaning(c.kind, c.code);
    return out;
}

std::string text_of(const StayResult& r) {
    char line[512];
    // The buffer holds 511 characters and snprintf cuts what goes beyond; the parts added to `out`
    // below are not bound by it. The temporary string with the outcome lives until the call is
    // over, so its c_str() stays valid.
    std::snprintf(line, sizeof line, "RSS %s  line %lld  %d RUM%s  GHM %s  return code %s (%s)  GHS %s  %d day%s",
                  r.rss.c_str(), static_cast<long long>(r.first_line), r.rum_count, r.rum_count == 1 ? "" : "s",
                  r.ghm.c_str(), r.return_text.c_str(), std::string(vq9::return_code_outcome(r.return_code)).c_str(),
                  r.ghs.c_str(), static_cast<int>(r.stay_length), r.stay_length == 1 ? "" : "s");
    std::string out = line;
    // With GHM A and a read GHM B the line ends in "read B (other)"; without a read GHM nothing is
    // compared.
    if (!r.read_ghm.empty()) out += "  read " + r.read_ghm + (r.read_ghm == r.ghm ? " (same)" : " (other)");
    out += "\n";
    if (r.return_code != 0) out += "    return code " + r.return_text + ": " + r.return_meaning + "\n";
    const std::string_view error_ghm = vq9::error_ghm_meaning(r.ghm);
    if (!error_ghm.empty()) out += "    GHM " + r.ghm + ": " + std::string(error_ghm) + "\n";
    for (const CodeItem& c : r.codes) out += "    " + code_words(c) + "\n";
    return out;
}

std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (const char c : text) {
        // A quote inside is doubled, so a"b comes out as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string csv_header() {
    // The 16 names must stay in the order of `fields` in csv_row, since nothing else ties a value
    // to its column.
    return "rss_number,first_line,rum_count,engine,classification,cmd,ghm,return_code,outcome,"
           "return_code_list,return_code_meaning,ghs,stay_length,main_rum,codes,read_ghm\r\n";
}

std::string csv_row(const StayResult& r) {
    std::string codes;
    for (const CodeItem& c : r.codes) {
        // A blank parts the codes, as in "rum1:68 tree:21", so the list needs no quoting as a
        // comma would.
        if (!codes.empty()) codes += ' ';
        codes += short_code(c);
    }
    // The return_code column takes the return text, not the number; the number decides whether
    // list and meaning are filled.
    const std::string fields[] = {
        r.rss, std::to_string(r.first_line), std::to_string(r.rum_count), r.engine, r.classification, r.cmd,
        r.ghm, r.return_text, std::string(vq9::return_code_outcome(r.return_code)),
        r.return_code == 0 ? std::string() : list_name(r.return_kind), r.return_code == 0 ? std::string() : r.return_meaning,
        r.ghs, std::to_string(r.stay_length), r.main_rum < 0 ? std::string() : std::to_string(r.main_rum + 1), codes,
        r.read_ghm,
    };
    std::string out;
    for (const std::string& f : fields) {
        if (!out.empty()) out += ',';
        out += csv_field(f);
    }
    return out + "\r\n";
}

nlohmann::json json_of(const StayResult& r) {
    using tools::utf8_of;
    nlohmann::json codes = nlohmann::json::array();
    for (const CodeItem& c : r.codes) {
        nlohmann::json one{{"list", list_name(c.kind)}, {"code", c.code},
                           {"meaning", std::string(vq9::code_meaning(c.kind, c.code))}};
        // Tree and general codes belong to no single RUM, so their objects have no "rum" key.
        if (c.kind == vq9::CodeKind::rum) one["rum"] = c.rum + 1;
        codes.push_back(std::move(one));
    }
    nlohmann::json j{
        {"rss_number", utf8_of(r.rss)},
        {"first_line", r.first_line},
        {"rum_count", r.rum_count},
        {"engine", r.engine},
        {"classification", utf8_of(r.classification)},
        {"cmd", utf8_of(r.cmd)},
        {"ghm", utf8_of(r.ghm)},
        {"return_code", r.return_code},
        {"return_text", r.return_text},
        {"outcome", std::string(vq9::return_code_outcome(r.return_code))},
        {"ghs", utf8_of(r.ghs)},
        {"stay_length", r.stay_length},
        {"main_rum", r.main_rum < 0 ? nlohmann::json() : nlohmann::json(r.main_rum + 1)},
        {"codes", std::move(codes)},
    };
    // These keys, and read_ghm below, are absent when they do not apply, while main_rum is then
    // present as null.
    if (r.return_code != 0) {
        j["return_code_list"] = list_name(r.return_kind);
        j["return_code_meaning"] = r.return_meaning;
    }
    if (!r.read_ghm.empty()) j["read_ghm"] = utf8_of(r.read_ghm);
    return j;
}

}  // namespace vqgroup
