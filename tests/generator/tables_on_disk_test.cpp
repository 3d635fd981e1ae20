// Runs of the stay-summary generator while its table set changes on disk.
// The engine keeps the tables it loaded from one run to the next, in memory
// of its own: a run checks at its start that they are still the files on
// disk and loads the set again when one differs, and nothing done to the
// files during a run reaches the stays it groups.
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "generator/korval.h"
#include "tests/support/loaded_library.h"
#include "tests/support/rum_builder.h"
#include "tests/support/temp_dir.h"
#include "tools/tablekit/tablekit.h"

namespace {

namespace fs = std::filesystem;
using Images = tablekit::TableImages;
using testsupport::read_lines;
using testsupport::Rum;
using testsupport::TempDir;
using testsupport::write_file;

// The current configuration's entry, from the library loaded once for the
// whole program and never unloaded, like a host that keeps it.
korval_entry korval_of_library() {
    static const testsupport::LoadedLibrary lib(std::string(VQ_BUILD_DIR) + "/lib/libkorvalquenta.so",
                                                testsupport::LoadedLibrary::Unload::never);
    return lib.entry<korval_entry>("korval");
}

// Two versions of a one-leaf classification: version 11 groups every stay
// into 05C02Z, version 12 into 05K02Z, and their codegeog.tab give the
// postal code 75012 other geographic codes. ghsinfo.tab, whose version is not
// compared with the tree table's, is the same file in both; every other file
// has another size in each, so that a rewrite shows whatever the file clock.
nlohmann::json classification(bool newer) {
    nlohmann::json source = {
        {"version", newer ? "12" : "11"},
        {"versions", {{"ghsinfo.tab", "11"}}},
        {"ghs",
         {{{"ghm", "05C02Z"}, {"ghs", 1234}, {"high", 15}, {"low", 1}},
          {{"ghm", "05K02Z"}, {"ghs", 4321}, {"high", 15}, {"low", 1}}}},
        {"tree",
         {{{"op", 12}, {"p1", 0}, {"p2", 5}, {"max", 0}, {"child", tablekit::ghm_number_of(newer ? "K02Z" : "C02Z")}}}},
        {"diagnoses", {{{"code", "K358"}, {"row", {{"5", 1}}}}}},
        {"ccam", {{{"code", "HLFA0160"}, {"row", {{"16", 1}}}}}},
        {"cdam", {{{"code", "K483"}, {"row", {{"16", 1}}}}}},
        {"geography", {{{"postal", "75012"}, {"code", newer ? "75C13" : "75C12"}}}},
    };
    if (newer) {
        source["tree"].push_back({{"op", 12}, {"p1", 0}, {"p2", 6}, {"max", 0}, {"child", 28}});
        source["diagnoses"].push_back({{"code", "K359"}, {"row", {{"5", 1}}}});
        source["ccam"].push_back({{"code", "HLFA0170"}, {"row", {{"16", 1}}}});
        source["cdam"].push_back({{"code", "K500"}, {"row", {{"16", 1}}}});
        source["geography"].push_back({{"postal", "13001"}, {"code", "13055"}});
    }
    return source;
}

// What an RSA record shows of the tables: classification version (40-41),
// CMD, GHM and return code (42-50), geographic code (75-79), GHS (89-92).
struct Grouping {
    std::string version, grouping, geo, ghs;
    bool operator==(const Grouping&) const = default;
};
Grouping grouping_of(const std::string& record) {
    const auto at = [&record](std::size_t pos, std::size_t len) {
        return pos - 1 < record.size() ? record.substr(pos - 1, len) : std::string();
    };
    return Grouping{at(40, 2), at(42, 9), at(75, 5), at(89, 4)};
}
const Grouping kOlder{"11", "05C02Z000", "75C12", "1234"};
const Grouping kNewer{"12", "05K02Z000", "75C13", "4321"};

void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The ways a set on disk is replaced: each file copied over the old one
// (truncated, then written: the same file), or written beside it and renamed
// over it (another file).
enum class Replace { in_place, by_rename };
void replace_set(const fs::path& dir, const Images& set, Replace how) {
    for (const auto& [name, bytes] : set) {
        if (how == Replace::in_place) {
            write_bytes(dir / name, bytes);
        } else {
            write_bytes(dir / (name + ".new"), bytes);
            fs::rename(dir / (name + ".new"), dir / name);
        }
    }
}

class TablesOnDisk : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tables());
        replace_set(tables(), older_, Replace::in_place);
    }
    fs::path tables() const { return dir_.path() / "tables"; }
    fs::path file(const std::string& name) const { return dir_.path() / name; }

    // Writes an input of `stays` one-RUM stays.
    void write_input(int stays) const {
        std::string text;
        for (int i = 1; i <= stays; ++i) {
            Rum r;
            char rss[16];
            std::snprintf(rss, sizeof rss, "%07d", i);
            r.rss = rss;
            text += r.text() + "\n";
        }
        write_file(file("in.rss"), text);
    }
    // One run on in.rss with outputs named after `name`.
    std::int32_t run(const std::string& name) const {
        const std::string rss = file("in.rss").string();
        const std::string rsa = file(name + ".rsa").string();
        const std::string dir = tables().string() + "/";
        const std::string seq = file(name + ".seq").string();
        const std::string log = file(name + ".log").string();
        const std::string diff = file(name + ".diff").string();
        return korval_of_library()(rss.c_str(), rsa.c_str(), dir.c_str(), "", seq.c_str(), log.c_str(),
                                   diff.c_str());
    }
    // The groupings of the RSA records of a run, with how many records each.
    std::map<std::tuple<std::string, std::string, std::string, std::string>, int> groupings(const std::string& name) const {
        std::map<std::tuple<std::string, std::string, std::string, std::string>, int> out;
        for (const std::string& record : read_lines(file(name + ".rsa"))) {
            const Grouping g = grouping_of(record);
            ++out[{g.version, g.grouping, g.geo, g.ghs}];
        }
        return out;
    }
    std::map<std::tuple<std::string, std::string, std::string, std::string>, int> only(const Grouping& g, int records) const {
        return {{{g.version, g.grouping, g.geo, g.ghs}, records}};
    }

    TempDir dir_;
    const Images older_ = tablekit::build_images(classification(false));
    const Images newer_ = tablekit::build_images(classification(true));
};

TEST_F(TablesOnDisk, NextRunUsesTheSetOnDisk) {
    write_input(3);
    for (const Replace how : {Replace::in_place, Replace::by_rename}) {
        SCOPED_TRACE(how == Replace::in_place ? "copied over" : "renamed over");
        replace_set(tables(), older_, how);
        ASSERT_EQ(run("first"), KORVAL_DONE);
        EXPECT_EQ(groupings("first"), only(kOlder, 3));
        replace_set(tables(), newer_, how);
        ASSERT_EQ(run("second"), KORVAL_DONE);
        EXPECT_EQ(groupings("second"), only(kNewer, 3)) << "the run kept the tables of the run before";
    }
}

// A file changed into one that cannot be loaded is loaded again all the
// same: every stay of the run fails on it (the damaged-table code 8, GHM
// 90Z03Z) rather than group with the set it replaced.
TEST_F(TablesOnDisk, NextRunFailsOnATruncatedFile) {
    write_input(3);
    ASSERT_EQ(run("first"), KORVAL_DONE);
    fs::resize_file(tables() / "diag10cr.tab", 100);
    EXPECT_EQ(run("second"), KORVAL_REJECTED);
    const auto second = groupings("second");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(std::get<1>(second.begin()->first), "90Z03Z008");
    EXPECT_EQ(second.begin()->second, 3);
    replace_set(tables(), newer_, Replace::by_rename);
    ASSERT_EQ(run("third"), KORVAL_DONE);
    EXPECT_EQ(groupings("third"), only(kNewer, 3));
}

// A file that is gone keeps the set in use, even beside another one that
// changed (loading again would only fail on the missing file). ccamcara.tab
// is not among the files a run looks for before it starts.
TEST_F(TablesOnDisk, DeletedFileKeepsTheSetInUse) {
    write_input(3);
    ASSERT_EQ(run("first"), KORVAL_DONE);
    fs::remove(tables() / "ccamcara.tab");
    ASSERT_EQ(run("second"), KORVAL_DONE);
    EXPECT_EQ(groupings("second"), only(kOlder, 3));
    write_bytes(tables() / "arbredec.tab.new", newer_.at("arbredec.tab"));
    fs::rename(tables() / "arbredec.tab.new", tables() / "arbredec.tab");
    ASSERT_EQ(run("third"), KORVAL_DONE);
    EXPECT_EQ(groupings("third"), only(kOlder, 3));
}

// A run in a child process while this one replaces the set again and again,
// by copies over the files, renames and truncations, from the moment its first
// stay was grouped: the child neither crashes nor groups any stay with other
// files than those of its first stay. Its next run, once the files hold
// still, groups with the set then on disk.
TEST_F(TablesOnDisk, RunWhileTheSetIsReplacedKeepsTheSetItLoaded) {
    constexpr int kStays = 40000;
    write_input(kStays);
    int done[2];
    int go[2];
    ASSERT_EQ(pipe(done), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(done[0]);
        close(go[1]);
        const std::int32_t first = run("first");
        char byte = 1;
        if (write(done[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(100);
        const std::int32_t second = run("second");
        _exit(first * 10 + second);
    }
    // With the child's ends closed here, a child that dies ends the waits.
    close(done[1]);
    close(go[0]);

    // Once the first stay's record is there, the child holds its tables.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code ec;
    while (fs::file_size(file("first.rsa"), ec) == 0 || ec) {
        pollfd finished{done[0], POLLIN, 0};
        if (poll(&finished, 1, 1) == 1) break;
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the child's run never started";
    }
    int rounds_during_run = 0;
    for (unsigned round = 0;; ++round) {
        pollfd finished{done[0], POLLIN, 0};
        if (poll(&finished, 1, 0) == 1) break;
        const Images& set = round % 2 == 0 ? newer_ : older_;
        switch (round % 3) {
            case 0: replace_set(tables(), set, Replace::in_place); break;
            case 1: replace_set(tables(), set, Replace::by_rename); break;
            default:
                for (const auto& entry : set) fs::resize_file(tables() / entry.first, round % 2 == 0 ? 0 : 60);
        }
        ++rounds_during_run;
    }
    replace_set(tables(), newer_, Replace::by_rename);
    char byte = 1;
    // Fails when the child is gone; the pipe's signal would end this program.
    const auto before = std::signal(SIGPIPE, SIG_IGN);
    const bool told = write(go[1], &byte, 1) == 1;
    std::signal(SIGPIPE, before);
    close(done[0]);
    close(go[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the run died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    ASSERT_TRUE(told);
    EXPECT_EQ(WEXITSTATUS(status), KORVAL_DONE * 10 + KORVAL_DONE);
    EXPECT_GT(rounds_during_run, 0) << "the run ended before the set was replaced";
    EXPECT_EQ(groupings("first"), only(kOlder, kStays));
    EXPECT_EQ(groupings("second"), only(kNewer, kStays));
}

}  // namespace

namespace {

// A named pipe put in a table file's place ends the run at once with the
// table failure, rather than holding it in an open that waits for a writer
// (with termination signals held, only SIGKILL would end it). The run goes
// on in a child process, so that a run that waits fails the test instead of
// hanging it.
TEST_F(TablesOnDisk, NamedPipeInPlaceOfATableEndsTheRunAtOnce) {
    write_input(3);
    fs::remove(tables() / "diag10cr.tab");
    ASSERT_EQ(mkfifo((tables() / "diag10cr.tab").c_str(), 0600), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(run("pipe"));
    int status = 0;
    pid_t ended = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        poll(nullptr, 0, 20);
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the run waited on the named pipe";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), KORVAL_FILE_ERROR);
}

}  // namespace
