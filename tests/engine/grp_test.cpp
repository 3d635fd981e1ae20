// The grouping call through the exported libvq9, as a host calls it: the
// release call, the RUM count cap, the format and length checks, the table
// failures and the release of the per-stay storage.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/rum_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vq9_library.h"
#include "tools/tablekit/tablekit.h"

namespace {

using testsupport::Rum;
using testsupport::TempDir;
using testsupport::Vq9Library;

// A classification whose tree is a single leaf giving `ghm6`.
nlohmann::json one_leaf_source(const std::string& ghm6, const std::string& version = "11") {
    // The leaf carries the GHM in two numbers: p2 is the CMD and `child` stands for the other four
    // characters. "05C02Z" thus gives 5 and the number of "C02Z". The same GHM gets a GHS record,
    // so a grouped stay also finds its GHS.
    return nlohmann::json{
        {"version", version},
        {"ghs", {{{"ghm", ghm6}, {"ghs", 1234}, {"high", 15}, {"low", 1}}}},
        {"tree",
         {{{"op", 12}, {"p1", 0}, {"p2", std::stoi(ghm6.substr(0, 2))}, {"max", 0},
           {"child", tablekit::ghm_number_of(ghm6.substr(2))}}}},
        {"diagnoses", {{{"code", "K358"}, {"row", {{"5", 1}}}}}},
        {"ccam", {{{"code", "HLFA0160"}, {"row", {{"16", 1}}}}}},
        {"cdam", {{{"code", "K483"}, {"row", {{"16", 1}}}}}},
    };
}

// The texts and grp_input of a stay.
struct StayCall {
    // `in` holds pointers into these strings, so the object must live as long as the call uses it.
    // A copied StayCall would still point into the texts of the first one.
    std::vector<std::string> texts;
    grp_input in{};

    // A negative count means "as many as there are texts"; 0 is kept as given, because it asks for
    // a release.
    StayCall(const std::vector<std::string>& rums, const std::string& dir, int count = -1)
        : texts(rums) {
        // Pointers past VQ_MAX_RUMS are not stored, though rum_count may still announce more RUMs
        // than that.
        for (std::size_t i = 0; i < texts.size() && i < VQ_MAX_RUMS; ++i) in.rum[i] = texts[i].data();
        std::snprintf(in.table_dir, sizeof in.table_dir, "%s", dir.c_str());
        in.rum_count = count >= 0 ? count : static_cast<int32_t>(texts.size());
        in.variant = 1;
    }
};

struct Outputs {
    // Zeroed at the start, so a null list or a code 0 is also what a call leaves when it does not
    // write there.
    grp_result res{};
    ghs_result ghs{};
    stay_info info{};
    std::string ghm() const { return std::string(res.cmd) + res.ghm; }
};

// A chain of `n` RUMs of one stay whose dates and modes link up.
std::vector<std::string> chained_stay(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        Rum r;
        char date[24];  // room for any int the compiler sees
        std::snprintf(date, sizeof date, "%02d012024", i + 1);
        r.entry_date = date;
        std::snprintf(date, sizeof date, "%02d012024", i + 2);
        r.exit_date = date;
        r.entry_mode = i == 0 ? "8" : "6";
        r.provenance = i == 0 ? " " : "1";
        r.exit_mode = i == n - 1 ? "8" : "6";
        r.destination = i == n - 1 ? " " : "1";
        out.push_back(r.text());
    }
    return out;
}

class GrpTest : public testing::Test {
protected:
    void SetUp() override { tablekit::build_table_set(one_leaf_source("05C02Z"), dir_.path()); }
    void TearDown() override {
        StayCall release({}, dir_.prefix(), 0);
        lib_.grp(release.in, nullptr, nullptr, nullptr);
    }
    int32_t group(StayCall& call, Outputs& out) {
        *lib_.igs = 0;
        return lib_.grp(call.in, &out.res, &out.ghs, &out.info);
    }
    // The release call, then a set built from `source` renamed over the files
    // of the directory, as an installer does: the open map of ccamcara.tab
    // still holds the old file.
    void release_and_replace_set(const nlohmann::json& source) {
        StayCall release({}, dir_.prefix(), 0);
        lib_.grp(release.in, nullptr, nullptr, nullptr);
        TempDir fresh;
        tablekit::build_table_set(source, fresh.path());
        for (const auto& entry : std::filesystem::directory_iterator(fresh.path()))
            std::filesystem::rename(entry.path(), dir_.file(entry.path().filename().string()));
    }

    Vq9Library lib_;
    TempDir dir_;
};

TEST_F(GrpTest, ReleaseCallLeavesTheOutputsUntouched) {
    StayCall call({Rum{}.text()}, dir_.prefix(), 0);
    Outputs out;
    // The patterns are nonzero and differ between the two records, so even a write of zeros would
    // show in the comparison. A valid text is supplied too: the count of 0 alone makes this a
    // release.
    std::memset(&out.res, 0xAB, sizeof out.res);
    std::memset(&out.ghs, 0xCD, sizeof out.ghs);
    const Outputs before = out;
    EXPECT_EQ(group(call, out), 0);
    EXPECT_EQ(std::memcmp(&out.res, &before.res, sizeof out.res), 0);
    EXPECT_EQ(std::memcmp(&out.ghs, &before.ghs, sizeof out.ghs), 0);
}

TEST_F(GrpTest, MixedFormatVersionsFailOnTheSecondRum) {
    Rum cdam;
    cdam.version = "012";
    StayCall call({Rum{}.text(), cdam.text()}, dir_.prefix());
    Outputs out;
    EXPECT_EQ(group(call, out), 2);
    // The first number is the count of RUMs; then each RUM has its number of errors followed by
    // their codes. So 2 RUMs, 0 errors for the first, 1 error for the second, which is code 2, and
    // a zero after that.
    const int32_t want[] = {2, 0, 1, 2, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out.res.rum_errors[i], want[i]) << i;
    EXPECT_EQ(out.ghm(), "90Z00Z");
    EXPECT_STREQ(out.res.return_code, "002");
    EXPECT_STREQ(out.ghs.ghs, "9999");
    // The stay is refused before the diagnosis and act lists exist, so there is nothing to free
    // after this call.
    EXPECT_EQ(out.info.diag_list, nullptr);
    EXPECT_EQ(out.info.act_list, nullptr);
}

TEST_F(GrpTest, LengthThatDisagreesWithTheCounts) {
    struct Case {
        const char* name;
        std::string text;
    };
    const std::string good = Rum{}.text();
    Rum unknown;
    unknown.version = "013";
    const Case cases[] = {
        {"one character more", good + " "},
        {"one character less", good.substr(0, good.size() - 1)},
        {"unknown version", unknown.text()},
        {"empty text", ""},
    };
    // An unknown version and an empty text end in the same code 59 as a length off by one. The
    // errors read as 1 RUM, 1 error, code 59.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StayCall call({c.text}, dir_.prefix());
        Outputs out;
        EXPECT_EQ(group(call, out), 59);
        EXPECT_EQ(out.res.rum_errors[0], 1);
        EXPECT_EQ(out.res.rum_errors[1], 1);
        EXPECT_EQ(out.res.rum_errors[2], 59);
        EXPECT_EQ(out.ghm(), "90Z00Z");
        EXPECT_STREQ(out.res.return_code, "059");
    }
}

TEST_F(GrpTest, LgacteFollowsTheFormatVersion) {
    Rum cdam;
    cdam.version = "012";
    for (const auto& [text, want] : {std::pair{Rum{}.text(), 8}, std::pair{cdam.text(), 4}}) {
        StayCall call({text}, dir_.prefix());
        Outputs out;
        group(call, out);
        // Only the act code length matters here, so the return value of the call is not checked.
        // Version 012 gives 4 characters, as in K483, and the default version 8, as in HLFA0160.
        EXPECT_EQ(*lib_.lgacte, want);
        lib_.free_ptr();
    }
}

TEST_F(GrpTest, ThirtyRumsAreTwentyFive) {
    // Both calls use the same 30 texts, so the 25th RUM has the same inner exit mode in each. Any
    // error this causes must therefore be the same too, and the results can be compared byte for
    // byte. free_ptr between the calls releases the lists of the first.
    const std::vector<std::string> rums = chained_stay(30);
    StayCall thirty(rums, dir_.prefix(), 30);
    StayCall twenty_five(rums, dir_.prefix(), 25);
    Outputs a, b;
    const int32_t ra = group(thirty, a);
    lib_.free_ptr();
    const int32_t rb = group(twenty_five, b);
    lib_.free_ptr();
    EXPECT_EQ(ra, rb);
    EXPECT_EQ(a.res.rum_count, 25);
    EXPECT_EQ(a.res.rum_errors[0], 25);
    EXPECT_EQ(std::memcmp(&a.res, &b.res, sizeof a.res), 0);
}

TEST_F(GrpTest, PublishesTheInternalRecords) {
    StayCall call(chained_stay(2), dir_.prefix());
    Outputs out;
    group(call, out);
    // The records are read with explicit lengths and before free_ptr. Position 36 of the second
    // record holds its entry date, 2 January, which is where chained_stay starts the second RUM.
    EXPECT_EQ(std::string(lib_.rumin[0], 19), "1234567890110000001");
    EXPECT_EQ(std::string(lib_.rumin[1] + 36, 8), "02012024");
    lib_.free_ptr();
}

TEST_F(GrpTest, MissingTableThenReopened) {
    // Hiding the file makes the open fail with 9. Once it has its name back, the same loaded
    // library groups the stay, so a failed open is retried on the next call.
    std::filesystem::rename(dir_.file("diag10cr.tab"), dir_.file("diag10cr.bak"));
    StayCall call({Rum{}.text()}, dir_.prefix());
    Outputs out;
    EXPECT_EQ(group(call, out), 9);
    EXPECT_EQ(out.ghm(), "90Z03Z");
    EXPECT_STREQ(out.res.return_code, "009");
    EXPECT_EQ(out.res.general_codes[0], 9);
    EXPECT_STREQ(out.ghs.ghs, "9999");
    std::filesystem::rename(dir_.file("diag10cr.bak"), dir_.file("diag10cr.tab"));
    Outputs again;
    group(call, again);
    EXPECT_EQ(again.res.general_codes[0], 0);
    EXPECT_STREQ(again.res.classif_version, "11");
    lib_.free_ptr();
}

TEST_F(GrpTest, VersionMismatchOfEachComparedTable) {
    for (const char* file : {"actecara.tab", "diag10cr.tab", "ccamcara.tab"}) {
        SCOPED_TRACE(file);
        // Each compared table gets a directory of its own in which that one file says version 10
        // and the others 11, so a failure can only come from the file named in the trace.
        TempDir other;
        nlohmann::json src = one_leaf_source("05C02Z");
        src["versions"] = {{file, "10"}};
        tablekit::build_table_set(src, other.path());
        StayCall call({Rum{}.text()}, other.prefix());
        Outputs out;
        EXPECT_EQ(group(call, out), 9);
        EXPECT_EQ(out.ghm(), "90Z03Z");
        // Still 9 on the next call: a mismatch is never forgotten.
        Outputs again;
        EXPECT_EQ(group(call, again), 9);
        // Once the file is right, the stay is grouped.
        tablekit::build_table_set(one_leaf_source("05C02Z"), other.path());
        Outputs fixed;
        group(call, fixed);
        EXPECT_EQ(fixed.res.general_codes[0], 0);
        lib_.free_ptr();
    }
}

TEST_F(GrpTest, TableSetReplacedInPlaceByANewVersion) {
    StayCall call({Rum{}.text()}, dir_.prefix());
    Outputs before;
    group(call, before);
    lib_.free_ptr();
    EXPECT_STREQ(before.res.classif_version, "11");
    // The host releases the tables and the set is replaced by version 12:
    // ccamcara.tab, kept open, is read again instead of failing the stay.
    release_and_replace_set(one_leaf_source("05C02Z", "12"));
    Outputs after;
    group(call, after);
    lib_.free_ptr();
    EXPECT_EQ(after.res.general_codes[0], 0);
    EXPECT_STREQ(after.res.classif_version, "12");
}

TEST_F(GrpTest, ASetReplacedAfterTheReleaseCallIsWalkedAndLookedUpAnew) {
    // What the engine works out from the files at load (the tree's nodes,
    // each GHS key's answer) goes with them: after the release call a set
    // written over the old one gives its own leaf and GHS.
    StayCall call({Rum{}.text()}, dir_.prefix());
    Outputs before;
    group(call, before);
    lib_.free_ptr();
    ASSERT_EQ(before.ghm(), "05C02Z");
    ASSERT_STREQ(before.ghs.ghs, "1234");
    nlohmann::json other = one_leaf_source("06C04Z");
    other["ghs"][0]["ghs"] = 5678;
    release_and_replace_set(other);
    Outputs after;
    group(call, after);
    lib_.free_ptr();
    EXPECT_EQ(after.res.general_codes[0], 0);
    EXPECT_EQ(after.ghm(), "06C04Z");
    EXPECT_STREQ(after.ghs.ghs, "5678");
}

TEST_F(GrpTest, DamagedTableGivesEight) {
    auto images = tablekit::build_images(one_leaf_source("05C02Z"));
    auto& tree = images.at("arbredec.tab");
    const auto sections = tablekit::sections_of(tree);
    // Flips one bit in the content of the first section. The file keeps its size and its name, so
    // only a check of the content can notice. The result is 8, distinct from the 9 of a missing or
    // mismatched table.
    tree[sections.at(0).offset] ^= 0x01;
    testsupport::write_file(dir_.file("arbredec.tab"),
                            std::string(tree.begin(), tree.end()));
    StayCall call({Rum{}.text()}, dir_.prefix());
    Outputs out;
    EXPECT_EQ(group(call, out), 8);
    EXPECT_EQ(out.ghm(), "90Z03Z");
    EXPECT_STREQ(out.res.return_code, "008");
}

TEST_F(GrpTest, EachCallUsesTheTablesOfItsOwnDirectory) {
    TempDir other;
    tablekit::build_table_set(one_leaf_source("06C04Z"), other.path());
    StayCall here({Rum{}.text()}, dir_.prefix());
    StayCall there({Rum{}.text()}, other.prefix());
    // Two rounds alternate the directories without a release call in between, so the library must
    // switch tables by itself, including back to a directory it has used before.
    for (int round = 0; round < 2; ++round) {
        Outputs a, b;
        group(here, a);
        lib_.free_ptr();
        group(there, b);
        lib_.free_ptr();
        EXPECT_EQ(a.ghm(), "05C02Z");
        EXPECT_EQ(b.ghm(), "06C04Z");
    }
}

TEST_F(GrpTest, FreePtrReleasesTheListsAndIsIdempotent) {
    StayCall call({Rum{}.text()}, dir_.prefix());
    Outputs out;
    group(call, out);
    // Checks that there is a list to release, otherwise the null pointers after free_ptr would
    // prove nothing.
    EXPECT_NE(out.info.diag_list, nullptr);
    lib_.free_ptr();
    EXPECT_EQ(out.info.diag_list, nullptr);
    EXPECT_EQ(out.info.act_list, nullptr);
    lib_.free_ptr();  // nothing left: no double free under the sanitizers
    // The record given to the last call is forgotten once released: a later
    // free_ptr must not write into it.
    std::memset(&out.info, 0x5A, sizeof out.info);
    lib_.free_ptr();
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&out.info)[16], 0x5A);
}

TEST_F(GrpTest, FreePtrZeroesTheListsAndTheNextStayIsBuiltIntoTheirStorage) {
    Rum rum;
    rum.ccam_acts = {testsupport::CcamAct{}};
    StayCall call({rum.text()}, dir_.prefix());
    Outputs out;
    group(call, out);
    ASSERT_NE(out.info.diag_list, nullptr);
    ASSERT_NE(out.info.act_list, nullptr);
    const char* const diags = out.info.diag_list;
    const char* const acts = out.info.act_list;
    const std::string diag_text = diags;
    const std::string act_text = acts;
    ASSERT_GE(diag_text.size(), 12u);
    ASSERT_FALSE(act_text.empty());
    lib_.free_ptr();
    EXPECT_EQ(out.info.diag_list, nullptr);
    // The library keeps the lists' storage for the next stay, but nothing of
    // the stay that ended can be read there.
    EXPECT_EQ(std::string(diags, diag_text.size()), std::string(diag_text.size(), '\0'));
    EXPECT_EQ(std::string(acts, act_text.size()), std::string(act_text.size(), '\0'));
    // The same stay again: the same lists, in the same storage.
    Outputs again;
    group(call, again);
    EXPECT_EQ(again.info.diag_list, diags);
    EXPECT_EQ(again.info.act_list, acts);
    EXPECT_EQ(again.info.diag_list, diag_text);
    EXPECT_EQ(again.info.act_list, act_text);
    lib_.free_ptr();
}

// The unit entries of a stay reach as far as its RUMs: those a longer stay
// before it filled are zero again, after a stay with a GHS, after a failed
// call and after the release call alike.
TEST_F(GrpTest, UnitEntriesOfAStayEndAtItsRums) {
    StayCall three(chained_stay(3), dir_.prefix());
    StayCall one({Rum{}.text()}, dir_.prefix());
    Rum other_version;
    other_version.version = "012";
    StayCall mixed({Rum{}.text(), other_version.text()}, dir_.prefix());
    StayCall release({}, dir_.prefix(), 0);
    // Groups `call` and returns how many unit entries from the first are not
    // all zeros, checking that every entry after them is.
    const auto units_after = [&](StayCall& call, const char* name) {
        SCOPED_TRACE(name);
        Outputs out;
        group(call, out);
        lib_.free_ptr();
        const auto zero = [](const ghs_unit& u) {
            ghs_unit none{};
            return std::memcmp(&u, &none, sizeof u) == 0;
        };
        int used = 0;
        while (used < VQ_MAX_RUMS && !zero(out.ghs.units[used])) ++used;
        for (int i = used; i < VQ_MAX_RUMS; ++i) EXPECT_TRUE(zero(out.ghs.units[i])) << i;
        return used;
    };
    EXPECT_EQ(units_after(three, "three RUMs"), 3);
    EXPECT_EQ(units_after(one, "one RUM after three"), 1);
    EXPECT_EQ(units_after(three, "three RUMs again"), 3);
    EXPECT_EQ(units_after(mixed, "a failed stay after three"), 0);
    EXPECT_EQ(units_after(one, "one RUM after a failed stay"), 1);
    EXPECT_EQ(units_after(three, "three RUMs before the release call"), 3);
    lib_.grp(release.in, nullptr, nullptr, nullptr);
    EXPECT_EQ(units_after(one, "one RUM after the release call"), 1);
}

// True when this process maps a file of `dir`, or has one open.
bool holds_a_file_of(const std::filesystem::path& dir) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(dir.string()) != std::string::npos) return true;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), ec);
        if (!ec && target.string().find(dir.string()) != std::string::npos) return true;
    }
    return false;
}

TEST(GrpUnload, UnloadingTheLibraryClosesEveryTable) {
    TempDir dir;
    tablekit::build_table_set(one_leaf_source("05C02Z"), dir.path());
    {
        Vq9Library lib;
        StayCall call({Rum{}.text()}, dir.prefix());
        Outputs out;
        lib.grp(call.in, &out.res, &out.ghs, &out.info);
        lib.free_ptr();
        ASSERT_EQ(out.res.general_codes[0], 0);
        // The tables are held in memory: no file stays mapped or open.
        EXPECT_FALSE(holds_a_file_of(dir.path()));
        // The release call keeps ccamcara.tab loaded, as the tables expect: a
        // stay after it groups with the file gone.
        StayCall release({}, dir.prefix(), 0);
        lib.grp(release.in, nullptr, nullptr, nullptr);
        std::filesystem::remove(dir.path() / "ccamcara.tab");
        Outputs again;
        lib.grp(call.in, &again.res, &again.ghs, &again.info);
        lib.free_ptr();
        EXPECT_EQ(again.res.general_codes[0], 0);
        EXPECT_EQ(again.ghm(), "05C02Z");
    }
    // Unloaded, the library forgot its tables: loaded again, it misses the file.
    Vq9Library lib;
    StayCall call({Rum{}.text()}, dir.prefix());
    Outputs out;
    lib.grp(call.in, &out.res, &out.ghs, &out.info);
    lib.free_ptr();
    EXPECT_EQ(out.res.general_codes[0], 9);
    EXPECT_FALSE(holds_a_file_of(dir.path()));
}

TEST_F(GrpTest, LongTableDirectory) {
    // A directory path far beyond 99 characters, within the 512 of table_dir.
    std::filesystem::path deep = dir_.path();
    while (deep.string().size() < 400) deep /= "a-rather-long-directory-name";
    // Each added name takes 29 characters with its separator, so the path ends between 400 and 428
    // characters and still fits in table_dir with the final slash.
    std::filesystem::create_directories(deep);
    tablekit::build_table_set(one_leaf_source("07C03Z"), deep);
    // The directory is given with its trailing slash, as a prefix for the file names. The tree
    // here gives 07C03Z, unlike the 05C02Z of the fixture, so the result shows which tables were
    // read.
    StayCall call({Rum{}.text()}, deep.string() + "/");
    Outputs out;
    group(call, out);
    EXPECT_EQ(out.res.general_codes[0], 0);
    EXPECT_EQ(out.ghm(), "07C03Z");
    lib_.free_ptr();
}

}  // namespace
