// The look-up tables of the version-8.9 fixed lists give the list search's
// answer: an item is in a list when its characters occur anywhere in the list
// text, across the boundaries of its entries too.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/fixed_field.h"
#include "engine89/fixed_lists.h"

namespace {

using vq89::lists::ListTable;
using vq89::lists::Membership;

// What the list search says of `item` in each text, one bit per text.
Membership searched(const std::vector<std::string_view>& texts, std::string_view item) {
    Membership m = 0;
    unsigned k = 0;
    for (const std::string_view t : texts) {
        if (common::list_search(t, item).has_value()) m = static_cast<Membership>(m | (1u << k));
        ++k;
    }
    return m;
}

// Items to try against a table's texts: every substring of each text of
// lengths 1 to 10, each of them with every character changed to a few
// others, and items no text holds.
std::vector<std::string> items_of(const std::vector<std::string_view>& texts) {
    std::set<std::string> items{"", std::string(1, '\0'), std::string(8, '\0'), "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
                                "ZZZZZZZZ", "00000000", "********"};
    for (const std::string_view t : texts)
        for (std::size_t at = 0; at < t.size(); ++at)
            for (std::size_t n = 1; n <= 10 && at + n <= t.size(); ++n) {
                const std::string piece(t.substr(at, n));
                items.insert(piece);
                for (std::size_t k = 0; k < n; ++k)
                    for (const char c : {'*', '0', 'Z', '\0', '\x80'}) {
                        std::string changed = piece;
                        changed[k] = c;
                        items.insert(changed);
                    }
            }
    return {items.begin(), items.end()};
}

struct TableCase {
    const char* name;
    const ListTable& table;
    std::vector<std::string_view> texts;
};

TEST(FixedLists, EveryTableAnswersAsTheListSearch) {
    namespace l = vq89::lists;
    const TableCase cases[] = {
        {"dialysis, radiotherapy and intensive-care GHMs",
         l::kGhmTable,
         {l::kDialysisGhms, l::kRadiotherapyGhms, l::kIntensiveCareGhms}},
        {"CCAM act list",
         l::kCcamListedActs,
         {l::kCcam.dialysis, l::kCcam.radiotherapy[0], l::kCcam.radiotherapy[1], l::kCcam.radiotherapy[2]}},
        {"CdAM act list",
         l::kCdamListedActs,
         {l::kCdam.dialysis, l::kCdam.radiotherapy[0], l::kCdam.radiotherapy[1], l::kCdam.radiotherapy[2]}},
        {"CCAM qualification", l::kCcamQualification, {l::kCcam.ventilation, l::kCcam.qualifying}},
        {"CdAM qualification", l::kCdamQualification, {l::kCdam.ventilation, l::kCdam.qualifying}},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        int found = 0, of_table_length = 0;
        for (const std::string& item : items_of(c.texts)) {
            const Membership want = searched(c.texts, item);
            ASSERT_EQ(c.table.find(item), want) << '"' << item << '"';
            EXPECT_EQ(c.table.contains(item), want != 0) << '"' << item << '"';
            found += want != 0;
            of_table_length += item.size() == c.table.item_length();
        }
        // The items reach both answers, at the table's own length too.
        EXPECT_GT(found, 0);
        EXPECT_GT(of_table_length, 0);
    }
}

// The number of an item read at run time is the one the tables were built
// with, at every length and for bytes of every value.
TEST(FixedLists, PackingAtRunTimeAsAtCompileTime) {
    const std::string bytes = std::string("\x00\x01\x7F\x80\xFFZ9*", 8);
    for (std::size_t n = 0; n <= 8; ++n)
        for (std::size_t shift = 0; shift < bytes.size(); ++shift) {
            const std::string item = (bytes.substr(shift) + bytes.substr(0, shift)).substr(0, n);
            EXPECT_EQ(vq89::lists::pack_at_run_time(item), vq89::lists::pack(item)) << n << " " << shift;
        }
    EXPECT_NE(vq89::lists::pack("AB"), vq89::lists::pack("BA"));
}

// Entries that meet in the text make an item of the table's length that is
// no entry of the list: the list search finds it, so the table does.
TEST(FixedLists, ItemsAcrossEntriesAndListsSharingAnItem) {
    namespace l = vq89::lists;
    EXPECT_EQ(l::kGhmTable.find("11M05V"), l::kDialysisGhmList);
    EXPECT_EQ(l::kGhmTable.find("5V*11M"), l::kDialysisGhmList);
    EXPECT_EQ(l::kGhmTable.find("11M05X"), 0);
    // The GHMs of the three lists share a table: each answers with the bit
    // of its own list.
    EXPECT_EQ(l::kGhmTable.find("24Z03Z"), l::kRadiotherapyGhmList);
    EXPECT_EQ(l::kGhmTable.find("05C02Z"), l::kIntensiveCareGhmList);
    EXPECT_EQ(l::kCcamListedActs.find("JVJF0010"), l::kDialysisList);
    EXPECT_EQ(l::kCcamListedActs.find("0010JVJF"), l::kDialysisList);
    EXPECT_EQ(l::kCcamListedActs.find("ZZNL0230"), l::radiotherapy_list(1));
    EXPECT_EQ(l::kCcamListedActs.find("ZZNL0200"), l::radiotherapy_list(2));
    // "ZZNL" begins entries of the three radiotherapy lists: an item of
    // another length is searched in every text.
    EXPECT_EQ(l::kCcamListedActs.find("ZZNL"),
              l::radiotherapy_list(0) | l::radiotherapy_list(1) | l::radiotherapy_list(2));
    EXPECT_EQ(l::kCcamQualification.find("GLLD015"), l::kVentilationList);
    EXPECT_EQ(l::kCcamQualification.find("GLLD001"), l::kQualifyingList);
    EXPECT_EQ(l::kCdamQualification.find("D170"), l::kVentilationList);
    EXPECT_EQ(l::kCdamQualification.find("D106"), l::kQualifyingList);
    EXPECT_EQ(l::kCdamQualification.find(""), Membership{0});
}

}  // namespace
