// Tests of the file helpers: whole files read into memory, and the identity
// that tells whether a path still names the file that was read.
#include "common/files.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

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

// A named pipe put where a table file was: it is no file to read, and the
// open does not wait for a writer that never comes (a run would hang there,
// its termination signals held). The open runs in a child, so that a wait
// fails the test instead of hanging it.
TEST(FileInMemory, NamedPipeIsRefusedAtOnce) {
    TempDir dir;
    const std::string path = dir.file("diag10cr.tab").string();
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        common::FileInMemory f;
        _exit(f.open(path) ? 1 : 0);
    }
    int status = 0;
    pid_t ended = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the open waited for a writer";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a pipe was read as a file";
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
