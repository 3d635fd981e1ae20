// The exported entry of libkorvalquenta79.so, loaded as a host loads it:
// several runs in one process with the tables the engine keeps between them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/demo89_stays.h"
#include "tests/support/loaded_library.h"
#include "tests/support/temp_dir.h"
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

}  // namespace
