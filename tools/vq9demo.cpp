// vq9demo: groups the stays of an RSS file through libvq9 and prints, per
// stay, the GHM, the return code and the GHS. Without arguments it groups the
// demo RSS file with the demo tables, both made by the build.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/code_catalogue.h"
#include "engine/vq9.h"
#include "tools/command_line.h"
#include "tools/table_check.h"

namespace {

constexpr std::string_view kExitStatuses =
    "  0   every stay was grouped (stays in error included)\n"
    "  1   the RSS file cannot be read, or the tables are missing or damaged\n";

// The build directory, from where this program lies (build/bin/vq9demo).
std::filesystem::path build_dir() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path();
    return self.parent_path().parent_path();
}

// One line of the file, its RUM text (after a grouping prefix) and the prefix.
struct Line {
    std::string rum;
    std::string read_grouping;  // 15 characters, empty for ungrouped lines
};

Line split_line(std::string text) {
    const std::string_view form = text.size() >= 12 ? std::string_view(text).substr(9, 3) : "";
    if ((form == "111" || form == "112") && text.size() >= 15)
        return Line{text.substr(15), text.substr(0, 15)};
    return Line{std::move(text), ""};
}

std::string rss_number(const std::string& rum) { return rum.size() >= 19 ? rum.substr(12, 7) : rum; }

struct Totals {
    long stays = 0;
    long rums = 0;
    long rejected = 0;     // return code 1 to 59
    long warnings = 0;     // grouped with a code of 60 or more
    long read = 0;         // stays carrying an earlier grouping
    long same_ghm = 0;     // of which the GHM agrees
    bool table_fault = false;
};

// Groups one stay and prints its line.
void group_stay(const std::vector<Line>& stay, const std::string& tables, int variant, bool quiet,
                Totals& totals) {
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
    const int32_t rc = grp(in, &res, &ghs, &info);

    if ((rc == 8 || rc == 9) && !totals.table_fault) {
        totals.table_fault = true;
        std::fprintf(stderr, "vq9demo: the tables in %s are missing, damaged or of another version "
                             "(return code %03d); check --tables\n", tables.c_str(), static_cast<int>(rc));
    }
    ++totals.stays;
    totals.rums += static_cast<long>(stay.size());
    if (rc >= 1 && rc <= 59) ++totals.rejected;
    else if (rc >= 60) ++totals.warnings;
    std::string read;
    const std::string& g = stay.front().read_grouping;
    if (!g.empty()) {
        ++totals.read;
        const bool same = g.substr(4, 4) == std::string(res.ghm, strnlen(res.ghm, sizeof res.ghm));
        totals.same_ghm += same;
        read = "  read " + g.substr(2, 6) + " " + g.substr(12, 3) + (same ? " (same GHM)" : " (other GHM)");
    }
    if (!quiet) {
        // The meaning of a return code other than 0, from the list it came from.
        std::string meaning;
        if (rc > 0) {
            const vq9::CodeListsView lists{res.rum_errors, res.tree_codes, res.general_codes};
            const vq9::CodeKind kind = vq9::return_code_kind(rc, lists);
            meaning = "  [" + std::string(vq9::kind_name(kind)) + " " + std::string(res.return_code, 3) + ": " +
                      std::string(vq9::code_meaning(kind, rc)) + "]";
        }
        std::printf("RSS %s  %2zu RUM%s  GHM %.2s%.4s  return code %.3s  GHS %.4s  %3d days%s%s%s\n",
                    rss_number(stay.front().rum).c_str(), stay.size(), stay.size() == 1 ? " " : "s",
                    res.cmd, res.ghm, res.return_code, ghs.ghs, static_cast<int>(info.stay_length),
                    stay.size() > VQ_MAX_RUMS ? "  (more than 25 RUMs: the first 25 grouped)" : "",
                    read.c_str(), meaning.c_str());
    }
    free_ptr();
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path build = build_dir();
    std::string rss_path = (build / "data/demo/demo.rss").string();
    std::string tables = (build / "data/demo/tables").string();
    int variant = 1;
    bool quiet = false;
    CLI::App app{"", "vq9demo"};
    app.description(
        "Groups every stay of RSS_FILE (consecutive lines with the same RSS number)\n"
        "through libvq9 and prints one line per stay: RSS number, RUM count, GHM,\n"
        "return code, GHS, length of stay, and the grouping the file carried when its\n"
        "lines are of the grouped forms 111 and 112; a return code other than 000\n"
        "comes with its meaning. Return codes from 1 to 59 mean the stay was rejected\n"
        "(GHM 90Z00Z or 90Z03Z).");
    tools::follow_convention(app, kExitStatuses);
    CLI::Option* rss_option =
        app.add_option("RSS_FILE", rss_path, "default: the demo RSS file of the build (data/demo/demo.rss)")
            ->type_name("")
            ->check(tools::existing_file());
    app.add_option("-t,--tables", tables, "table directory, default: the demo tables of the build (data/demo/tables/)")
        ->type_name("DIR")
        ->check(tools::existing_folder());
    app.add_option("--variant", variant, "variant of the GHS step passed to grp (default 1)")
        ->type_name("N")
        ->check(tools::whole_number_between(-1000000, 1000000));
    app.add_flag("-q,--quiet", quiet, "print only the totals");
    if (const auto status = tools::parse(app, argc, argv)) return *status;
    const bool rss_given = rss_option->count() > 0;

    if (const auto problem = tools::table_set_problem(tables)) {
        std::fprintf(stderr, "vq9demo: %s; check --tables\n", problem->c_str());
        return 1;
    }
    // The engine appends each table name to the directory as it is given.
    if (tables.empty() || tables.back() != '/') tables += '/';
    if (tables.size() >= VQ_TABLE_DIR_SIZE)
        return tools::wrong_use("vq9demo", "the table directory path is too long (511 characters at most)");

    std::ifstream file(rss_path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "vq9demo: cannot read %s: %s\n%s", rss_path.c_str(), std::strerror(errno),
                     rss_given ? "" : "Build the project first (the build makes the demo RSS file).\n");
        return 1;
    }

    Totals totals;
    std::vector<Line> stay;
    std::string text;
    while (std::getline(file, text)) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        Line line = split_line(std::move(text));
        if (!stay.empty() && rss_number(line.rum) != rss_number(stay.front().rum)) {
            group_stay(stay, tables, variant, quiet, totals);
            stay.clear();
        }
        stay.push_back(std::move(line));
    }
    if (!stay.empty()) group_stay(stay, tables, variant, quiet, totals);
    if (file.bad()) {
        std::fprintf(stderr, "vq9demo: reading %s failed: %s\n", rss_path.c_str(), std::strerror(errno));
        return 1;
    }

    // A call without RUMs closes the table files.
    grp_input done{};
    grp(done, nullptr, nullptr, nullptr);

    std::printf("%ld stays (%ld RUMs): %ld grouped, %ld of them with a warning code, %ld rejected\n",
                totals.stays, totals.rums, totals.stays - totals.rejected, totals.warnings, totals.rejected);
    if (totals.read > 0)
        std::printf("%ld stays carried a grouping: %ld with the same GHM, %ld with another\n", totals.read,
                    totals.same_ghm, totals.read - totals.same_ghm);
    return totals.table_fault ? 1 : 0;
}
