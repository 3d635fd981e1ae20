// The command-line convention every tool follows: --help and --version,
// "--opt=value" as well as "--opt value", unknown options refused as such,
// one exit status for wrong use with one line naming the problem, and no
// file left half-written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "engine/code_catalogue.h"
#include "tests/support/rum_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tools/tablekit/tablekit.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// The whole wrong-use table below expects this one status. The help and documentation tests spell
// it out as the text "64", so a new value has to be changed there as well. Failures that are not
// wrong use expect other numbers in these tests: 1, 3 or 7.
constexpr int kWrongUse = 64;

using testsupport::CommandRun;
using testsupport::run_tool;

// Arguments are handed over as one piece of shell text, so the quotes keep a path with spaces
// together as one word. The path itself must hold no single quote.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The tests read this folder in place and must leave it unchanged, since they share it. A test
// that needs damaged tables works on a copy.
const fs::path kTables = fs::path(VQ_BUILD_DIR) / "data/demo/tables";
// The help test and the documentation test loop over this list, so a tool added here also needs
// its "Exit status:" list and its section in docs/tools.md. The wrong-use table is separate and
// needs rows of its own.
const char* const kTools[] = {"korval", "korvalp", "korval79", "tablebuild", "tabledump", "rssgen", "vqgroup"};

// A copy of the demo tables in `to`, for a test to damage.
void copy_demo_tables(const fs::path& to) {
    // Makes one level only, so the parent of `to` must exist. copy_file refuses to overwrite and
    // throws, so `to` must not already hold a file of the same name.
    fs::create_directory(to);
    for (const auto& entry : fs::directory_iterator(kTables)) fs::copy_file(entry.path(), to / entry.path().filename());
}

// The names of the files of a folder, the tool's own capture files apart.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no fixed order. Sorting lets the result be
    // compared with a literal list or with an earlier call.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ToolsCli, HelpAndVersionOfEveryTool) {
    TempDir dir;
    for (const char* tool : kTools) {
        SCOPED_TRACE(tool);
        const CommandRun help = run_tool(dir, tool, "--help");
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("Usage: " + std::string(tool)), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("Exit status:"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("\n  0 "), std::string::npos) << help.out;
        // The spacing counts: listed_statuses() relies on the same layout, a line break, two
        // spaces, the number, then spaces and a text.
        EXPECT_NE(help.out.find("\n  64  wrong use"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");
        // It fits a terminal of 80 columns.
        std::istringstream lines(help.out);
        // size() counts bytes, so a character of several bytes weighs more than the one column it
        // takes on the screen.
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
        const CommandRun version = run_tool(dir, tool, "--version");
        EXPECT_EQ(version.status, 0);
        // rfind with position 0 tests only the start of the text. The space after the name keeps
        // "korval" from accepting a line that begins with "korvalp" or "korval79".
        EXPECT_EQ(version.out.rfind(std::string(tool) + " ", 0), 0u) << version.out;
        EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1) << version.out;
    }
}

// The exit statuses a tool's --help lists.
std::set<std::string> listed_statuses(const std::string& help) {
    std::set<std::string> statuses;
    const std::size_t from = help.find("Exit status:");
    // The empty set makes the caller's check for "0" and "64" fail, so a missing heading does not
    // pass unnoticed.
    if (from == std::string::npos) return statuses;
    const std::string footer = help.substr(from);
    // Takes the number from lines such as "\n  64  wrong use", which gives "64". A continuation
    // line is skipped as long as its text does not start with a number at that same indent. Only
    // the part from "Exit status:" on is searched, so numbers among the options do not count.
    const std::regex line(R"(\n  (\d+) +\S)");
    for (std::sregex_iterator it(footer.begin(), footer.end(), line), end; it != end; ++it)
        statuses.insert((*it)[1].str());
    return statuses;
}

// The section of docs/tools.md whose heading names `tool`.
std::string documented_section(const std::string& tool) {
    const std::string page = testsupport::read_file(fs::path(VQ_SOURCE_DIR) / "docs/tools.md");
    // The word boundaries keep "korval" from matching a heading for "korvalp" or "korval79". One
    // heading may name several tools. The name goes into the pattern unescaped, which works
    // because the names in kTools hold only letters and digits.
    const std::regex heading("\n## [^\n]*\\b" + tool + "\\b[^\n]*\n");
    std::smatch m;
    if (!std::regex_search(page, m, heading)) return {};
    const std::size_t start = static_cast<std::size_t>(m.position(0));
    // `start` is the line break before the heading, so the search begins one character later, or
    // it would find the same heading again. With headings at 500 and 900 the section is the 400
    // characters from 500. A "### " heading does not end it, and the last section runs to the end
    // of the page.
    const std::size_t next = page.find("\n## ", start + 1);
    return page.substr(start, next == std::string::npos ? std::string::npos : next - start);
}

TEST(ToolsCli, DocumentationListsTheExitStatusesOfEveryTool) {
    TempDir dir;
    for (const char* tool : kTools) {
        SCOPED_TRACE(tool);
        const std::set<std::string> statuses = listed_statuses(run_tool(dir, tool, "--help").out);
        // Needed before the loop below, which would check nothing and pass if the set were empty.
        EXPECT_TRUE(statuses.count("0") && statuses.count("64"));
        const std::string section = documented_section(tool);
        // An assertion leaves the whole test, so the tools after this one are not checked in that
        // run.
        ASSERT_FALSE(section.empty()) << "docs/tools.md has no section for " << tool;
        // Each status has to stand in a table cell of its own, as "| 64 |" with one space on each
        // side. The comparison goes from the help to the page: a status that only the page lists
        // is not noticed.
        for (const std::string& status : statuses)
            EXPECT_NE(section.find("| " + status + " |"), std::string::npos) << "exit status " << status;
    }
}

// Wrong use of each tool: the status of wrong use, the problem named on the
// first line of the standard error stream, the hint on the second, nothing
// on the standard output and no file written.
TEST(ToolsCli, WrongUseOfEveryTool) {
    TempDir dir;
    const fs::path work = dir.file("work");
    fs::create_directory(work);
    testsupport::write_file(work / "source.json", "{}");
    testsupport::write_file(work / "in.rss", "");
    const std::string folder = quoted(work);
    const std::string absent = quoted(work / "absent");
    const std::string file = quoted(work / "in.rss");
    // The folder "new" is not created, so this output path is wrong because of its parent.
    // `absent` likewise names something that does not exist, while the two files written above
    // only have to exist for the rows that need a real path.
    const std::string out = quoted(work / "new" / "x");
    struct Case {
        const char* tool;
        std::string args;
        std::string says;
    };
    // Each row should carry a single mistake, so that the message can be predicted. That is why
    // the rssgen rows about other options also give "-o -": without it the missing output could be
    // the problem reported. Where the full wording does not matter, the expected text is just the
    // offending word, such as "many" or "xml".
    const Case cases[] = {
        {"korval", "--bogus", "unknown option --bogus"},
        {"korval", "--tables " + quoted(kTables), "RSS_FILE is required"},
        {"korval", "--tables " + quoted(kTables) + " " + absent, "no such file: " + (work / "absent").string()},
        {"korval", "--tables " + quoted(kTables) + " " + folder, "is a folder, not a file"},
        {"korval", "--tables " + absent + " " + file, "no such folder"},

        {"korval79", "--bogus", "unknown option --bogus"},
        {"korval79", "--tables " + quoted(kTables), "RSS_FILE is required"},
        {"korval79", "--tables " + quoted(kTables) + " --units " + file + " " + file, "unknown option --units"},
        {"korval79", "--tables " + absent + " " + file, "no such folder"},
        {"korval79", "--tables " + quoted(kTables) + " --rsa " + quoted(work / "in.rss.recod") + " " + file,
         "is the transcoded copy of the input"},

        {"korvalp", "--bogus", "unknown option --bogus"},
        {"korvalp", "--tables " + quoted(kTables), "RSS_FILE is required"},
        {"korvalp", "--tables " + absent + " " + file, "no such folder"},
        {"korvalp", "--tables " + folder + " --sp-mode many " + file, "many"},

        {"tablebuild", "--bogus=1 " + quoted(work / "source.json") + " " + quoted(work / "t"), "unknown option --bogus"},
        {"tablebuild", quoted(work / "source.json"), "OUTPUT_DIR is required"},
        {"tablebuild", absent + " " + quoted(work / "t"), "no such file"},
        {"tablebuild", folder + " " + quoted(work / "t"), "is a folder, not a file"},
        {"tablebuild", quoted(work / "source.json") + " " + file, "is a file, not a folder"},
        {"tablebuild", quoted(work / "source.json") + " " + quoted(work / "t") + " extra", "unexpected argument 'extra'"},

        {"tabledump", "--version-of-it " + quoted(kTables), "unknown option --version-of-it"},
        {"tabledump", "", "TABLE_DIR is required"},
        {"tabledump", absent, "no such folder"},
        {"tabledump", file, "is a file, not a folder"},
        {"tabledump", quoted(kTables) + " " + folder, "is a folder, not a file"},
        {"tabledump", quoted(kTables) + " " + out, "no such folder"},
        {"tabledump", quoted(kTables) + " " + quoted(work / "a.json") + " b", "unexpected argument 'b'"},

        {"rssgen", "", "--output is required"},
        {"rssgen", "--rums 5", "--output is required"},
        {"rssgen", "--output", "--output"},
        {"rssgen", "-x -o -", "unknown option -x"},
        {"rssgen", "--rums=many -o -", "needs a whole number, not 'many'"},
        {"rssgen", "--faulty 1.5 -o -", "needs a share from 0 to 1, not '1.5'"},
        {"rssgen", "--max-rums 26 -o -", "from 1 to 25"},
        {"rssgen", "--forms 011,999 -o -", "unknown record form '999'"},
        {"rssgen", "--finess 123 -o -", "nine characters"},
        {"rssgen", "-o " + folder, "is a folder, not a file"},
        {"rssgen", "-o " + out, "no such folder"},
        {"rssgen", "-o - stray", "unexpected argument 'stray'"},

        {"vqgroup", "--bogus", "unknown option --bogus"},
        {"vqgroup", "--tables", "--tables"},
        {"vqgroup", "--variant x", "whole number"},
        {"vqgroup", absent, "no such file"},
        {"vqgroup", folder, "is a folder, not a file"},
        {"vqgroup", "--tables " + file, "is a file, not a folder"},
        {"vqgroup", "--tables89 " + file, "is a file, not a folder"},
        {"vqgroup", "--format xml", "xml"},
        {"vqgroup", "--at-node -3", "whole number"},
        {"vqgroup", "--explain --stats --format csv", "two tables, not one CSV"},
    };
    // Taken once for all rows, so a file left by one row also fails the rows after it; the first
    // failure is the one to look at. Names are compared, not contents.
    const std::vector<std::string> before = names_in(work);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.args);
        const CommandRun r = run_tool(dir, c.tool, c.args);
        EXPECT_EQ(r.status, kWrongUse);
        // Without a line break find() gives npos and substr() takes the whole text, so an empty or
        // one-line error stream still reaches the checks below.
        const std::string first_line = r.err.substr(0, r.err.find('\n'));
        EXPECT_EQ(first_line.rfind(std::string(c.tool) + ": ", 0), 0u) << r.err;
        EXPECT_NE(first_line.find(c.says), std::string::npos) << r.err;
        // What follows the first line must be exactly the hint, so a third line fails too. For
        // rssgen without arguments the whole stream ends as "... --output is required\nRun 'rssgen
        // --help' for the options.\n".
        EXPECT_EQ(r.err.substr(first_line.size()), "\nRun '" + std::string(c.tool) + " --help' for the options.\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(names_in(work), before) << "nothing is written on wrong use";
    }
}

TEST(ToolsCli, OptionValuesWithAnEqualSignOrApart) {
    TempDir dir;
    const CommandRun joined = run_tool(dir, "rssgen", "--seed=7 --rums=40 --faulty=0.1 --forms=011,112 --output=-");
    const CommandRun apart = run_tool(dir, "rssgen", "--seed 7 --rums 40 --faulty 0.1 --forms 011,112 -o -");
    EXPECT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(apart.status, 0) << apart.err;
    EXPECT_EQ(std::count(apart.out.begin(), apart.out.end(), '\n'), 40);
    EXPECT_EQ(joined.out, apart.out);
    // Two runs that both ignored their options would also agree with each other. Another seed has
    // to change the output.
    const CommandRun other = run_tool(dir, "rssgen", "--seed 8 --rums 40 --faulty 0.1 --forms 011,112 -o -");
    EXPECT_NE(other.out, apart.out) << "the options are read, not ignored";
}

TEST(ToolsCli, RssgenWritesItsFileWhole) {
    TempDir dir;
    const CommandRun r = run_tool(dir, "rssgen", "--rums 300 --summary -o " + quoted(dir.file("a.rss")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The summary goes to the error stream, and the standard output stays empty even though the
    // data goes to a file.
    EXPECT_NE(r.err.find("300 lines"), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::read_lines(dir.file("a.rss")).size(), 300u);
    // Written again over the old file, and no temporary file left beside it.
    EXPECT_EQ(run_tool(dir, "rssgen", "--rums 10 -o " + quoted(dir.file("a.rss"))).status, 0);
    // Ten lines after three hundred: a file written over without being cut would still show the
    // old tail.
    EXPECT_EQ(testsupport::read_lines(dir.file("a.rss")).size(), 10u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.rss"});
}

TEST(ToolsCli, TablebuildLeavesTheOldSetWhenTheSourceIsAtFault) {
    TempDir dir;
    const std::string tables = quoted(dir.file("tables"));
    // The dump of the demo set serves as a valid source for tablebuild, which gives this test a
    // set of its own to put at risk.
    ASSERT_EQ(run_tool(dir, "tabledump", quoted(kTables) + " " + quoted(dir.file("demo.json"))).status, 0);
    ASSERT_EQ(run_tool(dir, "tablebuild", quoted(dir.file("demo.json")) + " " + tables).status, 0);
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::directory_iterator(dir.file("tables")))
        before[entry.path().filename().string()] = testsupport::read_file(entry.path());
    // Two empty maps would be equal, and the comparison at the end would then prove nothing.
    ASSERT_FALSE(before.empty());

    testsupport::write_file(dir.file("bad.json"), R"({"version": "11", "cdam": [{"code": "A000"}]})");
    const CommandRun r = run_tool(dir, "tablebuild", quoted(dir.file("bad.json")) + " " + tables);
    // The command line is in order and the content of the source is at fault, hence 1 and not the
    // status of wrong use.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("A000"), std::string::npos) << r.err;
    std::map<std::string, std::string> after;
    for (const auto& entry : fs::directory_iterator(dir.file("tables")))
        after[entry.path().filename().string()] = testsupport::read_file(entry.path());
    EXPECT_EQ(after, before);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"bad.json", "demo.json", "tables"}))
        << "no scratch folder left beside the set";
}

TEST(ToolsCli, TabledumpReplacesItsOutputOnlyWhenTheDumpSucceeds) {
    TempDir dir;
    copy_demo_tables(dir.file("damaged"));
    // Cuts the copied table to its first 100 bytes. resize_file would fill a shorter file up with
    // zeros instead.
    fs::resize_file(dir.file("damaged") / "arbredec.tab", 100);
    testsupport::write_file(dir.file("dump.json"), "an earlier dump\n");
    const CommandRun r = run_tool(dir, "tabledump", quoted(dir.file("damaged")) + " " + quoted(dir.file("dump.json")));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("arbredec.tab"), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::read_file(dir.file("dump.json")), "an earlier dump\n");
    EXPECT_EQ(run_tool(dir, "tabledump", quoted(kTables) + " " + quoted(dir.file("dump.json"))).status, 0);
    // Compares parsed values with what the library returns for the same tables, so the layout of
    // the JSON text does not matter.
    EXPECT_EQ(nlohmann::json::parse(testsupport::read_file(dir.file("dump.json"))), tablekit::dump_table_set(kTables));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"damaged", "dump.json"}));
}

TEST(ToolsCli, VqgroupStopsOnDamagedTables) {
    TempDir dir;
    copy_demo_tables(dir.file("damaged"));
    fs::resize_file(dir.file("damaged") / "arbredec.tab", 500);
    const CommandRun r = run_tool(dir, "vqgroup", "--tables " + quoted(dir.file("damaged")));
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find(dir.file("damaged").string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("arbredec.tab fails its integrity check"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "no stay is grouped";
}

TEST(ToolsCli, VqgroupGivesTheMeaningOfAReturnCode) {
    TempDir dir;
    testsupport::Rum clean;
    testsupport::Rum blank_sex;
    // A number of its own makes the second record a separate stay, and the blank sex is what
    // brings it return code 016.
    blank_sex.rss = "0000002";
    blank_sex.sex = " ";
    testsupport::write_file(dir.file("in.rss"), clean.text() + "\n" + blank_sex.text() + "\n");
    const CommandRun r = run_tool(dir, "vqgroup", "--tables " + quoted(kTables) + " " + quoted(dir.file("in.rss")));
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string first, second, third;
    std::getline(lines, first);
    std::getline(lines, second);
    std::getline(lines, third);
    EXPECT_NE(first.find("return code 000 (grouped, no code)"), std::string::npos) << first;
    EXPECT_NE(second.find("return code 016 (in error)"), std::string::npos) << "no meaning line for 000: " << second;
    // The text comes from the engine's catalogue, so rewording a meaning needs no change here; the
    // indent of four spaces is fixed. The status is still 0 although one stay is in error, whereas
    // korval ends with 7 on the same two records.
    EXPECT_EQ(third, "    return code 016: " + std::string(vq9::code_meaning(vq9::CodeKind::rum, 16))) << r.out;
}

// A named pipe that the test holds open for reading and writing: a tool that
// writes into it neither waits for a reader nor gets an error, and what it
// wrote stays in the pipe for the test to read.
class HeldPipe {
public:
    explicit HeldPipe(const fs::path& path) : path_(path) {
        // mkfifo fails if the name already exists. fd_ then stays -1, and the test must ask
        // is_open() before it relies on the pipe.
        if (mkfifo(path.c_str(), 0600) != 0) return;
        // Opening for both directions returns at once on Linux, without waiting for a second
        // process. O_NONBLOCK makes a read from the emptied pipe return an error instead of
        // waiting, which is how drained() ends.
        fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK);
        // The pipe is read only after the tool has ended, so a tool that filled it would wait for
        // ever. The size asked for is 1 MiB, against the usual 64 KiB on Linux.
        if (fd_ >= 0) (void)fcntl(fd_, F_SETPIPE_SZ, 1 << 20);  // room for every output of a small run
    }
    ~HeldPipe() {
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same descriptor a second time.
    HeldPipe(const HeldPipe&) = delete;
    HeldPipe& operator=(const HeldPipe&) = delete;
    bool is_open() const { return fd_ >= 0; }
    // What was written into the pipe since the last call.
    std::string drained() const {
        std::string bytes;
        char buffer[4096];
        // This object holds a writing end itself, so an empty pipe gives -1 here and not the 0 of
        // an end of file. Reading removes the bytes, so a second call does not return them again.
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
        return bytes;
    }
    // Still a pipe, and not a file put in its place.
    bool is_still_a_pipe() const {
        struct stat st{};
        // Looks the name up afresh, because fd_ would still refer to the old pipe after a rename
        // over it. lstat does not follow a symbolic link put in its place.
        return lstat(path_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    }

private:
    fs::path path_;
    int fd_ = -1;
};

// An output that names a pipe or a device (/dev/null among them) is written
// into: renaming a finished temporary file over it would put a regular file
// in its place, and a tool run by root would replace the device itself. One
// pipe or device may take several outputs of korval.
TEST(ToolsCli, OutputsIntoAPipeAreWrittenIntoItNotReplaced) {
    TempDir dir;
    testsupport::Rum clean;
    testsupport::Rum blank_sex;
    blank_sex.rss = "0000002";
    blank_sex.sex = " ";
    testsupport::write_file(dir.file("in.rss"), clean.text() + "\n" + blank_sex.text() + "\n");
    const std::string in = " " + quoted(dir.file("in.rss"));
    const std::string tables = "-q --tables " + quoted(kTables);
    // The same run into regular files, for what the pipe shall receive.
    ASSERT_EQ(run_tool(dir, "korval", tables + " -o " + quoted(dir.file("ref")) + in).status, 7);
    const std::string rsa = testsupport::read_file(dir.file("ref") / "in.rsa");
    const std::string sequence = testsupport::read_file(dir.file("ref") / "in.seq");
    // find() locates an empty text in any string, so an empty reference would make the pipe checks
    // below pass without proving anything.
    ASSERT_FALSE(rsa.empty());
    ASSERT_FALSE(sequence.empty());
    const CommandRun dumped = run_tool(dir, "tabledump", quoted(kTables));
    // Run again below without a seed and expected to give the same bytes, so this relies on rssgen
    // having a fixed default seed.
    const CommandRun drawn = run_tool(dir, "rssgen", "--rums 20 -o -");
    ASSERT_EQ(dumped.status, 0);
    ASSERT_EQ(drawn.status, 0);

    const fs::path pipe = dir.file("outputs.fifo");
    const std::string into = quoted(pipe);
    struct Case {
        const char* what;
        std::string tool;
        std::string args;
        int status;
        std::vector<std::string> received;  // texts the pipe holds afterwards
    };
    // The literal is split after \xE9 because a hexadecimal escape takes in every hex digit that
    // follows, and the "c" of "cution" is one.
    const Case cases[] = {
        {"korval's RSA", "korval", tables + " -o " + quoted(dir.file("out")) + " --rsa " + into + in, 7, {rsa}},
        {"every output of korval in one pipe", "korval",
         tables + " --rsa " + into + " --sequence " + into + " --differences " + into + " --log " + into + in, 7,
         {rsa, sequence, "Rapport d'ex\xE9" "cution"}},
        {"rssgen", "rssgen", "--rums 20 -o " + into, 0, {drawn.out}},
        {"tabledump", "tabledump", quoted(kTables) + " " + into, 0, {dumped.out}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pipe of the previous row has been closed but its name remains, and mkfifo would fail
        // on it. In the first row there is nothing to remove, which is no error.
        fs::remove(pipe);
        // Must be open before the tool starts and stay open until drained() has read the pipe: a
        // pipe that no process holds open loses its content.
        const HeldPipe held(pipe);
        ASSERT_TRUE(held.is_open());
        const CommandRun r = run_tool(dir, c.tool, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(held.is_still_a_pipe()) << "the pipe was replaced";
        const std::string received = held.drained();
        for (const std::string& text : c.received) {
            // Searched for and not compared as a whole, since one pipe may hold several outputs
            // and their order is not laid down here.
            EXPECT_NE(received.find(text), std::string::npos) << "the pipe holds " << received.size() << " bytes";
        }
        for (const std::string& name : names_in(dir.path())) {
            EXPECT_EQ(name.find(".part-"), std::string::npos) << "temporary file left: " << name;
        }
    }
}

// Every file under `dir` with its bytes, by its path from `dir`.
std::map<std::string, std::string> tree_of(const fs::path& dir) {
    // Folders are entered with a fixed mark in place of bytes, so an empty folder left behind
    // shows up as a difference too.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        files[fs::relative(entry.path(), dir).string()] =
            entry.is_regular_file() ? testsupport::read_file(entry.path()) : std::string("(folder)");
    return files;
}

// A file-size limit (RLIMIT_FSIZE) that the output reaches: the write fails
// as on a full disk, instead of SIGXFSZ ending the tool with its temporary
// file or folder beside the output; the tool ends with 1 and the old output
// is left as it was.
TEST(ToolsCli, FileSizeLimitEndsAToolOnItsWriteError) {
    TempDir dir;
    TempDir capture;
    const fs::path work = dir.file("work");
    fs::create_directory(work);
    ASSERT_EQ(run_tool(dir, "tabledump", quoted(kTables) + " " + quoted(dir.file("demo.json"))).status, 0);
    ASSERT_EQ(run_tool(dir, "tablebuild", quoted(dir.file("demo.json")) + " " + quoted(work / "tables")).status, 0);
    ASSERT_EQ(run_tool(dir, "rssgen", "--rums 10 -o " + quoted(work / "a.rss")).status, 0);
    const auto before = tree_of(work);
    // rssgen and tablebuild aim at outputs that already exist and must keep their bytes. The
    // dump.json of tabledump does not exist beforehand and must not exist afterwards.
    struct Case {
        const char* tool;
        std::string args;
    };
    // 20 blocks of the shell, 10 or 20 KiB: less than the largest table, the
    // RSS file or the dump of the demo set.
    const Case cases[] = {
        {"rssgen", "--rums 20000 -o " + quoted(work / "a.rss")},
        {"tablebuild", quoted(dir.file("demo.json")) + " " + quoted(work / "tables")},
        {"tabledump", quoted(kTables) + " " + quoted(work / "dump.json")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        // The limit is set in the shell that std::system starts, so the test process is not bound
        // by it. With exec the tool takes the place of that shell, and a signal that ends it is
        // seen here as a signal; otherwise the shell would turn it into an ordinary exit status of
        // 128 plus the signal number.
        const std::string command = "ulimit -f 20; exec " + std::string(VQ_BUILD_DIR) + "/bin/" + c.tool + " " +
                                    c.args + " </dev/null 2>" + quoted(capture.file("err"));
        const int raw = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(raw)) << "ended by a signal";
        // WEXITSTATUS means something only after a normal exit. The -1 stands for the other case
        // and cannot equal the expected 1.
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
        EXPECT_NE(testsupport::read_file(capture.file("err")), "");
        const auto after = tree_of(work);
        std::string names;
        // Only the names go into the message. Printing the maps themselves would pour the bytes of
        // whole tables into the test log.
        for (const auto& [name, bytes] : after) names += " " + name;
        EXPECT_TRUE(after == before) << "now holds:" << names;
    }
}

}  // namespace
