// korvalp on several threads: every worker past the first groups on private
// copies of both engine libraries, and the six outputs and the result are
// those of the run on one thread, whatever the number of threads, failures
// included; every copy is unloaded after the run.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "private/run.h"
#include "tests/support/temp_dir.h"
#include "tools/rssgen/rssgen.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

const fs::path kBuild = VQ_BUILD_DIR;
const fs::path kFakes = VQ_FAKE_ENGINES_DIR;
const std::string kHeader = "750100042123  010120243112202400";
constexpr std::size_t kJobs[] = {1, 2, 7};

// What a run left, the minute of its date lines masked: two runs may fall
// on each side of a minute.
struct Outcome {
    int result = -1;
    std::vector<std::string> files;  // RSA, keys, log, errors, history, differences
    bool one_thread = false;         // the run said it grouped on one thread
    std::string reason;
};

std::string masked(const std::string& text) {
    static const std::regex kDateTime("[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}");
    return std::regex_replace(text, kDateTime, "DD/MM/YYYY HH:MM");
}

// One run folder: the table folder, the input, the outputs.
class RunFolder {
public:
    explicit RunFolder(const fs::path& tables9 = kBuild / "data/demo/tables",
                       const fs::path& tables89 = kBuild / "data/demo89/tables") {
        fs::create_directories(dir_.file("tables"));
        fs::create_directory_symlink(tables9, dir_.file("tables/vq99"));
        fs::create_directory_symlink(tables89, dir_.file("tables/vq89"));
    }
    fs::path file(const std::string& name) const { return dir_.file(name); }

    korvalp::Paths paths;
    void reset_paths() {
        const auto p = [this](const char* n) { return dir_.file(n).string(); };
        paths = korvalp::Paths{.rss = p("in.rss"),
                               .rsa = p("out.rsa"),
                               .tables = p("tables"),
                               .keys = p("out.keys"),
                               .log = p("out.log"),
                               .errors = p("out.err"),
                               .history = p("out.hist"),
                               .differences = p("out.diff")};
    }

    Outcome run(std::size_t jobs, const fs::path& engines) const {
        Outcome o;
        korvalp::Settings settings;
        settings.engine_folder = engines.string();
        settings.jobs = jobs;
        settings.single_worker = [&o](const std::string& reason) {
            o.one_thread = true;
            o.reason = reason;
        };
        o.result = korvalp::run_korvalp(paths, settings);
        for (const std::string* p : {&paths.rsa, &paths.keys, &paths.log, &paths.errors, &paths.history,
                                     &paths.differences})
            o.files.push_back(fs::is_regular_file(*p) ? masked(read_file(*p)) : std::string());
        return o;
    }

private:
    TempDir dir_;
};

// The file descriptors open in this process.
std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Whether a copy of an engine is still mapped.
bool copy_mapped() { return read_file("/proc/self/maps").find("memfd:libvq") != std::string::npos; }

// Runs the folder at every number of threads: the outputs and the result of
// each are those of one thread, every copy unloaded afterwards. Gives the
// outcome of the run on one thread.
Outcome same_at_every_jobs(const RunFolder& folder, const fs::path& engines) {
    const std::size_t descriptors = open_descriptors();
    const Outcome one = folder.run(1, engines);
    for (const std::size_t jobs : kJobs) {
        const Outcome o = folder.run(jobs, engines);
        EXPECT_FALSE(o.one_thread) << "jobs " << jobs << ": " << o.reason;
        EXPECT_EQ(o.result, one.result) << "jobs " << jobs;
        for (std::size_t f = 0; f < one.files.size(); ++f) EXPECT_EQ(o.files[f], one.files[f]) << "jobs " << jobs << ", output " << f;
        EXPECT_FALSE(copy_mapped()) << "jobs " << jobs;
        EXPECT_EQ(open_descriptors(), descriptors) << "jobs " << jobs;
    }
    return one;
}

// A file of the demo's stays of both versions in the four grouped forms,
// some records faulty, some stays long.
std::string demo_file(std::uint64_t rums, std::uint64_t seed, int max_rums = 6) {
    rssgen::Options o;
    o.seed = seed;
    o.rum_count = rums;
    o.faulty_share = 0.05;
    o.max_rums = max_rums;
    o.forms = {rssgen::Form::ccam_grouped, rssgen::Form::cdam_grouped, rssgen::Form::cdam89_grouped,
               rssgen::Form::ccam89_grouped};
    o.header = kHeader;
    std::ostringstream out;
    rssgen::write_rss(o, out);
    return out.str();
}

TEST(KorvalpParallel, DemoFilesGiveTheOutputsOfOneThread) {
    // Far more stays than a window holds, so that slots are reused.
    for (const std::uint64_t seed : {3u, 11u}) {
        RunFolder folder;
        folder.reset_paths();
        write_file(folder.paths.rss, demo_file(6000, seed));
        const Outcome one = same_at_every_jobs(folder, kBuild / "lib");
        EXPECT_EQ(one.result, 7);  // the faulty records
        EXPECT_GT(std::count(one.files[0].begin(), one.files[0].end(), '\n'), 2000);
        EXPECT_NE(one.files[2].find("Rapport d'ex\xE9" "cution"), std::string::npos);
    }
}

TEST(KorvalpParallel, StaysOfMoreThanTwentyFiveRums) {
    RunFolder folder;
    folder.reset_paths();
    write_file(folder.paths.rss, demo_file(4000, 5, 25));
    std::string text = read_file(folder.paths.rss);
    // A stay of 26 records of one RSS number in the middle of the file.
    const std::size_t middle = text.find('\n', text.size() / 2) + 1;
    const std::size_t end = text.find('\n', middle);
    const std::string line = text.substr(middle, end - middle);
    std::string stay;
    for (int i = 0; i < 26; ++i) stay += line + "\n";
    text.insert(middle, stay);
    write_file(folder.paths.rss, text);
    const Outcome one = same_at_every_jobs(folder, kBuild / "lib");
    EXPECT_NE(one.files[2].find("Nb de RUMs sup\xE9rieur \xE0 25"), std::string::npos);
}

TEST(KorvalpParallel, HostileBytesGiveTheOutputsOfOneThread) {
    std::string bytes = demo_file(300, 9);
    const std::string good = bytes.substr(bytes.find('\n') + 1, bytes.find('\n', bytes.find('\n') + 1) - bytes.find('\n') - 1);
    std::uint32_t seed = 4242;
    for (int i = 0; i < 3000; ++i) {
        std::string line = good;
        line.replace(24, 7, std::to_string(1000000 + i / 3));  // three records a stay
        for (int k = 0; k < 5; ++k) {
            seed = seed * 1103515245u + 12345u;
            line[(seed >> 8) % line.size()] = static_cast<char>(seed >> 24);
        }
        seed = seed * 1103515245u + 12345u;
        if (seed % 50 == 0) line.resize((seed >> 8) % line.size());
        bytes += line + (seed % 7 == 0 ? "\r\n" : "\n");
    }
    bytes += std::string(70000, '1') + "\n" + good.substr(0, 50);  // a long line, a last one without its end
    for (const fs::path& engines : {kBuild / "lib", kFakes / "v9"}) {
        RunFolder folder;
        folder.reset_paths();
        write_file(folder.paths.rss, bytes);
        fs::path both = engines;
        TempDir fakes;
        if (engines == kFakes / "v9") {
            fs::copy_file(kFakes / "v9/libvq9.so", fakes.file("libvq9.so"));
            fs::copy_file(kFakes / "v89/libvq89.so", fakes.file("libvq89.so"));
            both = fakes.path();
        }
        const Outcome one = same_at_every_jobs(folder, both);
        EXPECT_EQ(one.result, 7);
    }
}

// Failures that stays give in the middle of a run (codes of the engine,
// tables it cannot open) end it at the same stay with the same messages at
// every number of threads.
TEST(KorvalpParallel, FailuresEndTheRunAsOnOneThread) {
    const std::string text = demo_file(3000, 21);
    struct Case {
        const char* name;
        std::function<void(RunFolder&)> change;
        const char* engine_rc;  // the fake engines' return code, or none: the real engines
        int result;
    };
    TempDir partial89;  // version-8.9 tables without their GHS file: code 9 at the first 8.9 stay
    for (const auto& e : fs::directory_iterator(kBuild / "data/demo89/tables"))
        if (e.path().filename() != "ghsinfo.tab") fs::copy_file(e.path(), partial89.file(e.path().filename().string()));
    const std::vector<Case> cases = {
        {"every stay refused by its format", [](RunFolder&) {}, "59", 7},
        {"tables that cannot be opened", [](RunFolder&) {}, "9", 2},
        {"every stay in error", [](RunFolder&) {}, "2", 7},
    };
    TempDir fakes;
    fs::copy_file(kFakes / "v9/libvq9.so", fakes.file("libvq9.so"));
    fs::copy_file(kFakes / "v89/libvq89.so", fakes.file("libvq89.so"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder folder;
        folder.reset_paths();
        write_file(folder.paths.rss, text);
        c.change(folder);
        if (c.engine_rc != nullptr) setenv("FAKE_ENGINE_RC", c.engine_rc, 1);
        const Outcome one = same_at_every_jobs(folder, c.engine_rc != nullptr ? fakes.path() : kBuild / "lib");
        unsetenv("FAKE_ENGINE_RC");
        EXPECT_EQ(one.result, c.result);
    }
    {
        SCOPED_TRACE("version-8.9 tables without ghsinfo.tab");
        RunFolder folder(kBuild / "data/demo/tables", partial89.path());
        folder.reset_paths();
        write_file(folder.paths.rss, text);
        const Outcome one = same_at_every_jobs(folder, kBuild / "lib");
        EXPECT_EQ(one.result, 2);
        EXPECT_NE(one.files[2].find("Probleme d'ouverture des tables\n"), std::string::npos) << one.files[2];
    }
}

// A full disk ends the run with 2 and the message naming the file at every
// number of threads. Where it stops the run depends on when a buffer of
// whole records goes out (when it is full, or 100 ms after its first record,
// a matter of time on one thread too): the error lines before the message
// are not compared, only how the run ends.
TEST(KorvalpParallel, AFullDiskEndsTheRunWithItsMessage) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string text = demo_file(3000, 21);
    for (std::string korvalp::Paths::*output : {&korvalp::Paths::rsa, &korvalp::Paths::keys, &korvalp::Paths::differences}) {
        RunFolder folder;
        folder.reset_paths();
        write_file(folder.paths.rss, text);
        folder.paths.*output = "/dev/full";
        const std::size_t descriptors = open_descriptors();
        for (const std::size_t jobs : kJobs) {
            const Outcome o = folder.run(jobs, kBuild / "lib");
            EXPECT_FALSE(o.one_thread) << o.reason;
            EXPECT_EQ(o.result, 2) << "jobs " << jobs;
            const std::string& log = o.files[2];
            const std::string message = "Erreur d'\xE9" "criture dans le fichier /dev/full\n";
            EXPECT_TRUE(log.size() >= message.size() && log.compare(log.size() - message.size(), message.size(), message) == 0)
                << "jobs " << jobs << ": " << log.substr(log.size() > 200 ? log.size() - 200 : 0);
            EXPECT_EQ(log.find("Rapport d'ex\xE9" "cution"), std::string::npos);
            EXPECT_EQ(o.files[4], "") << "no history line";
            EXPECT_FALSE(copy_mapped());
            EXPECT_EQ(open_descriptors(), descriptors);
        }
    }
}

// When no copy can be made (here the engine's file is gone once loaded), the
// run says why and groups on one thread, with the same outputs.
TEST(KorvalpParallel, EnginesThatCannotBeCopiedLeaveOneThread) {
    RunFolder folder;
    folder.reset_paths();
    write_file(folder.paths.rss, demo_file(500, 4));
    const auto engines = [](const TempDir& d) {
        fs::copy_file(kFakes / "v89/libvq89.so", d.file("libvq89.so"));
        fs::copy_file(kFakes / "v9_unlinks_itself/libvq9.so", d.file("libvq9.so"));
        return d.path();
    };
    const TempDir one_dir, seven_dir;
    const std::size_t descriptors = open_descriptors();
    const Outcome one = folder.run(1, engines(one_dir));
    const Outcome seven = folder.run(7, engines(seven_dir));
    EXPECT_FALSE(one.one_thread);
    EXPECT_TRUE(seven.one_thread);
    EXPECT_NE(seven.reason.find("libvq9.so: cannot read "), std::string::npos) << seven.reason;
    EXPECT_EQ(seven.result, one.result);
    EXPECT_EQ(seven.files, one.files);
    EXPECT_FALSE(copy_mapped());
    EXPECT_EQ(open_descriptors(), descriptors);
}

// The copies are objects of their own, each loaded from a memory file of
// its own while the run groups, and none is left afterwards.
TEST(KorvalpParallel, EachWorkerPastTheFirstHasCopiesOfItsOwn) {
    RunFolder folder;
    folder.reset_paths();
    write_file(folder.paths.rss, demo_file(2000, 8));
    korvalp::Settings settings;
    settings.engine_folder = (kBuild / "lib").string();
    settings.jobs = 7;
    // The memory files mapped, by inode, for each library, seen at the
    // progress call that ends the reading, and the sizes of their files.
    std::set<std::string> copies9, copies89;
    std::vector<std::uintmax_t> sizes9;
    settings.progress = [&](const korvalp::Progress&) {
        for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            const fs::path target = fs::read_symlink(e.path(), ec);
            if (!ec && target.string().find("memfd:libvq9.so copy") != std::string::npos)
                sizes9.push_back(fs::file_size(e.path(), ec));
        }
        std::istringstream maps(read_file("/proc/self/maps"));
        std::string address, perms, offset, device, inode, name;
        while (maps >> address >> perms >> offset >> device >> inode) {
            std::getline(maps, name);
            if (name.find("memfd:libvq9.so copy") != std::string::npos) copies9.insert(inode);
            if (name.find("memfd:libvq89.so copy") != std::string::npos) copies89.insert(inode);
        }
    };
    EXPECT_EQ(korvalp::run_korvalp(folder.paths, settings), 7);
    EXPECT_EQ(copies9.size(), 6u);
    EXPECT_EQ(copies89.size(), 6u);
    EXPECT_FALSE(copy_mapped());
    // A copy keeps only the bytes the loader reads: the section table at
    // the end of the library's file, and what tools read, stay out.
    const fs::path library = fs::canonical(kBuild / "lib/libvq9.so");
    Elf64_Ehdr header{};
    std::ifstream(library, std::ios::binary).read(reinterpret_cast<char*>(&header), sizeof header);
    ASSERT_EQ(sizes9.size(), 6u);
    for (const std::uintmax_t size : sizes9) {
        EXPECT_GT(size, 0u);
        if (header.e_shoff > 0) {
            EXPECT_LE(size, header.e_shoff);
        }
    }
}

}  // namespace
