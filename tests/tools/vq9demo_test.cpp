// vq9demo on files of both classification versions: each stay through the
// engine of its format version (libvq89 for "007"/"008", libvq9 otherwise),
// with the GHM and return code the synthetic RSS generator promises, and a
// table directory of libvq89 that cannot be used.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tools/rssgen/rssgen.h"

namespace {

namespace fs = std::filesystem;
using rssgen::Form;

// Runs the built vq9demo with `args` (already quoted for the shell).
testsupport::CommandRun run_demo(const testsupport::TempDir& dir, const std::string& args) {
    return testsupport::run_tool(dir, "vq9demo", args);
}

// Writes the file of `o` and returns, by RSS number, the GHM and return code
// the generator promises, the return code written as the stay's engine
// writes it (three digits for libvq9, two for libvq89).
std::map<std::string, std::string> write_file(const rssgen::Options& o, const fs::path& path) {
    std::ofstream file(path, std::ios::binary);
    rssgen::write_rss(o, file);
    std::map<std::string, std::string> expected;
    rssgen::Generator g(o);
    rssgen::Stay s;
    while (g.next(s)) {
        char rss[16], line[64];
        std::snprintf(rss, sizeof rss, "%07u", s.rss);
        const bool v89 = rssgen::classification_of(s.form) == rssgen::Classification::v89;
        std::snprintf(line, sizeof line, v89 ? "GHM %s  return code %02d " : "GHM %s  return code %03d",
                      s.expected.ghm.c_str(), s.expected.return_code);
        expected[rss] = line;
    }
    return expected;
}

// The lines of the output by RSS number: "RSS nnnnnnn  ..." gives nnnnnnn.
std::map<std::string, std::string> lines_by_rss(const std::string& out) {
    std::map<std::string, std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("RSS ", 0) == 0) lines[line.substr(4, 7)] = line;
    return lines;
}

void expect_each_stay_as_promised(const std::map<std::string, std::string>& expected, const std::string& out) {
    const std::map<std::string, std::string> lines = lines_by_rss(out);
    ASSERT_EQ(lines.size(), expected.size());
    for (const auto& [rss, want] : expected) {
        ASSERT_EQ(lines.count(rss), 1u) << rss;
        EXPECT_NE(lines.at(rss).find(want), std::string::npos) << lines.at(rss) << "\nwanted: " << want;
    }
}

TEST(Vq9demo, GroupsVersion89StaysThroughLibvq89) {
    testsupport::TempDir dir;
    rssgen::Options o;
    o.seed = 5;
    o.rum_count = 600;
    o.forms.assign(rssgen::kForms89.begin(), rssgen::kForms89.end());
    const auto expected = write_file(o, dir.file("stays.rss"));
    const testsupport::CommandRun r = run_demo(dir, "'" + dir.file("stays.rss").string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    expect_each_stay_as_promised(expected, r.out);
    EXPECT_NE(r.out.find(std::to_string(expected.size()) +
                         " stays of the format versions 007 and 008 grouped through libvq89"),
              std::string::npos)
        << r.out;
}

TEST(Vq9demo, GroupsEachStayOfAMixedFileThroughTheEngineOfItsVersion) {
    testsupport::TempDir dir;
    rssgen::Options o;
    o.seed = 6;
    o.rum_count = 600;
    o.forms = {Form::ccam89_grouped, Form::cdam89_short, Form::ccam_grouped, Form::cdam};
    const auto expected = write_file(o, dir.file("mixed.rss"));
    const testsupport::CommandRun r = run_demo(dir, "'" + dir.file("mixed.rss").string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    expect_each_stay_as_promised(expected, r.out);
    // Grouped lines of both versions are compared with what they carry.
    EXPECT_NE(r.out.find("read "), std::string::npos);
    EXPECT_NE(r.out.find("stays carried a grouping"), std::string::npos);
}

TEST(Vq9demo, Version89TablesThatCannotBeUsedEndWithStatus1) {
    testsupport::TempDir dir;
    fs::create_directory(dir.file("empty"));
    rssgen::Options o;
    o.rum_count = 50;
    o.forms = {Form::ccam89};
    write_file(o, dir.file("stays.rss"));
    const testsupport::CommandRun r = run_demo(dir, "--tables89 '" + dir.file("empty").string() + "' '" +
                                    dir.file("stays.rss").string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--tables89"), std::string::npos) << r.err;
}

TEST(Vq9demo, TheVersion89DemoFileByDefault) {
    testsupport::TempDir dir;
    const testsupport::CommandRun r = run_demo(dir, "--demo89 --quiet");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("grouped through libvq89"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("RSS "), std::string::npos) << "--quiet prints the totals only";
}

}  // namespace
