// vq9demo: groups the stays of an RSS file and prints, per stay, the GHM, the
// return code and the GHS. A stay whose first RUM has the format version "007"
// or "008" goes through libvq89 (loaded from the build's lib/ directory at the
// first such stay), any other through libvq9. Without arguments it groups the
// demo RSS file with the demo tables, both made by the build; with --demo89
// the version-8.9 demo file with its tables.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/code_catalogue.h"
#include "engine/vq9.h"
#include "tools/command_line.h"
#include "tools/table_check.h"
#include "tools/vq89_session.h"

namespace {

constexpr std::string_view kExitStatuses =
    "  0   every stay was grouped (stays in error included)\n"
    "  1   the RSS file cannot be read, the tables are missing or damaged, or\n"
    "      libvq89 cannot be loaded for a stay of the format versions 007/008\n";

// The build directory, from where this program lies (build/bin/vq9demo).
std::filesystem::path build_dir() {
    // The error_code overload keeps a missing or unreadable /proc link from throwing. The working
    // directory then stands in for the build directory, so the default paths resolve from there.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path();
    // The first parent_path drops the program name and the second drops bin: build/bin/vq9demo
    // gives build.
    return self.parent_path().parent_path();
}

// One line of the file, its RUM text (after a grouping prefix) and the prefix.
struct Line {
    std::string rum;
    std::string read_grouping;  // 12 or 15 characters, empty for ungrouped lines
};

// The forms 107 and 108 carry a prefix of 12 characters, 109 to 112 one of 15.
Line split_line(std::string text) {
    const std::string_view form = text.size() >= 12 ? std::string_view(text).substr(9, 3) : "";
    const std::size_t prefix = form == "107" || form == "108"                                        ? 12
                               : form == "109" || form == "110" || form == "111" || form == "112" ? 15
                                                                                                   : 0;
    if (prefix != 0 && text.size() >= prefix) return Line{text.substr(prefix), text.substr(0, prefix)};
    return Line{std::move(text), ""};
}

// The key is the seven characters at positions 12 to 18. A line shorter than 19 characters is its
// own key, so a blank line also ends the stay before it.
std::string rss_number(const std::string& rum) { return rum.size() >= 19 ? rum.substr(12, 7) : rum; }

bool is_version89(const std::string& rum) {
    const std::string_view v = rum.size() >= 12 ? std::string_view(rum).substr(9, 3) : "";
    return v == "007" || v == "008";
}

// The three-character GHM number a 12-character prefix carries: the type
// digit and the two-digit number of the GHM ("M04W" gives "304").
std::string ghm_number_text(std::string_view four) {
    const std::size_t type = four.empty() ? std::string_view::npos : std::string_view("CHKMZ").find(four[0]);
    if (type == std::string_view::npos || four.size() < 3) return "???";
    return std::string(1, static_cast<char>('0' + type)) + std::string(four.substr(1, 2));
}

struct Totals {
    long stays = 0;
    long rums = 0;
    long rejected = 0;     // return code 1 to 59
    long warnings = 0;     // grouped with a code of 60 or more
    long read = 0;         // stays carrying an earlier grouping
    long same_ghm = 0;     // of which the GHM agrees
    long version89 = 0;    // stays grouped through libvq89
    bool table_fault = false;
    bool library_fault = false;
};

struct Settings {
    std::string tables;    // libvq9's, ends with '/'
    std::string tables89;  // libvq89's, ends with '/'
    int variant = 1;
    bool quiet = false;
};

// What an engine gave a stay, as its line shows it.
struct Outcome {
    int32_t rc = 0;
    std::string cmd, ghm, return_code, ghs;
    int32_t stay_length = 0;
    std::string meaning;  // of a return code other than 0, from the list it came from
};

std::string meaning_of(int32_t rc, const std::string& return_code, const vq9::CodeListsView& lists) {
    if (rc <= 0) return "";
    const vq9::CodeKind kind = vq9::return_code_kind(rc, lists);
    return "  [" + std::string(vq9::kind_name(kind)) + " " + return_code + ": " +
           std::string(vq9::code_meaning(kind, rc)) + "]";
}

// Groups one stay through libvq9.
Outcome group_v9(const std::vector<Line>& stay, const Settings& s) {
    const std::string& tables = s.tables;
    const int variant = s.variant;
    grp_input in{};
    const std::size_t n = std::min<std::size_t>(stay.size(), VQ_MAX_RUMS);
    // grp reads the texts and never writes them; its record wants char*.
    std::vector<std::string> copies;
    copies.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        copies.push_back(stay[i].rum);
        in.rum[i] = copies.back().data();
    }
    std::memcpy(in.table_dir, tables.c_str(), tables.size() + 1);
    in.rum_count = static_cast<int32_t>(n);
    in.variant = variant;
    grp_result res{};
    ghs_result ghs{};
    stay_info info{};
    _igs = 0;
    Outcome o;
    o.rc = grp(in, &res, &ghs, &info);
    o.cmd = std::string(res.cmd, strnlen(res.cmd, sizeof res.cmd));
    o.ghm = std::string(res.ghm, strnlen(res.ghm, sizeof res.ghm));
    o.return_code = std::string(res.return_code, strnlen(res.return_code, sizeof res.return_code));
    o.ghs = std::string(ghs.ghs, strnlen(ghs.ghs, sizeof ghs.ghs));
    o.stay_length = info.stay_length;
    if (!s.quiet) o.meaning = meaning_of(o.rc, o.return_code, {res.rum_errors, res.tree_codes, res.general_codes});
    free_ptr();
    return o;
}

// Groups one stay through libvq89, loaded at the first stay that needs it.
bool group_v89(const std::vector<Line>& stay, const Settings& s, std::unique_ptr<tools::Vq89Session>& lib,
               Totals& totals, Outcome& o) {
    if (lib == nullptr) {
        if (const auto problem = tools::table_set_problem(s.tables89)) {
            std::fprintf(stderr, "vq9demo: %s; check --tables89\n", problem->c_str());
            totals.library_fault = true;
        }
        lib = std::make_unique<tools::Vq89Session>(build_dir() / "lib/libvq89.so");
        if (!lib->error().empty()) {
            std::fprintf(stderr, "vq9demo: cannot load libvq89: %s\n", lib->error().c_str());
            totals.library_fault = true;
        }
    }
    if (totals.library_fault) return false;
    std::vector<std::string> texts;
    for (const Line& l : stay) texts.push_back(l.rum);
    const tools::Grouping89 g = lib->group(texts, s.tables89, s.variant);
    o.rc = g.rc;
    o.cmd = g.cmd;
    o.ghm = g.ghm;
    o.return_code = g.return_code;
    o.ghs = g.ghs;
    o.stay_length = g.stay_length;
    if (!s.quiet) o.meaning = meaning_of(g.rc, g.return_code, {g.rum_errors, g.tree_codes, g.general_codes});
    return true;
}

// Groups one stay through the engine of its version and prints its line.
void group_stay(const std::vector<Line>& stay, const Settings& s, std::unique_ptr<tools::Vq89Session>& lib89,
                Totals& totals) {
    const bool v89 = is_version89(stay.front().rum);
    Outcome o;
    if (v89) {
        if (!group_v89(stay, s, lib89, totals, o)) return;
        ++totals.version89;
    } else {
        o = group_v9(stay, s);
    }
    const int32_t rc = o.rc;
    if ((rc == 8 || rc == 9) && !totals.table_fault) {
        totals.table_fault = true;
        std::fprintf(stderr, "vq9demo: the tables in %s are missing, damaged or of another version "
                             "(return code %s); check %s\n", (v89 ? s.tables89 : s.tables).c_str(),
                     o.return_code.c_str(), v89 ? "--tables89" : "--tables");
    }
    ++totals.stays;
    totals.rums += static_cast<long>(stay.size());
    if (rc >= 1 && rc <= 59) ++totals.rejected;
    else if (rc >= 60) ++totals.warnings;
    std::string read;
    const std::string& g = stay.front().read_grouping;
    if (!g.empty()) {
        ++totals.read;
        // A 12-character prefix carries the GHM as a three-digit number, its
        // return code in two characters.
        const bool short_prefix = g.size() == 12;
        const bool same = short_prefix ? g.substr(4, 3) == ghm_number_text(o.ghm) : g.substr(4, 4) == o.ghm;
        totals.same_ghm += same;
        read = short_prefix ? "  read " + g.substr(2, 2) + " " + g.substr(4, 3) + " " + g.substr(7, 2)
                            : "  read " + g.substr(2, 6) + " " + g.substr(12, 3);
        read += same ? " (same GHM)" : " (other GHM)";
    }
    if (!s.quiet) {
        std::printf("RSS %s  %2zu RUM%s  GHM %.2s%.4s  return code %-3s  GHS %.4s  %3d days%s%s%s\n",
                    rss_number(stay.front().rum).c_str(), stay.size(), stay.size() == 1 ? " " : "s",
                    o.cmd.c_str(), o.ghm.c_str(), o.return_code.c_str(), o.ghs.c_str(),
                    static_cast<int>(o.stay_length),
                    stay.size() > VQ_MAX_RUMS ? "  (more than 25 RUMs: the first 25 grouped)" : "",
                    read.c_str(), o.meaning.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path build = build_dir();
    std::string rss_path;
    std::string tables = (build / "data/demo/tables").string();
    std::string tables89 = (build / "data/demo89/tables").string();
    int variant = 1;
    bool quiet = false;
    bool demo89 = false;
    CLI::App app{"", "vq9demo"};
    app.description(
        "Groups every stay of RSS_FILE (consecutive lines with the same RSS number)\n"
        "and prints one line per stay: RSS number, RUM count, GHM, return code, GHS,\n"
        "length of stay, and the grouping the file carried when its lines are of a\n"
        "grouped form (107 to 112); a return code other than 000 comes with its\n"
        "meaning. Stays of the format versions 007 and 008 go through libvq89 (whose\n"
        "return codes have two digits), the others through libvq9. Return codes from\n"
        "1 to 59 mean the stay was rejected (GHM 90Z00Z or 90Z03Z).");
    tools::follow_convention(app, kExitStatuses);
    CLI::Option* rss_option =
        app.add_option("RSS_FILE", rss_path,
                       "default: the demo RSS file of the build (data/demo/demo.rss, or\n"
                       "data/demo89/demo.rss with --demo89)")
            ->type_name("")
            ->check(tools::existing_file());
    app.add_flag("--demo89", demo89, "group the version-8.9 demo RSS file by default");
    app.add_option("-t,--tables", tables, "table directory, default: the demo tables of the build (data/demo/tables/)")
        ->type_name("DIR")
        ->check(tools::existing_folder());
    app.add_option("--tables89", tables89,
                   "table directory of libvq89, default: the version-8.9 demo tables of the\n"
                   "build (data/demo89/tables/)")
        ->type_name("DIR")
        ->check(tools::existing_folder());
    app.add_option("--variant", variant, "variant of the GHS step passed to grp (default 1)")
        ->type_name("N")
        ->check(tools::whole_number_between(-1000000, 1000000));
    app.add_flag("-q,--quiet", quiet, "print only the totals");
    if (const auto status = tools::parse(app, argc, argv)) return *status;
    const bool rss_given = rss_option->count() > 0;
    if (!rss_given) rss_path = (build / (demo89 ? "data/demo89/demo.rss" : "data/demo/demo.rss")).string();

    if (const auto problem = tools::table_set_problem(tables)) {
        std::fprintf(stderr, "vq9demo: %s; check --tables\n", problem->c_str());
        return 1;
    }
    // The engines append each table name to the directory as it is given.
    for (std::string* dir : {&tables, &tables89}) {
        if (dir->empty() || dir->back() != '/') *dir += '/';
        if (dir->size() >= VQ_TABLE_DIR_SIZE)
            return tools::wrong_use("vq9demo", "the table directory path is too long (511 characters at most)");
    }
    const Settings settings{tables, tables89, variant, quiet};

    std::ifstream file(rss_path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "vq9demo: cannot read %s: %s\n%s", rss_path.c_str(), std::strerror(errno),
                     rss_given ? "" : "Build the project first (the build makes the demo RSS file).\n");
        return 1;
    }

    Totals totals;
    std::unique_ptr<tools::Vq89Session> lib89;
    std::vector<Line> stay;
    std::string text;
    while (std::getline(file, text)) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        Line line = split_line(std::move(text));
        if (!stay.empty() && rss_number(line.rum) != rss_number(stay.front().rum)) {
            group_stay(stay, settings, lib89, totals);
            stay.clear();
        }
        stay.push_back(std::move(line));
    }
    if (!stay.empty()) group_stay(stay, settings, lib89, totals);
    if (file.bad()) {
        std::fprintf(stderr, "vq9demo: reading %s failed: %s\n", rss_path.c_str(), std::strerror(errno));
        return 1;
    }

    // A call without RUMs closes the table files (libvq89's when its session ends).
    grp_input done{};
    grp(done, nullptr, nullptr, nullptr);
    lib89.reset();

    std::printf("%ld stays (%ld RUMs): %ld grouped, %ld of them with a warning code, %ld rejected\n",
                totals.stays, totals.rums, totals.stays - totals.rejected, totals.warnings, totals.rejected);
    if (totals.version89 > 0)
        std::printf("%ld stays of the format versions 007 and 008 grouped through libvq89\n", totals.version89);
    if (totals.read > 0)
        std::printf("%ld stays carried a grouping: %ld with the same GHM, %ld with another\n", totals.read,
                    totals.same_ghm, totals.read - totals.same_ghm);
    return totals.table_fault || totals.library_fault ? 1 : 0;
}
