// korvalp through its exported entry: a copy of libkorvalpquenta.so in a
// folder of its own, with the engines beside it (the real ones or the fake
// engines of fake_engine.cpp), run on RSS files the tests write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "private/korvalp.h"
#include "tests/support/demo89_stays.h"
#include "tests/support/loaded_library.h"
#include "tests/support/rum_builder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::read_lines;
using testsupport::TempDir;
using testsupport::write_file;

const fs::path kBuild = VQ_BUILD_DIR;
// Folder of the fake engines, with one subfolder for each variant: complete ones, and ones that
// lack a single entry or variable.
const fs::path kFakes = VQ_FAKE_ENGINES_DIR;
// The FINESS number in nine characters, 123, two blanks, then the two dates of the period as day,
// month and year. The history test finds them again as 123, 01/01/2024 and 31/12/2024.
const std::string kHeader = "750100042123  010120243112202400";

// The engine libraries to put beside the generator.
struct Engines {
    // An empty path in either field means that the library is not copied, which is how a test
    // makes an engine missing.
    fs::path vq89;  // empty: none
    fs::path vq9;
};
// The two pairs take the same places in the generator's folder, so a test changes from real to
// fake engines just by the constructor's argument.
const Engines kReal{kBuild / "lib/libvq89.so", kBuild / "lib/libvq9.so"};
const Engines kFake{kFakes / "v89/libvq89.so", kFakes / "v9/libvq9.so"};

// A copy of the generator library with its engines, loaded privately.
class Generator {
public:
    // Builds a folder holding the generator and the chosen engines, then loads the generator from
    // there. Because the folder belongs to this object, tests with different engines do not see
    // each other's libraries.
    explicit Generator(const Engines& engines) : folder_(dir_.path() / "lib") {
        fs::create_directories(folder_);
        fs::copy_file(kBuild / "lib/libkorvalpquenta.so", folder_ / "libkorvalpquenta.so");
        // The copy takes the fixed name whatever the source is called, so a test can even put a
        // table file in the place of an engine.
        if (!engines.vq89.empty()) fs::copy_file(engines.vq89, folder_ / "libvq89.so");
        if (!engines.vq9.empty()) fs::copy_file(engines.vq9, folder_ / "libvq9.so");
        // Loaded only once its engines are beside it.
        lib_.emplace((folder_ / "libkorvalpquenta.so").string());
        // The function is found by its exported name, as a program loading the library would do
        // it.
        entry_ = lib_->entry<korvalp_entry>("korvalp");
    }

    // The pointer leads into the loaded library, so it must not be used after this object is gone.
    korvalp_entry entry() const { return entry_; }
    // Whether an engine library of the folder is still mapped.
    bool engine_mapped() const {
        // On Linux this file lists the process's mappings with their paths. The temporary folder
        // is part of the path searched for, so engines loaded from elsewhere do not count. Tests
        // ask after a run, to see that the generator has unloaded both engines.
        const std::string maps = read_file("/proc/self/maps");
        return maps.find((folder_ / "libvq9.so").string()) != std::string::npos ||
               maps.find((folder_ / "libvq89.so").string()) != std::string::npos;
    }

private:
    // Must stay ahead of folder_, which the constructor derives from it: members are initialized
    // in the order of declaration.
    TempDir dir_;
    fs::path folder_;
    std::optional<testsupport::LoadedLibrary> lib_;  // unloaded before its folder goes
    korvalp_entry entry_ = nullptr;
};

// What a run left.
struct Outcome {
    // Stays at -1 until a run has filled it; the results expected by the tests are 0 or more.
    int result = -1;
    std::string rsa, keys, log, errors, history, diff;
    // Cuts the RSA text at its line ends. Index 0 is the header line and the records start at 1.
    // An empty file gives no lines at all, so tests check the size before they index.
    std::vector<std::string> rsa_lines() const {
        std::vector<std::string> lines;
        std::size_t at = 0;
        while (at < rsa.size()) {
            const std::size_t nl = rsa.find('\n', at);
            // Without a last line end, nl is npos and the length becomes huge; substr then stops
            // at the end of the text. So "a\nb" gives "a" and "b", and "a\n" gives just "a".
            lines.push_back(rsa.substr(at, nl - at));
            at = nl == std::string::npos ? rsa.size() : nl + 1;
        }
        return lines;
    }
};

// The folders and files of one run.
class RunFiles {
    TempDir dir_;  // first: the paths below are made from it

public:
    // The table folder is ready at once, linked to the demo tables; the input is left to the test,
    // through input() or input_bytes().
    RunFiles() {
        fs::create_directories(dir_.path() / "tables");
        fs::create_directory_symlink(kBuild / "data/demo/tables", dir_.path() / "tables/vq99");
        fs::create_directory_symlink(kBuild / "data/demo89/tables", dir_.path() / "tables/vq89");
    }
    // Only forms the path; nothing is created, so it also serves for files that must not exist.
    fs::path file(const std::string& name) const { return dir_.path() / name; }
    std::string path(const std::string& name) const { return file(name).string(); }

    // Ends each line with a plain line feed. Tests about carriage returns, a missing last line end
    // or odd bytes write their text with input_bytes().
    void input(const std::vector<std::string>& lines, bool header = true) {
        std::string text = header ? kHeader + "\n" : "";
        for (const std::string& l : lines) text += l + "\n";
        write_file(file("in.rss"), text);
    }
    void input_bytes(const std::string& bytes) { write_file(file("in.rss"), bytes); }

    // Paths of the run; tests change some before the call.
    std::string rss = path("in.rss"), rsa = path("out.rsa"), tables = path("tables"), keys = path("keys.txt"),
                log = path("log.txt"), errors = path("errors.txt"), history = path("history.txt"),
                diff = path("diff.txt");
    // The generator takes 0, 1 or 2; other values are refused at its start.
    std::int32_t sp_mode = 0;

    // Passes the paths in the fixed order of the exported function, then gathers what the run
    // left. It changes nothing in this object, so a test can go on to look at the files
    // themselves.
    Outcome call(const Generator& g) const {
        Outcome o;
        o.result = g.entry()(rss.c_str(), rsa.c_str(), tables.c_str(), keys.c_str(), log.c_str(), errors.c_str(),
                             history.c_str(), diff.c_str(), sp_mode);
        // Regular files only: a device such as /dev/full reads without end.
        const auto read = [](const std::string& p) { return fs::is_regular_file(p) ? read_file(p) : std::string(); };
        // A file that was not created reads as an empty string, the same as an empty one. Tests
        // that need the difference ask fs::exists.
        o.rsa = read(rsa);
        o.keys = read(keys);
        o.log = read(log);
        o.errors = read(errors);
        o.history = read(history);
        o.diff = read(diff);
        return o;
    }
};

// A grouped record: the 15-character prefix, then the RUM text.
std::string grouped(const std::string& ghm6, const std::string& form, const std::string& rc, const std::string& text,
                    const std::string& classif = "11") {
    // The prefix is 2 + 6 + 1 + 3 + 3 = 15 characters: "11", "01C03V", a blank, "111" and "000"
    // give "1101C03V 111000". The first two parts are cut to their width, but form and rc are
    // taken whole and must have three characters.
    std::string p = classif.substr(0, 2) + ghm6.substr(0, 6) + " " + form + rc;
    return p + text;
}

// A version-9 RUM text of RSS number `rss`.
std::string rum9(const std::string& rss, const std::string& version = "011") {
    // The FINESS is the one in kHeader, so header and records agree.
    testsupport::Rum r;
    r.finess = "750100042";
    r.rss = rss;
    r.version = version;
    // Version 012 carries its act in the CDAM list, the others in the CCAM list.
    if (version == "012") r.cdam_acts = {testsupport::CdamAct{}};
    else r.ccam_acts = {testsupport::CcamAct{}};
    return r.text();
}
// The record most tests use: form 111, the default version 011, and a read grouping of 01C03V with
// code 000, which is also what the fake engines compute. Left at its defaults it therefore counts
// as grouped identically.
std::string line9(const std::string& rss, const std::string& ghm6 = "01C03V", const std::string& rc = "000") {
    return grouped(ghm6, "111", rc, rum9(rss));
}

// A version-8.9 RUM text of the demo with RSS number `rss`.
std::string rum89(const std::string& rss, std::size_t stay = 0, std::size_t unit = 0) {
    // Built once and kept, as the demo stays do not change; the text is copied below before it is
    // altered. An index beyond the demo throws instead of reading past the end.
    static const std::vector<testsupport::DemoStay89> stays = testsupport::demo89_stays();
    std::string t = stays.at(stay).texts.at(unit);
    // Replacements in a text of fixed columns: the FINESS takes characters 0 to 8 and the RSS
    // number 12 to 18, so `rss` must have exactly seven characters or everything behind it would
    // shift.
    t.replace(0, 9, "750100042");
    t.replace(12, 7, rss);
    return t;
}
std::string line89(const std::string& rss, const std::string& ghm6 = "01C03V", const std::string& rc = "000") {
    // The form follows the RUM's own version in characters 9 to 11: 008 goes into form 110, the
    // other version of the demo into 109. The classification is 89 in place of 11.
    const std::string t = rum89(rss);
    return grouped(ghm6, t.substr(9, 3) == "008" ? "110" : "109", rc, t, "89");
}

// The log of the fake engines' calls.
class CallLog {
public:
    // Names the file in which the fake engines note their calls. It has to exist before the run
    // whose calls are wanted.
    CallLog() { setenv("FAKE_ENGINE_LOG", dir_.file("calls.txt").c_str(), 1); }
    // Also clears FAKE_ENGINE_RC, which tests set themselves. As this is the destructor, it
    // happens even when a fatal assertion leaves the test early, and the next test starts with
    // engines that return their normal code.
    ~CallLog() {
        unsetenv("FAKE_ENGINE_LOG");
        unsetenv("FAKE_ENGINE_RC");
    }
    // No file means that no call was noted, which is an answer and not an error.
    std::vector<std::string> calls() const {
        return fs::exists(dir_.file("calls.txt")) ? read_lines(dir_.file("calls.txt")) : std::vector<std::string>{};
    }

private:
    TempDir dir_;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The calls of one engine ("9" or "89") among those logged, in their order.
std::vector<std::string> calls_of(const std::vector<std::string>& calls, const std::string& engine) {
    // A logged call reads like "grp 89 2": the function, the engine, then the number of RUMs; a
    // release is just "free_ptr 9". The second word is compared whole, so "9" does not pick up
    // "89".
    std::vector<std::string> of;
    for (const std::string& c : calls) {
        std::istringstream words(c);
        std::string call;
        std::string which;
        words >> call >> which;
        if (which == engine) of.push_back(c);
    }
    return of;
}

// Whether every grp of libvq9 is followed at once by its free_ptr.
bool each_libvq9_stay_released(const std::vector<std::string>& calls) {
    // Calls of libvq89 are passed over, since that engine has no release. An empty list gives
    // true, so a test that depends on this must also check that calls were made.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].rfind("grp 9 ", 0) != 0) continue;
        // A grp of libvq9 as the very last call fails too: its release is missing.
        if (i + 1 == calls.size() || calls[i + 1] != "free_ptr 9") return false;
    }
    return true;
}

// --- Start of a run -------------------------------------------------------------------

TEST(KorvalpStart, EachFailureWithItsMessageFileAndResult) {
    // Each case alters one thing in a sound run through `change`, and `file` picks the output in
    // which the message must stand.
    struct Case {
        const char* name;
        void (*change)(RunFiles&);
        int result;
        std::string Outcome::*file;
        std::string message;
    };
    // Failures to open a file and a wrong mode are told in the error file; missing tables and a
    // refused format are told in the log. The messages are Latin-1 bytes, and a literal is split
    // after \xE9 when the next letter is a hexadecimal digit, because the escape would otherwise
    // take that letter in.
    const std::vector<Case> cases = {
        {"log cannot be created", [](RunFiles& r) { r.log = r.path("none/log.txt"); }, 2, &Outcome::errors,
         "Pb d'ouverture du fichier log : "},
        {"history cannot be created", [](RunFiles& r) { r.history = r.path("none/h.txt"); }, 2, &Outcome::errors,
         "Pb d'ouverture du fichier historique : "},
        {"sp_mode 3", [](RunFiles& r) { r.sp_mode = 3; }, 1, &Outcome::errors,
         "valeur du param\xE8tre des soins palliatifs incorrecte : doit etre egale \xE0 0 si pas de SP, 1 si UM de "
         "SP ou 2 si lit d\xE9" "di\xE9s de SP\n"},
        {"sp_mode -1", [](RunFiles& r) { r.sp_mode = -1; }, 1, &Outcome::errors, "valeur du param\xE8tre"},
        {"input missing", [](RunFiles& r) { r.rss = r.path("missing.rss"); }, 2, &Outcome::errors,
         "Erreur d'ouverture du fichier en entree "},
        {"RSA cannot be created", [](RunFiles& r) { r.rsa = r.path("none/o.rsa"); }, 2, &Outcome::errors,
         "Erreur d'ouverture du fichier en sortie "},
        {"differences cannot be created", [](RunFiles& r) { r.diff = r.path("none/d.txt"); }, 2, &Outcome::errors,
         "Pb d'ouverture du fichier des diff\xE9rences de groupage\n"},
        {"tables missing", [](RunFiles& r) { r.tables = r.path("no_tables"); }, 2, &Outcome::log, "Tables non trouvees\n"},
        {"keys cannot be created", [](RunFiles& r) { r.keys = r.path("none/k.txt"); }, 2, &Outcome::errors,
         "Pb d'ouverture du fichier cles : "},
        {"empty file", [](RunFiles& r) { r.input_bytes(""); }, 4, &Outcome::log, "Format de fichier non accept\xE9\n"},
        {"header alone", [](RunFiles& r) { r.input_bytes(kHeader + "\n"); }, 4, &Outcome::log,
         "Format de fichier non accept\xE9\n"},
        {"first record of no grouped form", [](RunFiles& r) { r.input({rum9("0000001")}); }, 4, &Outcome::log,
         "Format de fichier non accept\xE9\n"},
        {"first record too long", [](RunFiles& r) { r.input({std::string(70000, 'x')}); }, 4, &Outcome::log,
         "\nFichier au format incorrect\nEnregistrement sans CR+LF pour un fichier DOS\n"},
    };
    // One loaded generator serves all the cases in turn, so this also shows that a failed start
    // leaves nothing that spoils the next call.
    const Generator g(kFake);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFiles run;
        // A good file first; `change` then spoils a path, the mode or this very file.
        run.input({line9("0000001")});
        c.change(run);
        const Outcome o = run.call(g);
        EXPECT_EQ(o.result, c.result);
        // A search and not an equality, since some messages go on with the path concerned.
        EXPECT_TRUE(contains(o.*c.file, c.message)) << o.*c.file;
        EXPECT_FALSE(g.engine_mapped());
    }
}

TEST(KorvalpStart, BadSpModeLeavesLogAndHistoryEmptyAndCreatesNothingElse) {
    const Generator g(kFake);
    RunFiles run;
    run.input({line9("0000001")});
    run.sp_mode = 3;
    EXPECT_EQ(run.call(g).result, 1);
    // Existing but empty: the log and the history are opened before the mode is checked, the three
    // files below after it.
    EXPECT_TRUE(fs::exists(run.file("log.txt")) && fs::file_size(run.file("log.txt")) == 0);
    EXPECT_TRUE(fs::exists(run.file("history.txt")) && fs::file_size(run.file("history.txt")) == 0);
    for (const char* f : {"out.rsa", "keys.txt", "diff.txt"}) EXPECT_FALSE(fs::exists(run.file(f))) << f;
}

TEST(KorvalpStart, EachOfTheSixTablesIsChecked) {
    const Generator g(kFake);
    // Two folders with three tables each make the six runs; each lacks exactly one table, so a
    // check that the generator dropped would show under that table's name.
    for (const char* folder : {"vq89", "vq99"}) {
        for (const char* table : {"arbredec.tab", "diag10cr.tab", "actecara.tab"}) {
            SCOPED_TRACE(std::string(folder) + "/" + table);
            RunFiles run;
            run.input({line9("0000001")});
            // A folder holding every table of the demo but one.
            const fs::path tables = run.file("partial");
            for (const char* f : {"vq89", "vq99"}) {
                fs::create_directories(tables / f);
                const fs::path from = kBuild / (std::string(f) == "vq89" ? "data/demo89/tables" : "data/demo/tables");
                // Real copies are needed here, because a link to the demo folder could not leave
                // one file out.
                for (const auto& e : fs::directory_iterator(from))
                    if (!(std::string(f) == folder && e.path().filename() == table))
                        fs::copy_file(e.path(), tables / f / e.path().filename());
            }
            run.tables = tables.string();
            const Outcome o = run.call(g);
            EXPECT_EQ(o.result, 2);
            // The whole log is compared: the run stops at this line and writes no report.
            EXPECT_EQ(o.log, "Tables non trouvees\n");
            // The key file is opened only after the tables have been found.
            EXPECT_FALSE(fs::exists(run.file("keys.txt")));
        }
    }
}

TEST(KorvalpStart, TableDirectoryWithOrWithoutTrailingSlashGivesTheSameRun) {
    const Generator g(kFake);
    RunFiles a, b;
    a.input({line9("0000001")});
    b.input({line9("0000001")});
    // Gives the folder a closing slash, while the other run has none; the generator must join the
    // table names correctly in both.
    b.tables += "/";
    const Outcome oa = a.call(g), ob = b.call(g);
    EXPECT_EQ(oa.result, 0);
    // Only the RSA files are compared: the logs name the paths of their runs, and these lie in two
    // different temporary folders.
    EXPECT_EQ(oa.rsa, ob.rsa);
}

// --- Binding ------------------------------------------------------------------------------

TEST(KorvalpBinding, MissingLibrariesEntriesAndVariables) {
    struct Case {
        const char* name;
        Engines engines;
        std::string message;
    };
    // The messages tell three steps apart: the library cannot be loaded, it loads but has no grp,
    // or it has grp but not the variable _igs. Both engines are bound even though the input holds
    // a version-9 stay only, so a missing libvq89 ends the run as well.
    const std::vector<Case> cases = {
        {"libvq9 absent", {kFakes / "v89/libvq89.so", {}}, "Impossible de charger la dll\n"},
        {"libvq89 absent", {{}, kFakes / "v9/libvq9.so"}, "Impossible de charger la dll\n"},
        {"libvq9 without grp", {kFakes / "v89/libvq89.so", kFakes / "v9_no_grp/libvq9.so"},
         "Impossible d'acceder a la dll\n"},
        {"libvq89 without grp", {kFakes / "v89_no_grp/libvq89.so", kFakes / "v9/libvq9.so"},
         "Impossible d'acceder a la dll\n"},
        {"libvq89 without _igs", {kFakes / "v89_no_igs/libvq89.so", kFakes / "v9/libvq9.so"},
         "Impossible d'acceder aux variables internes de la dll\n"},
        {"a file that is no library", {kFakes / "v89/libvq89.so", kBuild / "data/demo/tables/arbredec.tab"},
         "Impossible de charger la dll\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Generator g(c.engines);
        RunFiles run;
        run.input({line9("0000001")});
        const Outcome o = run.call(g);
        EXPECT_EQ(o.result, 2);
        // Compared whole, so nothing may follow the message, a report included.
        EXPECT_EQ(o.log, c.message);
        // Nothing beyond the header line reached the RSA file.
        EXPECT_EQ(o.rsa, kHeader + "\n");
        EXPECT_TRUE(o.keys.empty());
        // An engine that did load before the other failed must be unloaded again.
        EXPECT_FALSE(g.engine_mapped());
    }
}

TEST(KorvalpBinding, LibvqNineWithoutFreePtrGroupsWithoutReleaseCalls) {
    // Declared ahead of the run so that its variable is set when the engines are called.
    const CallLog calls;
    const Generator g({kFakes / "v89/libvq89.so", kFakes / "v9_no_free_ptr/libvq9.so"});
    RunFiles run;
    run.input({line9("0000001"), line9("0000002")});
    const Outcome o = run.call(g);
    EXPECT_EQ(o.result, 0);
    // The release entry is optional: when libvq9 does not export it, both stays are still grouped
    // and no free_ptr appears between the calls.
    EXPECT_EQ(calls.calls(), (std::vector<std::string>{"grp 9 1", "grp 9 1"}));
    // The header and one record for each of the two RSS numbers.
    EXPECT_EQ(o.rsa_lines().size(), 3u);
}

TEST(KorvalpBinding, EachEngineGroupsTheStaysOfItsVersionAndOnlyLibvqNineIsReleased) {
    const CallLog calls;
    const Generator g(kFake);
    RunFiles run;
    // The first two lines share an RSS number and form one stay of two RUMs, hence "grp 89 2"
    // below. The version-9 stay stands between two of version 8.9, so both engines are needed in
    // turn.
    run.input({line89("0000001"), line89("0000001"), line9("0000002"), line89("0000003")});
    const Outcome o = run.call(g);
    EXPECT_EQ(o.result, 0);
    // Each engine sees its own stays in input order (the run may group the
    // stays of one engine before those of the other), and the outputs keep
    // the order of the file.
    const std::vector<std::string> all = calls.calls();
    EXPECT_EQ(calls_of(all, "89"), (std::vector<std::string>{"grp 89 2", "grp 89 1"}));
    EXPECT_EQ(calls_of(all, "9"), (std::vector<std::string>{"grp 9 1", "free_ptr 9"}));
    EXPECT_TRUE(each_libvq9_stay_released(all));
    const std::vector<std::string> keys = read_lines(run.keys);
    ASSERT_EQ(keys.size(), 3u);
    // A key line starts with the rank of the RSA in ten digits. Nine zeros and one digit are
    // enough here, as there are only three stays.
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i].substr(0, 10), "000000000" + std::to_string(i + 1));
    EXPECT_FALSE(g.engine_mapped());
}

TEST(KorvalpBinding, AFileOfVersionEightNineStaysNeverCallsLibvqNine) {
    const CallLog calls;
    const Generator g(kFake);
    RunFiles run;
    run.input({line89("0000001"), line89("0000002")});
    EXPECT_EQ(run.call(g).result, 0);
    // The full list is compared, so a stray grp or free_ptr of libvq9 would show.
    EXPECT_EQ(calls.calls(), (std::vector<std::string>{"grp 89 1", "grp 89 1"}));
}

TEST(KorvalpBinding, EngineWithoutItsTablesEndsTheRunWithoutReport) {
    // The first stay belongs to one engine, then to the other, so the code is met first from each
    // of them.
    for (const std::string& line : {line9("0000001"), line89("0000001")}) {
        const CallLog calls;
        // Makes the fake engines return 9, the code for tables they could not open. Unlike a
        // rejected stay, this ends the whole run.
        setenv("FAKE_ENGINE_RC", "9", 1);
        const Generator g(kFake);
        RunFiles run;
        run.input({line, line9("0000002")});
        const Outcome o = run.call(g);
        EXPECT_EQ(o.result, 2);
        EXPECT_EQ(o.log, "Probleme d'ouverture des tables\n");
        EXPECT_TRUE(o.history.empty());
        // The stay after it may have been grouped too, but nothing of it is
        // written; every stay of libvq9 is released.
        EXPECT_EQ(o.rsa, kHeader + "\n");
        EXPECT_TRUE(each_libvq9_stay_released(calls.calls()));
        // Needed beside the check above, which would also hold if no engine had been called.
        EXPECT_FALSE(calls.calls().empty());
        EXPECT_FALSE(g.engine_mapped());
    }
}

// --- Stays --------------------------------------------------------------------------------

TEST(KorvalpStays, FormatRefusedByTheEngineRejectsTheStayWithItsVariant) {
    struct Case {
        std::string line;
        std::string code;
    };
    // The code in the message is a 2 followed by the last two digits of the record's form: 111
    // gives 211 and 109 gives 209.
    for (const Case& c : {Case{line9("0000001"), "211"}, Case{line89("0000001"), "209"}}) {
        const CallLog calls;
        // With 59 the engine refuses the format of the RUMs, and the stay is rejected instead of
        // being written.
        setenv("FAKE_ENGINE_RC", "59", 1);
        const Generator g(kFake);
        RunFiles run;
        // Two lines with one RSS number make a single stay. The rejection counts both records, but
        // the message names just the last one, number 2; the header has no number.
        run.input({c.line, c.line});
        const Outcome o = run.call(g);
        EXPECT_EQ(o.result, 7);
        EXPECT_TRUE(contains(o.log, "750100042" + c.code + "XXXXXXXXXX Enregistrement no 2 du fichier d'entr\xE9" +
                                        "e : Format de RUM non conforme\n"))
            << o.log;
        EXPECT_TRUE(contains(o.log, "     2 Enregistrements rejet\xE9s - Format Non Conforme - \n"));
        // Only the header is left in the RSA file.
        EXPECT_EQ(o.rsa_lines().size(), 1u);
    }
}

TEST(KorvalpStays, EngineErrorCodeGivesResultSevenAndStillAnRsa) {
    const CallLog calls;
    // A 2 from the engine does not reject the stay: its record is written with the code in it, and
    // the run ends with 7.
    setenv("FAKE_ENGINE_RC", "2", 1);
    const Generator g(kFake);
    RunFiles run;
    run.input({line89("0000001")});
    const Outcome o = run.call(g);
    EXPECT_EQ(o.result, 7);
    // Fatal on purpose, because the next check reads the second line.
    ASSERT_EQ(o.rsa_lines().size(), 2u);
    // A libvq89 code of two digits shows as "0" and its digits.
    EXPECT_EQ(o.rsa_lines()[1].substr(47, 3), "002");
}

TEST(KorvalpStays, StayTheEngineDidNotPublishTakesItsFieldsFromItsOwnTexts) {
    // The fake engines publish only the first 19 characters of each RUM in
    // rumin: the sex and the month and year of exit of an RSA come from the
    // stay's texts when the engine stopped before publishing (code 2), from
    // rumin (blanks here) when it published.
    const std::string text = rum89("0000001");
    // Positions in the bare RUM text, counted without the 15-character prefix: the sex at 27, the
    // month and year of exit from 44.
    const std::string sex = text.substr(27, 1), exit_month_year = text.substr(44, 6);
    // If the demo's sex were blank, the two cases below would expect the same character and could
    // not be told apart.
    ASSERT_NE(sex, " ");
    for (const char* rc : {"2", "0"}) {
        SCOPED_TRACE(rc);
        const CallLog calls;
        setenv("FAKE_ENGINE_RC", rc, 1);
        const Generator g(kFake);
        RunFiles run;
        run.input({line89("0000001")});
        const Outcome o = run.call(g);
        ASSERT_EQ(o.rsa_lines().size(), 2u);
        const std::string r = o.rsa_lines()[1];
        // With code 2 the values come from the stay's own text; with 0 they come from what the
        // engine published, which is blank at these positions.
        const bool own = std::string(rc) == "2";
        // In the RSA the sex stands at 58 and the month and year of exit from 61, unlike their
        // places in the RUM.
        EXPECT_EQ(r.substr(58, 1), own ? sex : " ");
        EXPECT_EQ(r.substr(61, 6), own ? exit_month_year : "      ");
    }
}

TEST(KorvalpStays, CutsByRssNumberWrongLengthAndTheTwentyFiveLimit) {
    // Same RSS number as its neighbours, so it is its length and not its number that cuts the
    // stay.
    const std::string bad = line9("0000001") + "X";  // one character too long for its counts
    // `grp_calls` lists the expected engine calls with their numbers of RUMs, which shows where
    // the file was cut into stays; `log_has` may be empty when the log is not in question.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int result;
        std::vector<std::string> grp_calls;
        std::vector<std::string> log_has;
    };
    // One RUM above the limit of 25, followed by a stay of one RUM that must still be grouped.
    std::vector<std::string> twenty_six(26, line9("0000001"));
    twenty_six.push_back(line9("0000002"));
    std::vector<std::string> long_then_rejected(26, line9("0000001"));
    // The text has no prefix here, so character 9 is the start of the version itself.
    long_then_rejected.push_back(rum9("0000002").replace(9, 3, "009"));
    long_then_rejected.push_back(line9("0000003"));
    // A stay above the limit is not handed to the engine and gives result 6. When the same file
    // also holds a rejected record, the result is 7, as the case after it shows. Record numbers in
    // the messages count data records only, so the 26th RUM is number 26 although a header stands
    // before it.
    const std::vector<Case> cases = {
        {"RSS numbers", {line9("0000001"), line9("0000001"), line9("0000002")}, 0, {"grp 9 2", "grp 9 1"}, {}},
        // Code 59 ends the stay before its record: A1 alone, A2 and A3 together.
        {"second record of wrong length",
         {line9("0000001"), bad, line9("0000001")},
         7,
         {"grp 9 1"},
         {"211XXXXXXXXXX Enregistrement no 3 du fichier d'entr\xE9" "e : Format de RUM non conforme\n",
          "     2 Enregistrements rejet\xE9s"}},
        {"26 RUMs",
         twenty_six,
         6,
         {"grp 9 1"},
         {"750100042207XXXXXXXXXX Enregistrement N\xB0 26 du fichier d'entr\xE9" "e : Nb de RUMs sup\xE9rieur \xE0 25 \n"}},
        {"a record rejected after a stay of 26 leaves the next stay alone",
         long_then_rejected,
         7,
         {"grp 9 1"},
         {"Nb de RUMs sup\xE9rieur \xE0 25", "N\xB0 27 du fichier d'entr\xE9" "e : RSS RUM version incorrecte"}},
        {"a record of version 009 is rejected alone",
         {line9("0000001"), rum9("0000001").replace(9, 3, "009"), line9("0000001")},
         7,
         {"grp 9 1"},
         {"     1 Enregistrements rejet\xE9s"}},
        {"the end of the file ends a stay numbered ZZZZZZZ", {line9("ZZZZZZZ")}, 0, {"grp 9 1"}, {}},
    };
    const Generator g(kFake);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new log for each case, so that the calls of an earlier one are not counted again.
        const CallLog calls;
        RunFiles run;
        run.input(c.lines);
        const Outcome o = run.call(g);
        EXPECT_EQ(o.result, c.result);
        // The releases of libvq9 are left out, as this test is only about how the stays are cut.
        std::vector<std::string> grp;
        for (const std::string& call : calls.calls())
            if (call.rfind("grp", 0) == 0) grp.push_back(call);
        EXPECT_EQ(grp, c.grp_calls);
        for (const std::string& text : c.log_has) EXPECT_TRUE(contains(o.log, text)) << o.log;
        // The header plus one record for each stay that reached the engine; the rejected ones
        // leave no line.
        EXPECT_EQ(o.rsa_lines().size(), 1 + c.grp_calls.size());
    }
}

// --- Header and heads ---------------------------------------------------------------------

TEST(KorvalpInput, HeaderOfSixtyFourCharactersButNotSixtyFive) {
    const Generator g(kFake);
    // The two sides of the limit: a first line of up to 64 characters is a header, a longer one is
    // data.
    for (const std::size_t n : {64u, 65u}) {
        SCOPED_TRACE(n);
        RunFiles run;
        // kHeader is filled up with x to n characters, then gets three blanks. With n = 64 the
        // line is 67 characters long and still passes, so trailing blanks do not count towards the
        // limit.
        const std::string first = kHeader + std::string(n - kHeader.size(), 'x') + "   ";
        run.input_bytes(first + "\n" + line9("0000001") + "\n");
        const Outcome o = run.call(g);
        const std::string no_header = "Fichier de RSS ne contient pas d'enregistrement d'ent\xEAte\n";
        if (n == 64) {
            EXPECT_EQ(o.result, 0);
            EXPECT_EQ(o.rsa_lines()[0], first.substr(0, n));  // without its trailing blanks
            // rfind from position 0 can match only at the very start of the text, so this asks
            // whether the error file begins with the message.
            EXPECT_EQ(o.errors.rfind(no_header, 0), std::string::npos);
        } else {
            // The first line is the first data record, of no grouped form.
            EXPECT_EQ(o.result, 4);
            EXPECT_EQ(o.errors.rfind(no_header, 0), 0u);
            EXPECT_EQ(o.diff.rfind(no_header, 0), 0u);
            // With no header to copy, the first RSA line is 58 question marks.
            EXPECT_EQ(o.rsa_lines()[0], std::string(58, '?'));
        }
    }
}

TEST(KorvalpInput, FileWithoutHeaderShowsQuestionMarksInTheHeads) {
    const Generator g(kFake);
    RunFiles run;
    run.input({line9("0000001")}, /*header=*/false);
    const Outcome o = run.call(g);
    EXPECT_EQ(o.result, 0);
    EXPECT_TRUE(contains(o.diff, "  - N\xB0 de Lot : ?" "??  \nP\xE9riode du ?" "?/?" "?/?" "??? au ?" "?/?" "?/?" "???\n\n"));
    // The FINESS is known even without a header, since the first data record carries it.
    EXPECT_TRUE(contains(o.errors, "FINESS n\xB0 750100042      Erreurs retrouv\xE9" "e KORVAL-Priv\xE9  Version 990 (TIMBE V5)\n"));
}

TEST(KorvalpInput, FileOfItsHeaderAloneHasNoFinessInTheHeads) {
    // The header is no data record: its first nine characters are no FINESS.
    const Generator g(kFake);
    // With a line end, without one, and with carriage return and line feed: in each form the
    // header is the only line and the file has no first record.
    for (const std::string& bytes : {kHeader + "\n", kHeader, kHeader + "\r\n"}) {
        SCOPED_TRACE(bytes);
        RunFiles run;
        run.input_bytes(bytes);
        const Outcome o = run.call(g);
        EXPECT_EQ(o.result, 4);
        // The blank before the FINESS and the six after it run together as seven: a missing number
        // is left out, not padded.
        EXPECT_EQ(o.errors.rfind("FINESS n\xB0       Erreurs retrouv\xE9" "e KORVAL-Priv\xE9  Version 990 (TIMBE V5)\n", 0), 0u)
            << o.errors;
        EXPECT_TRUE(contains(o.log, "Format de fichier non accept\xE9")) << o.log;
    }
}

TEST(KorvalpInput, LineEndsAreRemovedWholeAndALastLineWithoutOneIsReadWhole) {
    const Generator g(kFake);
    RunFiles crlf, bare;
    // A carriage return left on a record would make it one character longer than its counts allow,
    // and it would be rejected, so result 0 shows that both characters were removed.
    crlf.input_bytes(kHeader + "\r\n" + line9("0000001") + "\r\n" + line9("0000002") + "\r\n");
    bare.input_bytes(kHeader + "\n" + line9("0000001") + "\n" + line9("0000002"));
    const Outcome a = crlf.call(g), b = bare.call(g);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(a.rsa, b.rsa);
    // The third line is the record that has no line end in the input.
    EXPECT_EQ(b.rsa_lines().size(), 3u);
}

// --- Comparison, report and history ---------------------------------------------------------

TEST(KorvalpReport, ComparisonCountsBlocksReportAndHistory) {
    const Generator g(kFake);
    RunFiles run;
    // The fake engines compute 01C03V with code 000 for every stay.
    run.input({line9("0000001", "01C03V", "000"),                                        // identical
               line9("0000002", "05C03V", "000"),                                        // CMD differs only: identical
               line9("0000003", "06C12W", "000"),                                        // differs
               line9("0000004", "90Z00Z", "001"),                                        // read CM 90
               line9("0000005", "01C03V", "000"), line9("0000005", "01C03W", "000"),     // inconsistent
               rum9("0000006")});                                                        // no prefix: no block
    // The seven lines form six stays, as the two of RSS 0000005 belong together. Stays 1 and 2 are
    // identical, stay 4 moves from CM 90 to a GHM, and 3, 5 and 6 are left as the three that
    // differ, so 2 + 1 + 3 = 6.
    const Outcome o = run.call(g);
    ASSERT_EQ(o.result, 0);
    EXPECT_TRUE(contains(o.diff, "===================================================N\xB0 de RSS : 0000003 : \n"
                                 "Groupage clinique        : GHM : 06C12W - Code Retour : 000\n"
                                 "Groupage KORVALP-TIMBE V5 : GHM : 01C03V - Code Retour : 000\n"));
    // The RUMs of stay 5 carry two read groupings, 01C03V and 01C03W, so neither can stand for the
    // stay and 01ZZZZ is shown instead.
    EXPECT_TRUE(contains(o.diff, "Groupage clinique        : GHM : 01ZZZZ - Code Retour : 000\n"));
    // Stay 6 carries no read grouping, so there is nothing to set against the computed one.
    EXPECT_FALSE(contains(o.diff, "0000006"));
    // Compared as one text, so that a changed blank or a missing line shows. The shares are taken
    // over all records read: 2 RUMs of 7 give 28.57%. Six records have form 111, because the last
    // has no prefix.
    const std::string report =
        "     7 Enregistrements lus dans le fichier : " + run.rss + " \n"
        "     6 Enregistrements au format CCAM group\xE9 111\n"
        "     6  RSA  \xE9" "crits  dans  le  fichier : " + run.rsa + " (V. Classif : 09)\n"
        "\n"
        "     0 actes de dialyse pr\xE9sents dans le fichier\n"
        "                   Analyse de la conformit\xE9 du groupage\n"
        "\n"
        "          2 RUM ( 28.57%) pour      2 s\xE9jours group\xE9s \xE0 l'identique\n"
        "dont      0 RUM (  0.00%) pour      0 s\xE9jours en CM 90\n\n"
        "Groupage inconstant dans le fichier d'entr\xE9" "e :      2 RUM soit      1 RSA\n"
        "\n\tDiff\xE9rence entre groupage lu et groupage calcul\xE9 par KORVAL\n"
        "\t-----------------------------------------------------------\n"
        "\tVotre groupeur         KORVAL                Nombre de RSA\n"
        "\t-----------------------------------------------------------\n"
        "\t GHM xxx            GHM yyy diff\xE9rent               3\n"
        "\t GHM xxx            CM 90                           0\n"
        "\t  CM 90             GHM xxx                         1\n"
        "\t  CM 90             CM 90, groupe diff\xE9rent         0\n"
        "\t  CM 90             CM 90, groupe identique       \n"
        "\t                    code retour diff\xE9rent           0\n"
        "\t-----------------------------------------------------------\n";
    EXPECT_TRUE(contains(o.log, report)) << o.log;
    EXPECT_EQ(o.log.rfind("FINESS n\xB0 750100042      Rapport d'ex\xE9" "cution de KORVAL-Priv\xE9  Version 990 \n", 0), 0u);
    // One line for the run, built from the input path, the header's number and period, with
    // 01012024 written as 01/01/2024, and the counts, of which the first is the 7 records read.
    EXPECT_EQ(o.history, run.rss + " ; 123 ; 01/01/2024 ; 31/12/2024 ; 7 ; 6 ; 0 \n");
}

TEST(KorvalpReport, FileWithoutRightLengthsShowsTheUngroupedBlock) {
    const Generator g(kFake);
    RunFiles run;
    // The extra X gets the first record rejected by its length, but its prefix is still read,
    // which is what lets the file be accepted at all: a first record without a grouped form would
    // give result 4.
    run.input({line9("0000001") + "X", rum9("0000002"), rum9("0000003")});
    // The first record's wrong length is a record of form 111, so the run
    // goes on; the others carry no prefix.
    const Outcome o = run.call(g);
    // The rejected record alone accounts for the 7; the two stays without a prefix are grouped
    // without error.
    EXPECT_EQ(o.result, 7);
    EXPECT_TRUE(contains(o.log, "Fichier d'entr\xE9" "e " + run.rss + " : RSS non group\xE9s\n\n"
                                "Nombre de s\xE9jours group\xE9s sans erreur :      2\n"
                                "Nombre de s\xE9jours en erreur           :      0\n\n"))
        << o.log;
}

// --- RSA and keys -----------------------------------------------------------------------------

TEST(KorvalpRsa, KeysLineBeforeEachRecordAndTheGeneratorVersion) {
    const Generator g(kFake);
    RunFiles run;
    // Records 1 and 2 form the first stay and record 3 the second, one for each engine.
    run.input({line9("0000001"), line9("0000001"), line89("0000002")});
    const Outcome o = run.call(g);
    ASSERT_EQ(o.result, 0);
    // A key line holds the rank of the RSA in ten digits, the RSS number in seven, and the number
    // of the stay's first input record in ten. The second line ends in 3 because the first stay
    // used records 1 and 2.
    EXPECT_EQ(o.keys, "000000000100000010000000001\n"
                      "000000000200000020000000003\n");
    // Characters 25 to 27 hold the generator's version, the same 990 as in the report, whichever
    // engine grouped the stay.
    for (const std::string& r : {o.rsa_lines()[1], o.rsa_lines()[2]}) EXPECT_EQ(r.substr(25, 3), "990");
}

// --- The real engines ---------------------------------------------------------------------------

TEST(KorvalpRealEngines, BothVersionsInOneFile) {
    const Generator g(kReal);
    const std::vector<testsupport::DemoStay89> stays = testsupport::demo89_stays();
    RunFiles run;
    std::vector<std::string> lines;
    // All the units of the first demo stay get the same RSS number, so they are read as one stay
    // of several RUMs.
    for (std::size_t u = 0; u < stays.at(0).texts.size(); ++u) {
        const std::string t = rum89("0000001", 0, u);
        // The read grouping is the one the demo states, so the prefix carries the value that the
        // engine is expected to find again.
        lines.push_back(grouped(stays[0].ghm, t.substr(9, 3) == "008" ? "110" : "109", "000", t, "89"));
    }
    lines.push_back(line9("0000900"));
    run.input(lines);
    const Outcome o = run.call(g);
    // Either result is a complete run; the grouping itself is checked on the RSA lines below.
    EXPECT_TRUE(o.result == 0 || o.result == 7) << o.result;
    const std::vector<std::string> rsa = o.rsa_lines();
    // The header, the version-8.9 stay and the version-9 stay, in the order of the file.
    ASSERT_EQ(rsa.size(), 3u);
    for (const std::string& r : {rsa[1], rsa[2]}) {
        EXPECT_EQ(r.substr(25, 3), "990");
        EXPECT_EQ(r.substr(0, 9), "750100042");
    }
    // The libvq89 stay carries the grouping the demo gives it.
    EXPECT_EQ(rsa[1].substr(41, 6), stays[0].ghm);
    // The RSA keeps the form of the input record at position 22, worked out from the RUM's version
    // as it was for the prefix.
    EXPECT_EQ(rsa[1].substr(22, 3), stays[0].texts[0].substr(9, 3) == "008" ? "110" : "109");
    EXPECT_EQ(rsa[2].substr(9, 3), "211");
    EXPECT_FALSE(g.engine_mapped());
}

}  // namespace

namespace {

// --- Failed writes and hostile input ---------------------------------------------------------

TEST(KorvalpFailures, AFailedWriteEndsTheRunWithTwoAndAMessage) {
    // This device is a Linux feature, so the test is skipped on systems that do not have it.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const Generator g(kFake);
    RunFiles run;
    run.input({line9("0000001"), line9("0000002")});
    // The device can be opened, but writing to it fails as on a full disk. So the run gets past
    // its start and fails at its output, which a path in a missing folder could not show.
    run.rsa = "/dev/full";
    const Outcome o = run.call(g);
    EXPECT_EQ(o.result, 2);
    // The log holds this message and nothing else: a run that could not write its records must not
    // show a report of them.
    EXPECT_EQ(o.log, "Erreur d'\xE9" "criture dans le fichier /dev/full\n");
    EXPECT_TRUE(o.history.empty());
    EXPECT_FALSE(g.engine_mapped());
}

TEST(KorvalpFailures, HostileLinesNeverCrashAndLeaveNoEngineLoaded) {
    // The good first record gets the file accepted as grouped; with a damaged one in its place the
    // run would end at once with 4 and read none of the rest.
    std::string bytes = kHeader + "\n" + line9("0000001") + "\n";
    // Records cut anywhere, of every grouped form, with NUL bytes and counts
    // of any value, and a line far longer than a read.
    const std::string full = line9("0000002");
    // Lengths around the borders of the prefix: 0 is an empty line, 12 ends just after the form,
    // 15 is the prefix alone and 16 has one character of the RUM. The later ones end inside the
    // RUM.
    for (std::size_t n : {0u, 1u, 11u, 12u, 14u, 15u, 16u, 30u, 79u + 15u, 95u, 142u}) bytes += full.substr(0, n) + "\n";
    for (const char* form : {"109", "110", "111", "112"}) {
        std::string r = full;
        // The form stands at position 9 of the prefix, after two characters of classification, six
        // of GHM and a blank.
        r.replace(9, 3, form);
        // Position 103 of the line is 88 in the RUM, since the prefix takes 15. The six nines
        // announce far more than the line holds, so the counts must be checked against its length.
        r.replace(103, 6, "999999");
        bytes += r + "\n";
        // The string keeps the NUL as an ordinary character, so it reaches the file and the rest
        // of the line still follows it.
        r[40] = '\0';
        bytes += r + "\n";
    }
    // A first record that is too long ends the run at its start with 4; further down in the file
    // such a line must not stop the reading.
    bytes += std::string(130000, '7') + "\n";
    // A fixed start value with a simple generator: the 200 lines are damaged in the same way on
    // each run, so a failure can be repeated. The unsigned arithmetic wraps round by rule.
    std::uint32_t seed = 12345;
    for (int i = 0; i < 200; ++i) {
        std::string line = i % 2 == 0 ? full : line89("0000003");
        for (int k = 0; k < 6; ++k) {
            seed = seed * 1103515245u + 12345u;
            // The middle bits choose the position and the top eight the new byte, which can have
            // any value. It may be a line feed, and then one damaged line reaches the generator as
            // two.
            line[(seed >> 8) % line.size()] = static_cast<char>(seed >> 24);
        }
        bytes += line + "\n";
    }
    bytes += full.substr(0, 60);  // a last line without its line end
    // The fake engines test the reading and cutting; the real ones also have to cope with the
    // damaged records that get through to them.
    for (const Engines& engines : {kFake, kReal}) {
        const Generator g(engines);
        RunFiles run;
        run.input_bytes(bytes);
        const Outcome o = run.call(g);
        // Not 2 or 4: the damaged records are rejected one by one and the file is read to its end,
        // which the report in the log confirms.
        EXPECT_EQ(o.result, 7);
        EXPECT_NE(o.log.find("Rapport d'ex\xE9" "cution"), std::string::npos);
        EXPECT_FALSE(g.engine_mapped());
    }
}

}  // namespace
