/*
 * Turns the stays of a JSON file into fixed-width RUM texts paired with the results expected of
 * them. Each RUM is laid over the file's shared defaults, then written field by field, every field
 * cut or padded to its width so that the later ones keep their positions. The list of stays and
 * the single-RUM function build their texts through the same code. An unreadable file, a missing
 * key or a value of the wrong type ends in an exception.
 */
#include "tests/support/demo89_stays.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

using nlohmann::json;

std::string fit(const std::string& text, std::size_t width) {
    std::string s = text.substr(0, width);
    s.resize(width, ' ');
    return s;
}

// The modulo holds the text to two characters: 7 gives "07", 112 gives "12".
std::string two_digits(std::size_t n) {
    char t[16];
    std::snprintf(t, sizeof t, "%02zu", n % 100);
    return t;
}

// The fields of `defaults` overridden by those of `rum`, as a RUM text:
// the fixed part of 103 characters, the DAs and DADs (8 characters each),
// then each act as its code (4 characters in "007", 8 in "008") and count.
std::string rum_text(const json& defaults, const json& rum, const std::string& rss) {
    json f = defaults;
    // A field is replaced whole: a "das" list in the RUM takes the place of the default list and
    // is not added to it.
    for (const auto& [key, value] : rum.items()) f[key] = value;
    const bool ccam = f.at("version") == "008";
    const auto s = [&](const char* key) { return f.at(key).get<std::string>(); };
    std::string t = "750100042";
    t += fit(s("version"), 3);
    t += fit(rss, 7);
    t += fit(s("birth"), 8);
    t += fit(s("sex"), 1);
    t += fit(s("unit"), 4);
    t += fit(s("entry"), 8);
    t += fit(s("entry_mode"), 1);
    t += fit(s("provenance"), 1);
    t += fit(s("exit"), 8);
    t += fit(s("exit_mode"), 1);
    t += fit(s("destination"), 1);
    t += fit(s("postal"), 5);
    t += fit(s("weight"), 4);
    t += fit(s("sessions"), 2);
    // The counts come from the same lists as the entries appended below, so the two agree up to 99
    // entries.
    t += two_digits(f.at("das").size());
    t += two_digits(f.at("dads").size());
    t += two_digits(f.at("acts").size());
    t += fit(s("dp"), 8);
    t += fit(s("dr"), 8);
    t += fit(s("igs"), 3);
    t += std::string(15, ' ');
    for (const auto& da : f.at("das")) t += fit(da.get<std::string>(), 8);
    for (const auto& dad : f.at("dads")) t += fit(dad.get<std::string>(), 8);
    for (const auto& act : f.at("acts")) {
        t += fit(act.at(0).get<std::string>(), ccam ? 8 : 4);
        t += fit(act.at(1).get<std::string>(), 2);
    }
    return t;
}

}  // namespace

json demo89_file(const char* name) {
    const std::string path = std::string(VQ_SOURCE_DIR) + "/data/demo89/" + name;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str(), nullptr, true, /*ignore_comments=*/true);
}

std::string demo89_rum_text(const json& rum, const std::string& rss) {
    // Read on the first call only and kept for the later ones.
    static const json defaults = demo89_file("stays.json").at("defaults");
    return rum_text(defaults, rum, rss);
}

std::vector<DemoStay89> demo89_stays() {
    const json file = demo89_file("stays.json");
    std::vector<DemoStay89> stays;
    for (const json& s : file.at("stays")) {
        DemoStay89 d;
        d.name = s.at("name").get<std::string>();
        char rss[16];
        // The stay is appended only at the end of the loop, hence the + 1: the first gets
        // "0000001", shared by all its RUMs.
        std::snprintf(rss, sizeof rss, "%07zu", (stays.size() + 1) % 10000000);
        for (const json& rum : s.at("rums")) d.texts.push_back(rum_text(file.at("defaults"), rum, rss));
        d.ghm = s.at("ghm").get<std::string>();
        d.return_code = s.at("return_code").get<int>();
        d.rum_count = s.at("rum_count").get<int>();
        d.stay_length = s.at("stay_length").get<int>();
        d.ghs = s.at("ghs");
        if (s.contains("ghs_variant2")) d.ghs_variant2 = s.at("ghs_variant2");
        stays.push_back(std::move(d));
    }
    return stays;
}

}  // namespace testsupport
