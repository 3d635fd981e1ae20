// Tests of the file helpers: whole files read into memory, and the identity
// that tells whether a path still names the file that was read.
#include "common/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;
using testsupport::write_file;

std::string text_of(const common::FileInMemory& f) {
    return std::string(reinterpret_cast<const char*>(f.bytes().data()), f.size());
}

TEST(FileInMemory, ReadsTheWholeFileAndKeepsItWhateverHappensToIt) {
    TempDir dir;
    const std::string path = dir.file("t.tab").string();
    const std::string big(100'000, 'x');
    write_file(path, big + "end");
    common::FileInMemory f;
    ASSERT_TRUE(f.open(path));
    EXPECT_TRUE(f.is_open());
    EXPECT_EQ(text_of(f), big + "end");
    std::filesystem::resize_file(path, 0);
    EXPECT_EQ(text_of(f), big + "end") << "a copy, not a map of the file";
    std::filesystem::remove(path);
    EXPECT_EQ(text_of(f), big + "end");
    f.close();
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(f.size(), 0u);
}

TEST(FileInMemory, EmptyFileOpensAndWhatIsNoFileDoesNot) {
    TempDir dir;
    write_file(dir.file("empty"), "");
    common::FileInMemory f;
    EXPECT_TRUE(f.open(dir.file("empty").string()));
    EXPECT_EQ(f.size(), 0u);
    EXPECT_FALSE(f.open(dir.file("absent").string()));
    EXPECT_FALSE(f.is_open());
    EXPECT_FALSE(f.open(dir.path().string())) << "a directory";
    EXPECT_FALSE(f.open(""));
}

TEST(FileIdentity, TellsTheFileReadFromAnotherOrARewrittenOne) {
    TempDir dir;
    const std::string path = dir.file("t.tab").string();
    write_file(path, "first");
    common::FileInMemory f;
    ASSERT_TRUE(f.open(path));
    EXPECT_EQ(common::identity_on_disk(path), f.identity());
    EXPECT_EQ(f.identity().size, 5u);

    write_file(path, "first, longer");  // rewritten in place: another size
    EXPECT_NE(common::identity_on_disk(path), f.identity());

    ASSERT_TRUE(f.open(path));
    write_file(dir.file("new"), "other");  // same size, another file renamed over it
    std::filesystem::rename(dir.file("new"), path);
    EXPECT_NE(common::identity_on_disk(path), f.identity());

    ASSERT_TRUE(f.open(path));
    const auto later = std::filesystem::last_write_time(path) + std::chrono::seconds(2);
    std::filesystem::last_write_time(path, later);  // only the modification time
    EXPECT_NE(common::identity_on_disk(path), f.identity());

    std::filesystem::remove(path);
    EXPECT_FALSE(common::identity_on_disk(path));
}

}  // namespace
