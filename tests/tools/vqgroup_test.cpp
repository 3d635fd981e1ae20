// vqgroup on the demo data: its CSV and JSON lines read back give the values
// of the engine's own records, --stats adds up to the stays of the file, the
// explained paths follow the tree that data/demo/README.md lists, and bad
// input gets a message and its exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/code_catalogue.h"
#include "engine/module_engine.h"
#include "tests/support/temp_dir.h"
#include "tools/rssgen/rssgen.h"
#include "tools/vqgroup/rss_input.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::TempDir;

const fs::path kBuild = VQ_BUILD_DIR;
const fs::path kTables = kBuild / "data/demo/tables";
const fs::path kDemoRss = kBuild / "data/demo/demo.rss";

struct ToolRun {
    // Stays -1 when the shell did not end by a normal exit. A real exit status lies between 0 and
    // 255, so -1 matches none that a test expects.
    int status = -1;
    std::string out;
    std::string err;
};

// Single quotes keep blanks and shell characters in a path literal, so a path given here must not
// hold a single quote itself.
std::string shell_quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Runs vqgroup with `args` (quoted for the shell) and the demo tables.
ToolRun vqgroup(const TempDir& dir, const std::string& args, const std::string& stdin_from = "/dev/null") {
    // Each run in the same directory overwrites these two files. Both are read into the result
    // before returning, so a test can hold several runs side by side.
    const fs::path out = dir.file(".out"), err = dir.file(".err");
    // Standard output and error go to separate files, so a message cannot mix with the CSV or JSON
    // that the tests parse. Standard input is /dev/null unless a test names a file, so the tool
    // cannot wait on a terminal.
    const std::string command = (kBuild / "bin/vqgroup").string() + " --tables " + shell_quoted(kTables) + " " + args +
                                " <" + shell_quoted(stdin_from) + " >" + shell_quoted(out) + " 2>" + shell_quoted(err);
    // std::system returns a wait status and not the exit status itself: on Linux an exit with 64
    // comes back as 16384, and WEXITSTATUS takes the 64 out of it.
    const int raw = std::system(command.c_str());
    ToolRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = testsupport::read_file(out);
    r.err = testsupport::read_file(err);
    return r;
}

// Takes one whole JSON document per line. json::parse throws on a blank or broken line, which
// fails the test that called, while an empty text gives an empty list.
std::vector<json> json_lines(const std::string& text) {
    std::vector<json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
}

// A CSV reader: fields separated by commas, quoted fields with doubled quotes,
// rows ended by CRLF.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    // The only state kept between characters besides the unfinished field and row. Commas and line
    // ends count as separators only while it is false.
    bool in_quotes = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_quotes) {
            // Inside quotes a doubled quote stands for one: "a""b" is read as a"b. The second
            // quote is skipped here, or it would be taken as the closing one.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                in_quotes = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            in_quotes = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            // A string that was moved from holds an unspecified value, so it is cleared before the
            // next characters are added.
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // Only the pair CR LF ends a row. A lone CR or LF outside quotes falls through to the
            // last branch and becomes part of the field, so a wrong line end shows up as a wrong
            // value.
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // A row without its CRLF is never added to the rows; what is left of it in the field or the
    // row is reported here.
    EXPECT_TRUE(field.empty() && row.empty()) << "the last row ends with CRLF";
    return rows;
}

// What the engine's records say of a stay, grouped here through the grp entry.
struct EngineValues {
    // The three code lists keep the order of the engine's records, because the JSON output is
    // compared with them element by element. main_rum counts from 0, as the engine gives it.
    std::string ghm, return_code, ghs;
    int stay_length = 0, main_rum = 0;
    std::vector<std::int32_t> rum_codes, tree_codes, general_codes;
};

// Groups each stay by a direct call of the engine, without the tool, which gives the expected
// values. The key is the line where the stay starts, so walking the map gives the stays in file
// order, the order in which the test pairs them with the output.
std::map<std::int64_t, EngineValues> group_demo_with_the_engine() {
    std::map<std::int64_t, EngineValues> by_line;
    vq9::ModuleEngine engine{vq9::BuildBehaviour{}};
    std::FILE* f = std::fopen(kDemoRss.c_str(), "rb");
    // An EXPECT and not an ASSERT, since gtest's fatal assertions return without a value and this
    // function has one to return.
    EXPECT_NE(f, nullptr);
    vqgroup::StayReader reader(f);
    vqgroup::InputStay stay;
    std::vector<vqgroup::Problem> problems;
    const std::string dir = kTables.string() + "/";
    // The loop ends at the first result that is not a stay. Problems found on the way are
    // collected because the reader asks for a place to put them; nothing here looks at them.
    while (reader.next(stay, problems) == vqgroup::StayReader::Next::stay) {
        // A skipped stay gets no entry in the map, so the later comparison of counts holds only if
        // the tool gives no row for it either.
        if (stay.rums.size() > 25) continue;
        grp_input in{};
        // The input holds pointers into the texts of the stay, not copies, so the stay must not be
        // read over until the group call is done.
        for (std::size_t i = 0; i < stay.rums.size(); ++i) in.rum[i] = stay.rums[i].text.data();
        // The one extra byte copies the terminating zero. The slash was added above because the
        // directory is handed over as plain text.
        std::memcpy(in.table_dir, dir.c_str(), dir.size() + 1);
        in.rum_count = static_cast<int32_t>(stay.rums.size());
        in.variant = 1;
        grp_result res{};
        ghs_result ghs{};
        stay_info info{};
        engine.group(in, &res, &ghs, &info);
        EngineValues v;
        // The record holds the GHM in two parts, while the tool prints it as one text.
        v.ghm = std::string(res.cmd) + res.ghm;
        v.return_code = res.return_code;
        v.ghs = ghs.ghs;
        v.stay_length = info.stay_length;
        v.main_rum = res.main_rum;
        // Entry 0 says how many of the following entries to pass over: with n = 3 the reading
        // starts at index 4 and runs to 99. Zero entries are empty places and are left out.
        const int n = res.rum_errors[0];
        for (int k = n + 1; k < 100; ++k)
            if (res.rum_errors[k] != 0) v.rum_codes.push_back(res.rum_errors[k]);
        for (const int32_t c : res.tree_codes)
            if (c != 0) v.tree_codes.push_back(c);
        for (const int32_t c : res.general_codes)
            if (c != 0) v.general_codes.push_back(c);
        // The two lists are released for every stay, and the engine's own memory after them. By
        // now all values wanted are copied into v, so nothing in the map refers to freed memory.
        std::free(info.diag_list);
        std::free(info.act_list);
        engine.free_ptr();
        by_line[stay.first_line()] = v;
    }
    std::fclose(f);
    return by_line;
}

TEST(Vqgroup, CsvAndJsonLinesReadBackAsTheEngineRecords) {
    TempDir dir;
    const std::map<std::int64_t, EngineValues> engine = group_demo_with_the_engine();
    // A floor on the number of stays, so that a demo file that is missing or hardly read cannot
    // let the comparison pass on next to nothing.
    ASSERT_GT(engine.size(), 1000u);

    const ToolRun csv = vqgroup(dir, "--format csv " + shell_quoted(kDemoRss));
    const ToolRun jsonl = vqgroup(dir, "--format jsonl " + shell_quoted(kDemoRss));
    EXPECT_EQ(csv.status, 1) << "the demo file holds lines that are not RUMs";
    EXPECT_EQ(jsonl.status, 1);
    const auto rows = csv_rows(csv.out);
    ASSERT_FALSE(rows.empty());
    const std::vector<std::string>& header = rows.front();
    // Columns are found by name, so the test does not depend on their order; at() throws when a
    // column is missing.
    std::map<std::string, std::size_t> col;
    for (std::size_t i = 0; i < header.size(); ++i) col[header[i]] = i;
    const std::vector<json> objects = json_lines(jsonl.out);
    // Both counts are asserted before the loop, because rows and objects are then indexed by
    // position without a further check.
    ASSERT_EQ(rows.size() - 1, engine.size());
    ASSERT_EQ(objects.size(), engine.size());

    std::size_t i = 0;
    for (const auto& [line, v] : engine) {
        SCOPED_TRACE("stay of line " + std::to_string(line));
        // Row 0 is the header, so stay i is in row i + 1 of the CSV but at index i of the JSON
        // objects.
        const std::vector<std::string>& row = rows[i + 1];
        const json& j = objects[i];
        ++i;
        ASSERT_EQ(row.size(), header.size());
        EXPECT_EQ(row[col.at("first_line")], std::to_string(line));
        EXPECT_EQ(j["first_line"], line);
        EXPECT_EQ(row[col.at("ghm")], v.ghm);
        EXPECT_EQ(j["ghm"], v.ghm);
        EXPECT_EQ(row[col.at("return_code")], v.return_code);
        EXPECT_EQ(j["return_text"], v.return_code);
        // JSON gives the return code twice: as text with its leading zeros and as a number, so
        // "059" goes with 59.
        EXPECT_EQ(j["return_code"], std::stoi(v.return_code));
        EXPECT_EQ(row[col.at("ghs")], v.ghs);
        EXPECT_EQ(j["ghs"], v.ghs);
        EXPECT_EQ(row[col.at("stay_length")], std::to_string(v.stay_length));
        EXPECT_EQ(j["stay_length"], v.stay_length);
        // The tool counts RUMs from 1 and the engine from 0, so the engine's 0 must appear as 1. A
        // null is accepted without comparing.
        if (!j["main_rum"].is_null()) {
            EXPECT_EQ(j["main_rum"], v.main_rum + 1);
        }
        // The codes of the three lists, in their order, each with a meaning.
        std::vector<std::int32_t> rum, tree, general;
        for (const json& c : j["codes"]) {
            EXPECT_FALSE(c["meaning"].get<std::string>().empty());
            // A list name other than the first two lands in general, so a misspelt name makes the
            // comparison of the lists below fail.
            const std::string list = c["list"];
            (list == "RUM-level" ? rum : list == "tree" ? tree : general).push_back(c["code"]);
        }
        EXPECT_EQ(rum, v.rum_codes);
        EXPECT_EQ(tree, v.tree_codes);
        EXPECT_EQ(general, v.general_codes);
        const std::size_t code_count = rum.size() + tree.size() + general.size();
        const std::string& short_codes = row[col.at("codes")];
        // The CSV cell separates codes by single blanks, so two blanks mean three codes. An empty
        // cell must count as 0, where blanks plus one would give 1.
        EXPECT_EQ(short_codes.empty() ? 0u : static_cast<std::size_t>(std::count(short_codes.begin(), short_codes.end(), ' ')) + 1,
                  code_count);
        if (v.return_code != "000") {
            EXPECT_FALSE(row[col.at("return_code_meaning")].empty());
        }
    }
}

TEST(Vqgroup, StatsAddUpToTheStaysOfTheFile) {
    TempDir dir;
    const ToolRun csv = vqgroup(dir, "--format csv " + shell_quoted(kDemoRss));
    // The header row is taken off. The totals expected of --stats are thus derived from the output
    // for single stays, not written into the test.
    const std::size_t stays = csv_rows(csv.out).size() - 1;
    long rums = 0;
    for (const auto& j : json_lines(vqgroup(dir, "--format jsonl " + shell_quoted(kDemoRss)).out)) rums += j["rum_count"].get<long>();

    const ToolRun stats = vqgroup(dir, "--stats --format jsonl " + shell_quoted(kDemoRss));
    EXPECT_EQ(stats.status, 1);
    const std::vector<json> lines = json_lines(stats.out);
    ASSERT_EQ(lines.size(), 1u) << "the counts only";
    const json& s = lines.front();
    EXPECT_EQ(s["stays"], stays);
    EXPECT_EQ(s["rums"], rums);
    // Each stay and each RUM must be counted in exactly one entry of each table; one left out or
    // counted twice makes a sum differ from the total.
    for (const char* table : {"cmd", "ghm", "return_code"}) {
        SCOPED_TRACE(table);
        long table_stays = 0, table_rums = 0;
        for (const json& e : s[table]) {
            table_stays += e["stays"].get<long>();
            table_rums += e["rums"].get<long>();
        }
        EXPECT_EQ(table_stays, static_cast<long>(stays));
        EXPECT_EQ(table_rums, rums);
    }
    // Every stay that reaches the tree passes node 0; the leaves share them out.
    long at_root = 0, at_leaves = 0;
    for (const json& n : s["nodes"]) {
        if (n["node"] == 0) at_root = n["stays"];
        if (n["leaf"]) at_leaves += n["stays"].get<long>();
    }
    // Without this check the next comparison would also hold for 0 and 0, when no stay reached the
    // tree.
    EXPECT_GT(at_root, 0);
    EXPECT_EQ(at_leaves, at_root);

    // The same counts as text and CSV.
    const ToolRun text = vqgroup(dir, "--stats " + shell_quoted(kDemoRss));
    EXPECT_NE(text.out.find("Stays: " + std::to_string(stays) + "  RUMs: " + std::to_string(rums)), std::string::npos)
        << text.out;
    const auto table = csv_rows(vqgroup(dir, "--stats --format csv " + shell_quoted(kDemoRss)).out);
    ASSERT_GT(table.size(), 2u);
    // Row 0 is the header and the totals come straight after it. The second and fifth cells are
    // empty in the totals row.
    EXPECT_EQ(table[1], (std::vector<std::string>{"total", "", std::to_string(stays), std::to_string(rums), ""}));
}

// The tree of data/demo/README.md: node number -> opcode, or the GHM of a leaf.
struct ReadmeNode {
    // -1 marks a leaf, which has a GHM instead; of the two fields only one is filled for a node
    // read from the page.
    int opcode = -1;
    std::string ghm;
};
std::map<int, ReadmeNode> readme_tree() {
    std::map<int, ReadmeNode> nodes;
    const std::string page = testsupport::read_file(fs::path(VQ_SOURCE_DIR) / "data/demo/README.md");
    // Group 1 is the node number, then either group 2 holds an opcode or group 3 a GHM. "[7] op 3"
    // gives node 7 with opcode 3, and "[8] 90C01Z" gives node 8 as a leaf.
    const std::regex entry(R"(\[(\d+)\]\s+(?:op (\d+)|(\d\d[A-Z]\d\d[A-Z])))");
    for (std::sregex_iterator it(page.begin(), page.end(), entry), end; it != end; ++it) {
        ReadmeNode n;
        if ((*it)[2].matched) n.opcode = std::stoi((*it)[2]);
        else n.ghm = (*it)[3];
        nodes[std::stoi((*it)[1])] = n;
    }
    return nodes;
}

TEST(Vqgroup, ExplainedPathsFollowTheTreeOfTheDemoReadme) {
    TempDir dir;
    const std::map<int, ReadmeNode> tree = readme_tree();
    // If the layout of the page changed and the pattern matched little or nothing, the test stops
    // here and does not go on with a nearly empty tree.
    ASSERT_GT(tree.size(), 100u);
    std::set<int> tree_opcodes;
    for (const auto& [number, n] : tree)
        if (n.opcode >= 0) tree_opcodes.insert(n.opcode);

    const ToolRun run = vqgroup(dir, "--explain --format jsonl " + shell_quoted(kDemoRss));
    // Takes the opcodes of inner steps only. Leaves have no opcode in the README and are left out
    // of tree_opcodes too, so the two sets can be compared as they are.
    std::set<int> reached;
    std::size_t walked = 0;
    for (const json& j : json_lines(run.out)) {
        const json& path = j["trace"]["path"];
        // An empty path means the stay did not get as far as the tree; it is neither checked nor
        // counted as walked.
        if (path.empty()) continue;
        SCOPED_TRACE(j["rss_number"].get<std::string>());
        ++walked;
        EXPECT_EQ(path.front()["node"], 0);
        for (std::size_t k = 0; k < path.size(); ++k) {
            const json& step = path[k];
            const int node = step["node"];
            // Asserted, since at() on the next line would throw for a node that the README does
            // not list.
            ASSERT_TRUE(tree.count(node)) << node;
            const ReadmeNode& listed = tree.at(node);
            // Every step but the last is an inner node and must carry the opcode the README lists;
            // the last must be a leaf.
            if (k + 1 < path.size()) {
                EXPECT_EQ(step["opcode"], listed.opcode) << "node " << node;
                reached.insert(step["opcode"].get<int>());
            } else {
                // The leaf: the GHM the README gives it, and the one the stay got
                // (90C01Z is split by the length of stay).
                EXPECT_EQ(step["opcode"], 12);
                EXPECT_EQ(step["ghm"], listed.ghm) << "node " << node;
                const std::string ghm = j["ghm"];
                if (listed.ghm == "90C01Z")
                    EXPECT_TRUE(ghm == "90H02Z" || ghm == "90H03Z") << ghm;
                else
                    EXPECT_EQ(ghm, listed.ghm);
            }
        }
    }
    EXPECT_GT(walked, 1000u);
    EXPECT_EQ(reached, tree_opcodes) << "the demo stays reach nodes of every opcode of the tree";

    // Asking for the trace changes no result.
    std::vector<json> traced = json_lines(run.out);
    // With the trace taken out, the remaining objects must equal those of a run without --explain,
    // key for key and in the same order.
    for (json& j : traced) j.erase("trace");
    EXPECT_EQ(traced, json_lines(vqgroup(dir, "--format jsonl " + shell_quoted(kDemoRss)).out));

    // The text form names each node of the same path with its opcode.
    const json first = json_lines(vqgroup(dir, "--explain --format jsonl --stay 0000001 " + shell_quoted(kDemoRss)).out).at(0);
    const ToolRun text = vqgroup(dir, "--explain --stay 0000001 " + shell_quoted(kDemoRss));
    // With a single stay chosen the expected status is 0, while a run over the whole demo file
    // ends with 1 for its lines that are not RUMs.
    EXPECT_EQ(text.status, 0) << text.err;
    for (const json& step : first["trace"]["path"])
        EXPECT_NE(text.out.find("    node " + std::to_string(step["node"].get<int>()) + "  op " +
                                std::to_string(step["opcode"].get<int>()) + " " + step["name"].get<std::string>()),
                  std::string::npos)
            << text.out;
}

TEST(Vqgroup, ExplainedAsCsvGivesARowPerStepOfTheJsonTrace) {
    TempDir dir;
    for (const bool v89 : {false, true}) {
        SCOPED_TRACE(v89 ? "version 8.9 demo file" : "version 9 demo file");
        // --demo89 takes the place of the input file on the command line, so both rounds run the
        // same checks.
        const std::string input = v89 ? "--demo89" : shell_quoted(kDemoRss);
        const ToolRun run = vqgroup(dir, "--explain --format csv " + input);
        EXPECT_EQ(run.status, 1) << run.err;  // the demo files hold lines that are not RUMs
        const std::vector<std::vector<std::string>> rows = csv_rows(run.out);
        ASSERT_FALSE(rows.empty());
        const std::vector<std::string> header{"rss_number", "first_line", "step", "rum",    "line",  "node",
                                              "code",       "value",      "answer", "child", "words"};
        EXPECT_EQ(rows.front(), header);
        std::map<std::string, std::size_t> col;
        for (std::size_t i = 0; i < header.size(); ++i) col[header[i]] = i;

        // The rows of each stay, by its first line, in the order of the file.
        std::map<std::int64_t, std::vector<std::vector<std::string>>> by_stay;
        std::vector<std::int64_t> order;
        for (std::size_t k = 1; k < rows.size(); ++k) {
            ASSERT_EQ(rows[k].size(), header.size()) << k;
            const std::int64_t first = std::stoll(rows[k][col.at("first_line")]);
            if (order.empty() || order.back() != first) order.push_back(first);
            by_stay[first].push_back(rows[k]);
        }
        const std::vector<json> traced = json_lines(vqgroup(dir, "--explain --format jsonl " + input).out);
        std::vector<std::int64_t> json_order;
        for (const json& j : traced) json_order.push_back(j["first_line"].get<std::int64_t>());
        EXPECT_EQ(order, json_order) << "one block of rows per stay, in the order of the file";

        std::set<std::string> steps;
        for (const json& j : traced) {
            SCOPED_TRACE(j["rss_number"].get<std::string>());
            // For a stay without CSV rows the brackets give an empty list, so the comparisons
            // below report the difference and nothing throws.
            const auto& stay_rows = by_stay[j["first_line"].get<std::int64_t>()];
            std::vector<std::vector<std::string>> checks, tree, diagnoses, acts;
            for (const auto& row : stay_rows) {
                EXPECT_EQ(row[col.at("rss_number")], j["rss_number"]);
                const std::string& step = row[col.at("step")];
                steps.insert(step);
                if (step == "check") checks.push_back({row[col.at("rum")], row[col.at("code")]});
                if (step == "tree") tree.push_back({row[col.at("node")], row[col.at("code")], row[col.at("answer")]});
                if (step == "diagnosis") diagnoses.push_back({row[col.at("value")]});
                if (step == "act") acts.push_back({row[col.at("value")]});
                if (step == "ghs") {
                    EXPECT_EQ(row[col.at("value")], j["ghs"]);
                }
            }
            // The checks and the path of the JSON trace, step for step.
            const json& trace = j["trace"];
            std::vector<std::vector<std::string>> json_checks, json_tree, json_diagnoses, json_acts;
            for (const json& c : trace["checks"])
                json_checks.push_back({std::to_string(c["rum"].get<int>()), std::to_string(c["code"].get<int>())});
            // A step without an answer in JSON, such as the leaf, is expected as an empty cell in
            // CSV, so both sides are brought to text before comparing.
            for (const json& n : trace["path"])
                json_tree.push_back({std::to_string(n["node"].get<int>()), std::to_string(n["opcode"].get<int>()),
                                     n.contains("answer") ? std::to_string(n["answer"].get<int>()) : std::string()});
            for (const json& d : trace["retained_diagnoses"]) json_diagnoses.push_back({d.get<std::string>()});
            for (const json& a : trace["retained_acts"]) {
                const std::string act = a.get<std::string>();
                // The JSON text of an act ends in two characters that the CSV value does not have;
                // a text of nine characters is compared by its first seven.
                json_acts.push_back({act.substr(0, act.size() - 2)});
            }
            // The check rows are compared only when the JSON trace has checks.
            if (!trace["checks"].empty()) {
                EXPECT_EQ(checks, json_checks);
            }
            EXPECT_EQ(tree, json_tree);
            EXPECT_EQ(diagnoses, json_diagnoses);
            EXPECT_EQ(acts, json_acts);
            // The leaf that ends the walk gives the GHM it names.
            if (!tree.empty() && trace["path"].back().contains("ghm")) {
                // Searching from the end finds the last tree row, which is the leaf. The list of
                // tree rows is known not to be empty, so the search finds one and the result can
                // be used.
                const auto leaf = std::find_if(stay_rows.rbegin(), stay_rows.rend(),
                                               [&](const auto& row) { return row[col.at("step")] == "tree"; });
                EXPECT_EQ((*leaf)[col.at("value")], trace["path"].back()["ghm"]);
                EXPECT_EQ((*leaf)[col.at("answer")], "");
            }
        }
        // Each of the two files must show each kind of step at least once; otherwise the
        // comparisons above could hold for a kind by comparing nothing.
        for (const char* step : {"check", "unit", "main_rum", "diagnosis", "act", "facts", "tree", "ghs_key", "ghs"})
            EXPECT_TRUE(steps.count(step)) << "the demo file explains a step " << step;
    }
    // The steps and the counts do not share one CSV stream.
    const ToolRun both = vqgroup(dir, "--explain --stats --format csv " + shell_quoted(kDemoRss));
    EXPECT_EQ(both.status, 64);
    EXPECT_NE(both.err.find("two tables"), std::string::npos) << both.err;
}

// The expected set is built from the explained paths of all stays and the filter must give exactly
// that set, so both a missing and an extra stay fail. RSS number and first line together name a
// stay, which keeps apart two stays with one number.
TEST(Vqgroup, AtNodeListsTheStaysWhosePathReachesIt) {
    TempDir dir;
    std::set<std::string> through_6;
    for (const json& j : json_lines(vqgroup(dir, "--explain --format jsonl " + shell_quoted(kDemoRss)).out))
        for (const json& step : j["trace"]["path"])
            if (step["node"] == 6) through_6.insert(j["rss_number"].get<std::string>() + "@" + std::to_string(j["first_line"].get<long>()));
    ASSERT_FALSE(through_6.empty());
    std::set<std::string> listed;
    for (const json& j : json_lines(vqgroup(dir, "--at-node 6 --format jsonl " + shell_quoted(kDemoRss)).out))
        listed.insert(j["rss_number"].get<std::string>() + "@" + std::to_string(j["first_line"].get<long>()));
    EXPECT_EQ(listed, through_6);
}

// The first lines of the first two stays of the demo file, as read, and
// their RUM texts without a grouping prefix.
struct DemoLines {
    // Both are single lines: of a stay with several RUMs only the first RUM is held. The methods
    // take off the prefix and need a line for which prefix_length gives a value.
    std::string first, second;
    std::string first_rum() const { return first.substr(*vqgroup::prefix_length(first)); }
    std::string second_rum() const { return second.substr(*vqgroup::prefix_length(second)); }
};
DemoLines two_demo_stays() {
    std::istringstream in(testsupport::read_file(kDemoRss));
    DemoLines d;
    std::string line;
    std::getline(in, d.first);
    // Goes past further RUMs of the first stay until the RSS number changes. The prefix is taken
    // off each line first, since rss_number expects the bare RUM text.
    while (std::getline(in, line))
        if (vqgroup::rss_number(line.substr(*vqgroup::prefix_length(line))) != vqgroup::rss_number(d.first_rum()))
            break;
    d.second = line;
    return d;
}

TEST(Vqgroup, BadInputGetsAMessageAndItsStatus) {
    TempDir dir;
    const DemoLines demo = two_demo_stays();
    ASSERT_EQ(*vqgroup::prefix_length(demo.first), 15u) << "the demo file's first line carries a grouping prefix";
    const std::string plain_first = demo.first_rum(), plain_second = demo.second_rum();

    // A line that is not a RUM, between two stays: reported with its number;
    // as in the generators, the RUM gathered before it goes with it and the
    // next stay is grouped.
    testsupport::write_file(dir.file("bad.rss"), plain_first + "\nnot a RUM at all\n" + plain_second + "\n");
    const ToolRun bad = vqgroup(dir, "--format jsonl " + shell_quoted(dir.file("bad.rss")));
    EXPECT_EQ(bad.status, 1);
    const std::string first_rss(vqgroup::rss_number(plain_first));
    EXPECT_NE(bad.err.find(", line 2: not a RUM: positions 10 to 12 hold \" at\", which is no record form; the RUM of RSS " +
                           first_rss + " before it is dropped with it"),
              std::string::npos)
        << bad.err;
    const std::vector<json> grouped = json_lines(bad.out);
    ASSERT_EQ(grouped.size(), 1u);
    EXPECT_EQ(grouped[0]["first_line"], 3);
    EXPECT_EQ(grouped[0]["rss_number"], std::string(vqgroup::rss_number(plain_second)));

    // A binary file is refused and nothing of it is echoed.
    std::string binary(4096, '\0');
    // Since 7 is odd, i * 7 cut to a byte goes through all 256 values in every 256 steps, so the
    // file holds zeros, control characters and bytes above 127.
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7);
    testsupport::write_file(dir.file("binary.rss"), binary);
    const ToolRun refused = vqgroup(dir, shell_quoted(dir.file("binary.rss")));
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("is not a text file"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
    // The file has 4096 bytes, so a message that repeated its content would go well past this
    // limit.
    EXPECT_LT(refused.err.size(), 300u);

    // An RSS number or a node that is not there.
    const ToolRun no_stay = vqgroup(dir, "--stay 9999999 " + shell_quoted(dir.file("bad.rss")));
    EXPECT_EQ(no_stay.status, 4);
    EXPECT_NE(no_stay.err.find("no stay of RSS number 9999999"), std::string::npos) << no_stay.err;
    const ToolRun no_node = vqgroup(dir, "--at-node 100000 " + shell_quoted(dir.file("bad.rss")));
    EXPECT_EQ(no_node.status, 4);
    EXPECT_NE(no_node.err.find("unknown node 100000"), std::string::npos) << no_node.err;

    // A RUM one character longer than its counts say: grouped in error with
    // code 59, which the explanation gives as raised when the text was read.
    testsupport::write_file(dir.file("long.rss"), plain_first + " \n");
    const ToolRun longer = vqgroup(dir, "--explain " + shell_quoted(dir.file("long.rss")));
    // A stay grouped in error is a result and not a failure of the tool, so the status stays 0.
    EXPECT_EQ(longer.status, 0) << longer.err;
    EXPECT_NE(longer.out.find("GHM 90Z00Z  return code 059 (in error)"), std::string::npos) << longer.out;
    // The meaning is taken from the engine's catalogue, so the test follows when its wording
    // changes.
    EXPECT_NE(longer.out.find("    RUM 1: code 59 " + std::string(vq9::code_meaning(vq9::CodeKind::rum, 59)) +
                              ", as the RUM text was read, on the format version (positions 10-12) \"011\""),
              std::string::npos)
        << longer.out;
    EXPECT_NE(longer.out.find("  the stay stopped before the main RUM"), std::string::npos) << longer.out;

    // A missing file.
    EXPECT_EQ(vqgroup(dir, shell_quoted(dir.file("absent.rss"))).status, 64);
}

TEST(Vqgroup, EveryRecordFormGroupsAsItsRumText) {
    TempDir dir;
    const DemoLines demo = two_demo_stays();
    const std::string a = demo.first_rum(), b = demo.second_rum();
    testsupport::write_file(dir.file("plain.rss"), a + "\n" + b + "\n");
    const ToolRun plain = vqgroup(dir, "--format csv " + shell_quoted(dir.file("plain.rss")));
    ASSERT_EQ(plain.status, 0) << plain.err;
    const auto expected = csv_rows(plain.out);
    // The header and one row for each of the two stays; this result is the measure for all the
    // forms below.
    ASSERT_EQ(expected.size(), 3u);

    // The line numbers and the grouping read differ from form to form.
    const auto without_read_ghm = [](std::vector<std::vector<std::string>> rows) {
        for (auto& r : rows) {
            r.pop_back();
            r.erase(r.begin() + 1);
        }
        return rows;
    };
    struct Form {
        const char* name;
        std::string text;
    };
    // The header line moves each stay down by one line, and the last form has no line end after
    // its second RUM; neither may change the grouping or the status.
    const Form forms[] = {
        {"15-character prefixes", demo.first + "\n" + demo.second + "\n"},
        {"a private-sector header line", "HEADER   001  0101202431122024\n" + demo.first + "\n" + demo.second + "\n"},
        {"CRLF line ends and no final line end", a + "\r\n" + b},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        testsupport::write_file(dir.file("form.rss"), f.text);
        const ToolRun r = vqgroup(dir, "--format csv " + shell_quoted(dir.file("form.rss")));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(without_read_ghm(csv_rows(r.out)), without_read_ghm(expected));
    }
    // The standard input reads as the file.
    const ToolRun piped = vqgroup(dir, "--format csv -", dir.file("plain.rss").string());
    EXPECT_EQ(piped.out, plain.out);
}

// Writes the file of `o` and returns, by RSS number, the GHM and return code
// the generator promises, the return code written as the stay's engine
// writes it (three digits in version 9, two in version 8.9).
std::map<std::string, std::string> write_promised(const rssgen::Options& o, const fs::path& path) {
    std::ofstream file(path, std::ios::binary);
    rssgen::write_rss(o, file);
    std::map<std::string, std::string> expected;
    // A second generator with the same options must produce the same stays as the one that wrote
    // the file; the promises belong to the file only as long as the options fix the stays
    // entirely.
    rssgen::Generator g(o);
    rssgen::Stay s;
    while (g.next(s)) {
        char rss[16], line[64];
        // Seven digits with leading zeros, as the tool prints the number: 12 becomes "0000012",
        // the key under which the output is looked up.
        std::snprintf(rss, sizeof rss, "%07u", s.rss);
        const bool v89 = rssgen::classification_of(s.form) == rssgen::Classification::v89;
        // The blank after the number closes the code: "return code 00 " is not found in "return
        // code 000 ", so a code with the wrong number of digits fails.
        std::snprintf(line, sizeof line, v89 ? "GHM %s  return code %02d " : "GHM %s  return code %03d ",
                      s.expected.ghm.c_str(), s.expected.return_code);
        expected[rss] = line;
    }
    return expected;
}

void expect_each_stay_as_promised(const std::map<std::string, std::string>& expected, const std::string& out) {
    std::map<std::string, std::string> lines;
    std::istringstream in(out);
    // Lines starting with "RSS " belong to a stay, and the seven characters after it are the key;
    // other lines, such as the totals, are passed over.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("RSS ", 0) == 0) lines[line.substr(4, 7)] = line;
    // Equal counts, with each expected number found below, mean that the output has neither a
    // missing nor an extra stay.
    ASSERT_EQ(lines.size(), expected.size());
    for (const auto& [rss, want] : expected) {
        ASSERT_EQ(lines.count(rss), 1u) << rss;
        EXPECT_NE(lines.at(rss).find(want), std::string::npos) << lines.at(rss) << "\nwanted: " << want;
    }
}

TEST(Vqgroup, GroupsEachStayThroughTheEngineOfItsVersion) {
    TempDir dir;
    struct Case {
        const char* name;
        std::uint64_t seed;
        std::vector<rssgen::Form> forms;
    };
    using rssgen::Form;
    // Both cases contain version-8.9 forms, so the line about the version-8.9 engine must appear
    // in each; the second also checks that every stay goes to its own engine when they alternate.
    const Case cases[] = {
        {"version-8.9 forms only", 5, std::vector<Form>(rssgen::kForms89.begin(), rssgen::kForms89.end())},
        {"both versions mixed", 6, {Form::ccam89_grouped, Form::cdam89_short, Form::ccam_grouped, Form::cdam}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rssgen::Options o;
        o.seed = c.seed;
        o.rum_count = 600;
        o.forms = c.forms;
        const auto expected = write_promised(o, dir.file("stays.rss"));
        const ToolRun r = vqgroup(dir, shell_quoted(dir.file("stays.rss")));
        ASSERT_EQ(r.status, 0) << r.err;
        expect_each_stay_as_promised(expected, r.out);
        EXPECT_NE(r.out.find(" stays of the format versions 007 and 008 grouped by the version-8.9 engine"),
                  std::string::npos)
            << r.out;
    }
}

TEST(Vqgroup, Version89TablesThatCannotBeUsed) {
    TempDir dir;
    // The folder exists but holds no tables, so the failure has its own status 3, apart from the
    // 64 for wrong use.
    fs::create_directory(dir.file("empty"));
    rssgen::Options o;
    o.rum_count = 50;
    o.forms = {rssgen::Form::ccam89};
    write_promised(o, dir.file("stays.rss"));
    const ToolRun r =
        vqgroup(dir, "--tables89 " + shell_quoted(dir.file("empty")) + " " + shell_quoted(dir.file("stays.rss")));
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("--tables89"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "no stay is grouped";
}

TEST(Vqgroup, TheVersion89DemoFileByDefault) {
    TempDir dir;
    const ToolRun r = vqgroup(dir, "--demo89 --quiet");
    // Lines that are not RUMs in the demo file may give 1; a higher status would mean that the run
    // itself failed.
    EXPECT_LE(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("grouped by the version-8.9 engine"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("RSS "), std::string::npos) << "--quiet prints the totals only";
}

}  // namespace
