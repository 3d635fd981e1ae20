// The code lists of a call and the choice of the return code.
#include <gtest/gtest.h>

#include <vector>

#include "engine/codes.h"

namespace {

using vq9::CodeLists;

TEST(CodeLists, ResetWritesTheRumCount) {
    CodeLists c;
    c.reset(3);
    EXPECT_EQ(c.area()[0], 3);
    c.record_rum(61, 1);
    c.record_rum(62, 1);
    c.record_rum(75, 2);
    EXPECT_EQ(c.area()[1], 0);
    EXPECT_EQ(c.area()[2], 2);
    EXPECT_EQ(c.area()[3], 1);
    EXPECT_EQ(c.area()[4], 61);
    EXPECT_EQ(c.area()[6], 75);
    c.reset(30);  // capped like the RUM count of grp
    EXPECT_EQ(c.area()[0], 25);
}

// A stay that filled the general list, with codes of both origins, leaves
// nothing of it to the next: neither a code nor the flags a return code or
// the choice of the slot a stay-level code takes is read from.
TEST(CodeLists, ResetEmptiesTheGeneralListAfterAFullOne) {
    CodeLists c;
    c.reset(1);
    for (int i = 0; i < 98 + 20; ++i) c.record_rum(62, 0);  // 20 overflowed RUM-level codes
    c.record_general(vq9::kCodeTreeFailure);
    ASSERT_EQ(c.general()[19], vq9::kCodeTreeFailure);
    ASSERT_NE(c.choose_return_code(), 0);
    c.reset(1);
    for (int i = 0; i < vq9::kGeneralListSize; ++i) EXPECT_EQ(c.general()[i], 0) << i;
    EXPECT_EQ(c.choose_return_code(), 0);
    // Filled again by stay-level codes only: the last overflowed slot is
    // taken by the next one, as no slot is left of the stay before.
    for (int code = 1; code <= vq9::kGeneralListSize; ++code) c.record_general(100 + code);
    c.record_general(3);
    EXPECT_EQ(c.general()[vq9::kGeneralListSize - 1], 100 + vq9::kGeneralListSize);
    c.reset(1);
    c.record_general(4);
    EXPECT_EQ(c.general()[0], 4);
    EXPECT_EQ(c.general()[1], 0);
}

TEST(CodeLists, AreaOverflowGoesToTheGeneralList) {
    CodeLists c;
    c.reset(1);
    for (int i = 0; i < 98; ++i) c.record_rum(62, 0);
    EXPECT_EQ(c.general()[0], 0);
    c.record_rum(77, 0);  // the 99th code of the single RUM
    EXPECT_EQ(c.area()[1], 99);
    EXPECT_EQ(c.general()[0], 77);
    // Rule 1 picks the overflowed code before any warning class.
    EXPECT_EQ(c.choose_return_code(), 77);
}

TEST(CodeLists, TreeOverflowAndFullGeneralList) {
    CodeLists c;
    c.reset(1);
    for (int code = 1; code <= 6; ++code) c.record_tree(20 + code);
    EXPECT_EQ(c.tree()[4], 25);
    EXPECT_EQ(c.general()[0], 26);
    // Fill the general list with overflowed RUM-level codes.
    for (int i = 0; i < 98 + 19; ++i) c.record_rum(62, 0);
    EXPECT_EQ(c.general()[19], 62);
    // A stay-level code is never dropped: it takes the last overflowed slot.
    c.record_general(vq9::kCodeTreeFailure);
    EXPECT_EQ(c.general()[19], vq9::kCodeTreeFailure);
    c.record_general(vq9::kCodeNoStorage);
    EXPECT_EQ(c.general()[19], vq9::kCodeTreeFailure);
    EXPECT_EQ(c.general()[18], vq9::kCodeNoStorage);
    EXPECT_EQ(c.choose_return_code(), vq9::kCodeNoStorage);
}

TEST(CodeLists, BlockingCodesOfBothListsRejectTheStay) {
    CodeLists c;
    c.reset(2);
    EXPECT_EQ(c.smallest_blocking(), 0);
    for (int i = 0; i < 96; ++i) c.record_rum(62, 0);
    c.record_rum(75, 1);  // the last element of the area (3 to 99)
    EXPECT_EQ(c.smallest_blocking(), 0);  // warnings only
    c.record_rum(32, 1);                  // beyond the area
    EXPECT_EQ(c.general()[0], 32);
    EXPECT_EQ(c.smallest_blocking(), 32);
}

struct ReturnCase {
    const char* name;
    std::vector<int> rum_codes;
    std::vector<int> tree_codes;
    std::vector<int> general_codes;
    int want;
};

TEST(CodeLists, ReturnCodeRules) {
    const ReturnCase cases[] = {
        {"class 1 before class 2", {73, 87}, {}, {}, 87},
        {"smallest code of the class", {97, 94}, {}, {}, 94},
        {"codes without a class", {62, 77}, {}, {}, 0},
        {"tree code before warnings", {67}, {7}, {}, 7},
        {"blocking area code before tree", {67, 45}, {7}, {}, 45},
        {"general code first", {45}, {7}, {9}, 9},
        {"smallest tree code", {}, {21, 7, 30}, {}, 7},
        {"unit type class 5 last", {100, 96}, {}, {}, 96},
        {"nothing", {}, {}, {}, 0},
    };
    for (const ReturnCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        CodeLists c;
        c.reset(1);
        for (int code : rc.rum_codes) c.record_rum(code, 0);
        for (int code : rc.tree_codes) c.record_tree(code);
        for (int code : rc.general_codes) c.record_general(code);
        EXPECT_EQ(c.choose_return_code(), rc.want);
    }
}

TEST(CodeLists, CopyIntoTheResult) {
    CodeLists c;
    c.reset(2);
    c.record_rum(2, 1);
    c.record_tree(21);
    c.record_general(9);
    vq9::GroupOutcome res{};
    c.copy_to(res);
    const int want_area[] = {2, 0, 1, 2, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(res.rum_errors[i], want_area[i]) << i;
    EXPECT_EQ(res.tree_codes[0], 21);
    EXPECT_EQ(res.general_codes[0], 9);
    EXPECT_EQ(res.general_codes[1], 0);
}

}  // namespace

// The area and the tree list kept in the result's fields: what copy_to
// gives stays as it was when a general code is recorded later (the GHS
// step's storage fault), and a copy of the lists has its own storage.
TEST(CodeLists, ListsKeptInTheResultShowWhatCopyToGave) {
    vq9::GroupOutcome res{};
    CodeLists c;
    c.reset(1, &res);
    c.record_rum(62, 0);
    c.record_tree(21);
    c.copy_to(res);
    c.record_general(3);
    EXPECT_EQ(res.rum_errors[0], 1);
    EXPECT_EQ(res.rum_errors[1], 1);
    EXPECT_EQ(res.rum_errors[2], 62);
    EXPECT_EQ(res.tree_codes[0], 21);
    EXPECT_EQ(res.general_codes[0], 0);  // recorded after the copy
    EXPECT_EQ(c.choose_return_code(), 3);

    const CodeLists copy = c;
    c.reset(2, &res);  // the result's fields are emptied for the next stay
    EXPECT_EQ(res.rum_errors[2], 0);
    EXPECT_EQ(copy.area()[2], 62);
    EXPECT_EQ(copy.tree()[0], 21);
    EXPECT_EQ(copy.general()[0], 3);
}
