// libvq9i: engine instances grouping the demo file on several threads at
// once give, stay for stay, what libvq9's grp gives on one thread; and the
// instance entries keep to their contract.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/vq9i.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vq9_library.h"
#include "tests/support/vq9i_library.h"

namespace {

const std::string kTables = std::string(VQ_BUILD_DIR) + "/data/demo/tables/";
const std::string kDemoRss = std::string(VQ_BUILD_DIR) + "/data/demo/demo.rss";

using testsupport::Vq9iLibrary;

Vq9iLibrary& library() {
    static Vq9iLibrary lib;
    return lib;
}

// The stays of an RSS file in order: the RUM texts (after a grouping prefix)
// of consecutive lines with one RSS number.
std::vector<std::vector<std::string>> read_stays(const std::string& path) {
    std::vector<std::vector<std::string>> stays;
    std::ifstream in(path);
    std::string line;
    std::string last_number;
    while (std::getline(in, line)) {
        const std::string form = line.size() >= 12 ? line.substr(9, 3) : "";
        const std::string text = form == "111" || form == "112" ? line.substr(std::min<std::size_t>(15, line.size())) : line;
        const std::string number = text.size() >= 19 ? text.substr(12, 7) : text;
        if (stays.empty() || number != last_number || stays.back().size() == VQ_MAX_RUMS) stays.emplace_back();
        stays.back().push_back(text);
        last_number = number;
    }
    return stays;
}

// Everything a caller can read of one grouped stay.
struct Outcome {
    int32_t returned = 0;
    grp_result res{};
    ghs_result ghs{};
    int32_t age_years = 0, age_days = 0, stay_length = 0;
    std::string diags, acts;
    std::string records;  // rumin of the stay's RUMs
    int32_t lgacte = 0, igs = 0;
    int rums = 0;
};

std::string list_text(const char* list) { return list != nullptr ? std::string(list) : std::string("(null)"); }

void take_info(const stay_info& info, Outcome& o) {
    o.age_years = info.age_years;
    o.age_days = info.age_days;
    o.stay_length = info.stay_length;
    o.diags = list_text(info.diag_list) + "/" + std::to_string(info.diag_count);
    o.acts = list_text(info.act_list) + "/" + std::to_string(info.act_count);
}

std::vector<const char*> pointers(const std::vector<std::string>& texts) {
    std::vector<const char*> p;
    for (const std::string& t : texts) p.push_back(t.c_str());
    return p;
}

// Groups every stay through libvq9's grp, in order, on this thread.
std::vector<Outcome> group_with_grp(const std::vector<std::vector<std::string>>& stays) {
    testsupport::Vq9Library lib;
    std::vector<Outcome> out(stays.size());
    for (std::size_t k = 0; k < stays.size(); ++k) {
        grp_input in{};
        std::vector<std::string> texts = stays[k];
        for (std::size_t i = 0; i < texts.size(); ++i) in.rum[i] = texts[i].data();
        std::strncpy(in.table_dir, kTables.c_str(), sizeof in.table_dir - 1);
        in.rum_count = static_cast<int32_t>(texts.size());
        in.variant = 1;
        Outcome& o = out[k];
        stay_info info{};
        *lib.igs = 0;
        o.returned = lib.grp(in, &o.res, &o.ghs, &info);
        take_info(info, o);
        o.rums = static_cast<int>(texts.size());
        o.records.assign(&lib.rumin[0][0], static_cast<std::size_t>(o.rums) * VQ9_RUM_RECORD_WIDTH);
        o.lgacte = *lib.lgacte;
        o.igs = *lib.igs;
        lib.free_ptr();
    }
    grp_input close{};
    lib.grp(close, nullptr, nullptr, nullptr);
    return out;
}

// Groups stays `first`, `first + step`, ... with one instance.
void group_with_instance(const std::vector<std::vector<std::string>>& stays, std::size_t first,
                         std::size_t step, std::vector<Outcome>& out, int32_t& open_status) {
    Vq9iLibrary& lib = library();
    vq9i_engine* e = lib.open(kTables.c_str(), &open_status);
    if (e == nullptr) return;
    for (std::size_t k = first; k < stays.size(); k += step) {
        const std::vector<const char*> rums = pointers(stays[k]);
        Outcome& o = out[k];
        stay_info info{};
        o.returned = lib.group(e, rums.data(), static_cast<int32_t>(rums.size()), 1, &o.res, &o.ghs, &info);
        take_info(info, o);
        lib.free_lists(&info);
        o.rums = static_cast<int>(rums.size());
        o.records.assign(lib.rumin(e), static_cast<std::size_t>(o.rums) * VQ9_RUM_RECORD_WIDTH);
        o.lgacte = lib.lgacte(e);
        o.igs = lib.igs(e);
    }
    lib.close(e);
}

void expect_same(const Outcome& a, const Outcome& b, std::size_t k) {
    SCOPED_TRACE("stay " + std::to_string(k));
    EXPECT_EQ(a.returned, b.returned);
    EXPECT_EQ(0, std::memcmp(&a.res, &b.res, sizeof a.res));
    EXPECT_EQ(0, std::memcmp(&a.ghs, &b.ghs, sizeof a.ghs));
    EXPECT_EQ(a.age_years, b.age_years);
    EXPECT_EQ(a.age_days, b.age_days);
    EXPECT_EQ(a.stay_length, b.stay_length);
    EXPECT_EQ(a.diags, b.diags);
    EXPECT_EQ(a.acts, b.acts);
    EXPECT_EQ(a.lgacte, b.lgacte);
    EXPECT_EQ(a.igs, b.igs);
    // Only the records a stay publishes are compared: a stay refused before
    // publishing leaves what the previous stay of that engine left.
    if (a.returned != 2 && a.returned != 3 && a.returned != 8 && a.returned != 9 && a.returned != 59) {
        EXPECT_EQ(a.records, b.records);
    }
}

TEST(Vq9Instances, EightThreadsGroupTheDemoFileAsGrpDoes) {
    const std::vector<std::vector<std::string>> stays = read_stays(kDemoRss);
    ASSERT_GT(stays.size(), 500u);
    const std::vector<Outcome> expected = group_with_grp(stays);

    constexpr std::size_t kThreads = 8;
    std::vector<Outcome> got(stays.size());
    std::vector<int32_t> status(kThreads, -1);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t)
        threads.emplace_back(group_with_instance, std::cref(stays), t, kThreads, std::ref(got), std::ref(status[t]));
    for (std::thread& t : threads) t.join();
    for (std::size_t t = 0; t < kThreads; ++t) ASSERT_EQ(status[t], 0) << "instance " << t;

    int grouped = 0;
    for (std::size_t k = 0; k < stays.size(); ++k) {
        expect_same(expected[k], got[k], k);
        if (expected[k].returned == 0 && expected[k].ghs.ghs[0] != '9') ++grouped;
    }
    // The file holds faulty stays, but most get a GHS: the comparison covers
    // the whole tree, not only failures.
    EXPECT_GT(grouped, static_cast<int>(stays.size() / 2));
}

TEST(Vq9Instances, OpenReportsTheTablesThatCannotBeUsed) {
    testsupport::TempDir dir;
    int32_t status = -1;
    EXPECT_EQ(library().open(dir.prefix().c_str(), &status), nullptr);
    EXPECT_EQ(status, 9);
    // A corrupt tree table: the same name with other bytes.
    for (const char* name : {"ghsinfo.tab", "arbredec.tab", "actecara.tab", "ccamcara.tab", "diag10cr.tab"}) {
        std::ifstream from(kTables + name, std::ios::binary);
        std::ofstream to(dir.prefix() + name, std::ios::binary);
        to << from.rdbuf();
    }
    {
        // A byte in the middle of the tree's nodes changed: the integrity
        // sums no longer match.
        std::fstream f(dir.prefix() + "arbredec.tab", std::ios::binary | std::ios::in | std::ios::out);
        f.seekg(0, std::ios::end);
        const std::streamoff middle = f.tellg() / 2;
        f.seekg(middle);
        const char was = static_cast<char>(f.get());
        f.seekp(middle);
        f.put(static_cast<char>(was ^ 0x5a));
    }
    EXPECT_EQ(library().open(dir.prefix().c_str(), &status), nullptr);
    EXPECT_EQ(status, 8);
    EXPECT_EQ(library().open(nullptr, nullptr), nullptr);  // no status to write: no crash
}

TEST(Vq9Instances, ACallWithoutRumsTouchesNoRecord) {
    int32_t status = -1;
    vq9i_engine* e = library().open(kTables.c_str(), &status);
    ASSERT_NE(e, nullptr);
    grp_result res;
    std::memset(&res, 0x55, sizeof res);
    const char* rums[1] = {""};
    for (const int32_t count : {0, -3}) {
        EXPECT_EQ(library().group(e, rums, count, 1, &res, nullptr, nullptr), -1);
        EXPECT_EQ(res.rum_count, 0x55555555);
    }
    EXPECT_EQ(library().group(nullptr, rums, 1, 1, &res, nullptr, nullptr), -1);
    // An empty text is a RUM of no known format: RUM code 59 on the error GHM.
    stay_info info{};
    EXPECT_EQ(library().group(e, rums, 1, 1, &res, nullptr, &info), 59);
    EXPECT_STREQ(res.ghm, "Z00Z");
    EXPECT_EQ(info.diag_list, nullptr);
    library().free_lists(&info);
    library().free_lists(nullptr);
    library().close(e);
    library().close(nullptr);
}

// Instances opened on one directory share its files: the set one instance
// holds stays usable after another instance closes.
TEST(Vq9Instances, AnInstanceOutlivesTheOthersOfItsDirectory) {
    const std::vector<std::vector<std::string>> stays = read_stays(kDemoRss);
    int32_t status = -1;
    vq9i_engine* first = library().open(kTables.c_str(), &status);
    vq9i_engine* second = library().open(kTables.c_str(), &status);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::vector<const char*> rums = pointers(stays.front());
    grp_result a{}, b{};
    stay_info info{};
    library().group(first, rums.data(), static_cast<int32_t>(rums.size()), 1, &a, nullptr, &info);
    library().free_lists(&info);
    library().close(first);
    library().group(second, rums.data(), static_cast<int32_t>(rums.size()), 1, &b, nullptr, &info);
    library().free_lists(&info);
    library().close(second);
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
    EXPECT_STREQ(a.classif_version, "09");
}

}  // namespace
