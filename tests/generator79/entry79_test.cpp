// The exported entry of libkorvalquenta79.so, loaded as a host loads it:
// several runs in one process with the tables the engine keeps between them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/demo89_stays.h"
#include "tests/support/loaded_library.h"
#include "tests/support/record_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vq89_library.h"
#include "tools/tablekit/tablekit.h"

namespace {

namespace fs = std::filesystem;

using Entry79 = std::int32_t (*)(const char*, const char*, const char*, const char*, const char*, const char*);

// The entry of the library loaded once for the whole program.
Entry79 korval79_of_library() {
    static const testsupport::LoadedLibrary lib(std::string(VQ_BUILD_DIR) + "/lib/libkorvalquenta79.so",
                                                testsupport::LoadedLibrary::Unload::never);
    return lib.entry<Entry79>("korval79");
}

void write_set(const fs::path& dir, const tablekit::TableImages& set) {
    fs::create_directories(dir);
    for (const auto& [name, bytes] : set) {
        std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

// Runs with another table directory reopen every table, and ccamcara.tab's
// version is compared with the others' whenever the tables open: a set whose
// ccamcara.tab is of another version cannot be used, and the demo set still
// can in the next run.
TEST(Entry79, TablesAcrossRunsInOneProcess) {
    testsupport::TempDir dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());  // for transcod.err
    nlohmann::json source = testsupport::demo89_file("classification.json");
    const fs::path demo = dir.path() / "demo";
    write_set(demo, tablekit::build_images(source));
    source["versions"] = {{"ccamcara.tab", "88"}};
    const fs::path mixed = dir.path() / "mixed";
    write_set(mixed, tablekit::build_images(source));

    const std::string line = "89" "06C09W" " 110" "000" +
                             testsupport::demo89_rum_text({{"acts", nlohmann::json::array({nlohmann::json::array({"HHFA0160", "01"})})}});
    testsupport::write_file(dir.file("in.rss"), line + "\n");
    const auto run = [&](const fs::path& tables) {
        const std::string rss = dir.file("in.rss").string(), rsa = dir.file("out.rsa").string(),
                          seq = dir.file("out.seq").string(), log = dir.file("out.log").string(),
                          diff = dir.file("out.diff").string(), t = tables.string();
        return korval79_of_library()(rss.c_str(), rsa.c_str(), t.c_str(), seq.c_str(), log.c_str(), diff.c_str());
    };
    EXPECT_EQ(run(demo), 0);
    EXPECT_EQ(testsupport::read_lines(dir.file("out.rsa")).at(0).substr(39, 11), "8906C09W000");
    EXPECT_EQ(run(mixed), 2);
    EXPECT_NE(testsupport::read_file(dir.file("out.log")).find("Probleme d'ouverture des tables\n"), std::string::npos);
    EXPECT_EQ(run(demo), 0);
    EXPECT_EQ(testsupport::read_lines(dir.file("out.rsa")).at(0).substr(39, 11), "8906C09W000");
    fs::current_path(before);
}

// Tables under which the transcoding changes the grouping: the demo's, with
// the old code AAMP0010 of the correspondence known as a plain act and its
// new code AZMP0020 as an operating act of digestive surgery. An appendicitis
// with the old code is then a medical stay (06M13Z), with the new code an
// appendectomy (06C09W).
fs::path tables_where_transcoding_regroups(const fs::path& dir) {
    nlohmann::json source = testsupport::demo89_file("classification.json");
    source["ccam"].push_back({{"code", "AAMP0010"}, {"row", {{"16", 1}}}});
    source["ccam"].push_back({{"code", "AZMP0020"}, {"row", {{"0", 128}, {"1", 1}, {"16", 1}}}});
    write_set(dir, tablekit::build_images(source));
    return dir;
}

// The CMD and GHM that libvq89 gives one RUM text on the tables of `tables`.
std::string ghm_of(const std::string& text, const fs::path& tables) {
    testsupport::Vq89Library lib;
    grp_input in{};
    in.rum[0] = const_cast<char*>(text.c_str());
    std::snprintf(in.table_dir, sizeof in.table_dir, "%s/", tables.c_str());
    in.rum_count = 1;
    in.variant = 1;
    grp_result res{};
    ghs_result ghs{};
    stay_info info{};
    lib.grp(in, &res, &ghs, &info);
    return std::string(res.cmd) + res.ghm;
}

// The run groups the copy: a line with the old code, under either prefix of
// the CCAM forms, groups as the new code does, not as its input line.
TEST(Entry79, GroupsTheTranscodedCode) {
    testsupport::TempDir dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());  // for transcod.err
    const fs::path tables = tables_where_transcoding_regroups(dir.path() / "tables");
    const auto with_act = [](const char* code, const std::string& rss) {
        return testsupport::demo89_rum_text(
            {{"acts", nlohmann::json::array({nlohmann::json::array({code, "01"})})}}, rss);
    };
    ASSERT_EQ(ghm_of(with_act("AAMP0010", "0000001"), tables), "06M13Z");  // the input as it stands
    ASSERT_EQ(ghm_of(with_act("AZMP0020", "0000001"), tables), "06C09W");

    // Prefixes of 15 ("110") and 12 ("108") characters, read groupings those
    // of the input.
    testsupport::write_file(dir.file("in.rss"), "8906M13Z 110000" + with_act("AAMP0010", "0000001") + "\n" +
                                                    "8906M1300108" + with_act("AAMP0010", "0000002") + "\n");
    const std::string rss = dir.file("in.rss").string(), rsa = dir.file("out.rsa").string(),
                      seq = dir.file("out.seq").string(), log = dir.file("out.log").string(),
                      diff = dir.file("out.diff").string(), t = tables.string();
    EXPECT_EQ(korval79_of_library()(rss.c_str(), rsa.c_str(), t.c_str(), seq.c_str(), log.c_str(), diff.c_str()), 0)
        << testsupport::read_file(dir.file("out.log"));
    const std::vector<std::string> records = testsupport::read_lines(dir.file("out.rsa"));
    ASSERT_EQ(records.size(), 2u);
    for (const std::string& r : records) {
        EXPECT_EQ(testsupport::at(r, 42, 47), "06C09W");
        EXPECT_EQ(r.substr(123), "AZMP002001");  // the engine's act list holds the new code
    }
    // The 110 stay was read as 06M13Z: a GHM difference.
    EXPECT_NE(testsupport::read_file(dir.file("out.diff")).find("06M13Z00006C09W000"), std::string::npos);
    fs::current_path(before);
}

}  // namespace
