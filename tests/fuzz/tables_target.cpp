// grp of libvq9 with one of the five classification tables replaced by
// arbitrary bytes.
//
// Byte 0 of the input chooses the file (its low seven bits modulo 5, in the
// order ghsinfo, arbredec, actecara, ccamcara, diag10cr) and, with its high
// bit, whether the bytes are resealed: the header sum and the integrity
// trailer recomputed for the sections the descriptors give, so that damaged
// contents get past the integrity check and reach the look-ups. The rest of
// the input is the file. A set of demo stays is then grouped on the damaged
// set. Then the first stay is grouped on the demo set in its own directory,
// loaded again after the damaged one, and must give what it gave at the start:
// nothing of a damaged set (its look-up indexes among the rest) outlives it.
//
// The set lives in two scratch directories used in turn: grp closes every
// table of a directory when it is called with another one, so a file is
// never rewritten while the engine holds it, and ccamcara.tab, which the
// release call keeps open, is read again too.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/table_format.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/grouping.h"
#include "tests/fuzz/reseal.h"

namespace {

// The five files, in the order the engine loads them.
constexpr auto& kTables = vq9::kTableFiles;

// Every 40th stay of the demo file: both act code systems, stays of one and
// of several RUMs, and the demo file's faulty records.
constexpr std::size_t kStayStep = 40;

struct State {
    std::array<std::string, kTables.size()> demo;  // the demo bytes of each file
    std::vector<std::vector<std::string>> stays;
    std::array<std::string, 2> dirs;                // each ending with '/'
    std::string demo_dir;                           // the demo set, never written
    std::array<int, 2> replaced{-1, -1};            // file changed in each directory
    std::vector<fuzz::Outcome> reference;           // the stays on the demo set
    // The reference is grouped in directory 0, which the engine then holds:
    // the first input goes to directory 1.
    unsigned turn = 1;
};
State* g_state = nullptr;

// Each file, and each way of writing it, takes a function of its own, so that
// libFuzzer tells the inputs apart: every table that loads gives the engine the
// same coverage, and without these only one seed would be kept and mutated.
// The library code stays the only coverage that counts otherwise.
template <std::size_t File, bool Resealed>
[[gnu::noinline]] void mark_input() {
    static volatile std::size_t seen = 0;
    seen = seen + 1;
}
template <std::size_t File>
void mark_file(bool resealed) {
    if (resealed)
        mark_input<File, true>();
    else
        mark_input<File, false>();
}
void mark(std::size_t file, bool resealed) {
    switch (file) {
        case 0: mark_file<0>(resealed); break;
        case 1: mark_file<1>(resealed); break;
        case 2: mark_file<2>(resealed); break;
        case 3: mark_file<3>(resealed); break;
        default: mark_file<4>(resealed); break;
    }
}

void write_table(const std::string& dir, std::size_t file, std::string_view bytes) {
    fuzz::write_file(dir + std::string(kTables[file].name), bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static State state;
    g_state = &state;
    for (std::size_t f = 0; f < kTables.size(); ++f) {
        state.demo[f] = fuzz::read_file(fuzz::demo_tables_dir() / std::string(kTables[f].name));
        // The demo files are sealed already: resealing one must give it back.
        std::string again = state.demo[f];
        if (kTables[f].guarded) fuzz::reseal(again, kTables[f].sections);
        fuzz::expect(again == state.demo[f], "resealing a sealed demo table changes it");
    }
    const auto stays = fuzz::demo_stays();
    for (std::size_t i = 0; i < stays.size(); i += kStayStep) state.stays.push_back(stays[i]);
    for (std::size_t d = 0; d < state.dirs.size(); ++d) {
        const auto dir = fuzz::scratch_dir() / ("tables" + std::to_string(d));
        std::filesystem::create_directories(dir);
        state.dirs[d] = dir.string() + "/";
        for (std::size_t f = 0; f < kTables.size(); ++f) write_table(state.dirs[d], f, state.demo[f]);
    }
    state.demo_dir = fuzz::demo_tables_dir().string() + "/";
    for (const auto& stay : state.stays)
        state.reference.push_back(fuzz::group_and_check(
            stay, static_cast<int32_t>(stay.size()), state.dirs[0], 1));
    // Without a stay grouped cleanly on the demo set, every input would only
    // reach the table loaders' failures.
    const bool grouped = std::any_of(state.reference.begin(), state.reference.end(),
                                     [](const fuzz::Outcome& o) { return o.returned == 0; });
    fuzz::expect(grouped, "no demo stay groups on the demo tables");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    State& s = *g_state;
    const std::size_t file = (data[0] & 0x7f) % kTables.size();
    const bool reseal = (data[0] & 0x80) != 0;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (reseal && kTables[file].guarded) fuzz::reseal(bytes, kTables[file].sections);
    mark(file, reseal);

    const std::size_t d = s.turn++ % s.dirs.size();
    const std::string& dir = s.dirs[d];
    if (s.replaced[d] >= 0) write_table(dir, static_cast<std::size_t>(s.replaced[d]),
                                        s.demo[static_cast<std::size_t>(s.replaced[d])]);
    write_table(dir, file, bytes);
    s.replaced[d] = static_cast<int>(file);

    const bool unchanged = bytes == s.demo[file];
    for (std::size_t i = 0; i < s.stays.size(); ++i) {
        const auto& stay = s.stays[i];
        const fuzz::Outcome out =
            fuzz::group_and_check(stay, static_cast<int32_t>(stay.size()), dir, 1 + (i & 1));
        if (unchanged && (i & 1) == 0)
            fuzz::expect(fuzz::same_outcome(out, s.reference[i]),
                         "a stay groups differently on the demo set written again");
    }
    // The release call, as a host makes it at the end: tables closed, results untouched.
    grp_input release{};
    release.rum_count = 0;
    std::memcpy(release.table_dir, dir.c_str(), dir.size() + 1);
    grp_result res;
    ghs_result ghs;
    std::memset(&res, 0x5a, sizeof res);
    std::memset(&ghs, 0x5a, sizeof ghs);
    const grp_result res_before = res;
    const ghs_result ghs_before = ghs;
    fuzz::expect(grp(release, &res, &ghs, nullptr) == 0, "the release call does not return 0");
    fuzz::expect(std::memcmp(&res, &res_before, sizeof res) == 0 &&
                     std::memcmp(&ghs, &ghs_before, sizeof ghs) == 0,
                 "the release call writes into the results");
    const auto& stay = s.stays.front();
    const fuzz::Outcome again = fuzz::group_and_check(stay, static_cast<int32_t>(stay.size()), s.demo_dir, 1);
    fuzz::expect(fuzz::same_outcome(again, s.reference.front()),
                 "a stay groups differently on the demo set loaded after another set");
    return 0;
}
