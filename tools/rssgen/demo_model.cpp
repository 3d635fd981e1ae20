/*
 * Holds a demo classification in two versions: constant tables of diagnoses and acts, and a
 * decision tree that turns the facts of a stay into a GHM code and a return code. demo_tree()
 * calls walk(), which settles sessions and transplants first and then hands over to the branch for
 * the category of the DP; the branches build their results with leaf() and the by_ helpers. The
 * version-9 tables are the first rows of the version-8.9 ones, so the order of the rows matters.
 * Results depend on the arguments alone, as nothing here is modified at run time.
 */
#include "tools/rssgen/demo_model.h"

#include <iterator>

namespace rssgen {

namespace {

using namespace category;
constexpr SexOnly kAny = SexOnly::any;

// The diagnoses of the demo tables, in the order of the classification source.
constexpr DiagDef kDiagnoses[] = {
    // code   category         sub sev val bit excludes  sex    newborn review group
    {"K358", digestive, 1, 0, 1, 1, {0, 0}, kAny, false, false, 0},     // acute appendicitis
    {"K359", digestive, 1, 0, 1, 1, {0, 0}, kAny, false, false, 0},
    {"K409", digestive, 2, 0, 1, 7, {0, 0}, kAny, false, false, 0},     // inguinal hernia
    {"K429", digestive, 2, 0, 1, 7, {0, 0}, kAny, false, false, 0},     // umbilical hernia
    {"A09", digestive, 3, 0, 1, 2, {0, 0}, kAny, false, false, 0},      // gastroenteritis
    {"K529", digestive, 3, 0, 1, 2, {0, 0}, kAny, false, false, 0},
    {"K801", digestive, 0, 0, 1, 8, {0, 0}, kAny, false, false, 0},     // gallstones
    {"K922", digestive, 0, 1, 1, 9, {0, 0}, kAny, false, false, 0},     // digestive bleeding
    {"K650", digestive, 0, 2, 1, 15, {1, 0}, kAny, false, false, 0},    // peritonitis
    {"I10", circulatory, 1, 0, 1, 6, {0, 0}, kAny, false, false, 0},    // hypertension
    {"I219", circulatory, 2, 0, 1, 3, {0, 0}, kAny, false, false, 0},   // myocardial infarction
    {"I214", circulatory, 2, 0, 1, 3, {0, 0}, kAny, false, false, 0},
    {"I500", circulatory, 3, 1, 1, 4, {4, 0}, kAny, false, false, 0},   // heart failure
    {"I501", circulatory, 3, 1, 1, 4, {3, 4}, kAny, false, false, 0},
    {"I480", circulatory, 0, 1, 1, 10, {0, 0}, kAny, false, false, 0},  // atrial fibrillation
    {"S720", musculoskeletal, 1, 0, 1, 5, {0, 0}, kAny, false, false, 0},  // hip fracture
    {"S721", musculoskeletal, 1, 0, 1, 5, {0, 0}, kAny, false, false, 0},
    {"M169", musculoskeletal, 2, 0, 1, 11, {0, 0}, kAny, false, false, 0}, // arthrosis
    {"M171", musculoskeletal, 2, 0, 1, 11, {0, 0}, kAny, false, false, 0},
    {"M545", musculoskeletal, 0, 0, 1, 12, {0, 0}, kAny, false, false, 0}, // back pain
    {"Z380", newborn, 1, 0, 1, 0, {0, 0}, kAny, true, false, 0},        // healthy newborn
    {"P599", newborn, 2, 0, 1, 13, {0, 0}, kAny, true, false, 0},       // neonatal jaundice
    {"P071", newborn, 2, 0, 1, 13, {0, 0}, kAny, true, false, 0},       // low birth weight
    {"P220", newborn, 2, 1, 1, 14, {0, 0}, kAny, true, false, 0},       // respiratory distress
    {"P969", newborn, 0, 0, 1, 16, {0, 0}, kAny, true, false, 0},       // perinatal condition
    {"Z515", other_factors, 1, 0, 1, 0, {0, 0}, kAny, false, false, 0}, // palliative care
    {"Z410", other_factors, 2, 0, 1, 0, {0, 0}, kAny, false, false, 0}, // cosmetic surgery
    {"Z411", other_factors, 2, 0, 1, 0, {0, 0}, kAny, false, false, 0},
    {"Z038", other_factors, 0, 0, 1, 0, {0, 0}, kAny, false, true, 0},  // observation
    {"Z491", session, 1, 0, 1, 0, {0, 0}, kAny, false, false, 0},       // dialysis session
    {"Z511", session, 2, 0, 1, 0, {0, 0}, kAny, false, false, 0},       // chemotherapy session
    {"Z510", session, 3, 0, 1, 0, {0, 0}, kAny, false, false, 0},       // radiotherapy session
    {"Z513", session, 4, 0, 1, 0, {0, 0}, kAny, false, false, 0},       // transfusion session
    {"Z5188", session, 0, 0, 1, 0, {0, 0}, kAny, false, false, 0},      // other care session
    {"E86", none, 0, 1, 1, 0, {2, 0}, kAny, false, false, 0},           // dehydration
    {"J189", none, 0, 1, 1, 0, {0, 0}, kAny, false, false, 0},          // pneumonia
    {"N179", none, 0, 2, 1, 0, {0, 0}, kAny, false, false, 0},          // acute renal failure
    {"T814", none, 0, 2, 1, 0, {0, 0}, kAny, false, false, 0},          // post-operative infection
    {"E43", none, 0, 2, 1, 0, {0, 0}, kAny, false, false, 0},           // severe malnutrition
    {"D62", none, 0, 1, 1, 0, {9, 0}, kAny, false, false, 0},           // acute anaemia
    {"E119", none, 0, 0, 1, 0, {0, 0}, kAny, false, false, 0},          // diabetes
    {"N185", none, 0, 0, 1, 0, {0, 0}, kAny, false, false, 0},          // end-stage kidney disease
    {"Z7580", none, 0, 0, 1, 0, {0, 0}, kAny, false, false, 0},
    {"N40", none, 0, 0, 1, 0, {0, 0}, SexOnly::male, false, false, 0},  // prostate
    {"N951", none, 0, 0, 1, 0, {0, 0}, SexOnly::female, false, false, 0},  // menopause
    {"R69", none, 0, 0, 3, 0, {0, 0}, kAny, false, false, 0},           // unknown morbidity
    {"W19", none, 0, 0, 1, 0, {0, 0}, kAny, false, false, 0},           // fall (external cause)
    {"V892", none, 0, 0, 1, 0, {0, 0}, kAny, false, false, 0},          // road accident
    // Only in the version-8.9 demo: DPs of no category that byte 3 sends to
    // the kidney (CMD 11) or tumour (CMD 17) branch.
    {"N170", none, 0, 0, 1, 17, {0, 0}, kAny, false, false, 1},        // acute renal failure, tubular necrosis
    {"N189", none, 0, 0, 1, 17, {0, 0}, kAny, false, false, 1},        // chronic kidney disease
    {"C61", none, 0, 0, 1, 18, {0, 0}, kAny, false, false, 2},         // prostate cancer
    {"C509", none, 0, 0, 1, 18, {0, 0}, kAny, false, false, 2},        // breast cancer
};

// First byte of the rows for surgery such as repairs, removals, grafts and replacements;
// endoscopy, catheterisation and dialysis have 0 there.
constexpr std::uint8_t kOp = 128;

// b3 comes last, out of numeric order, so that the many rows with 0 there can leave it out. The
// row of radiotherapy_1 gives eight values, and its final 1 is b3, not b27.
constexpr ActRow row(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b16,
                     std::uint8_t b22, std::uint8_t b24, std::uint8_t b27, std::uint8_t b3 = 0) {
    return ActRow{b0, b1, b2, b16, b22, b24, b27, b3};
}

// The acts of the demo tables. Codes of one group share one row.
constexpr ActRow kDigestiveSurgery = row(kOp, 1, 0, 1, 0, 0, 0);
// The removal rows all have 4 in b27 and differ in b1: 1 for the liver and the abdominal organs, 0
// for the kidney, 2 for the heart. Lung removal uses the kidney row.
constexpr ActRow kLiverRemoval = row(kOp, 1, 0, 1, 0, 0, 4);
constexpr ActRow kKidneyRemoval = row(kOp, 0, 0, 1, 0, 0, 4);
constexpr ActRow kHeartRemoval = row(kOp, 2, 0, 1, 0, 0, 4);
constexpr ActRow kAbdominalRemoval = row(kOp, 1, 0, 1, 0, 0, 4);

// A row's position must equal the value of its enumerator, because act_def() indexes the table
// with it. An act for version 8.9 alone belongs after Act::retired, in the enumeration as well as
// here, or the version-9 demo would list it too.
constexpr ActDef kActs[] = {
    {Act::appendectomy, "HHFA0160", "H061", kDigestiveSurgery, false},
    {Act::hernia_repair, "LMMA0060", "H121", row(kOp, 1, 0, 1, 2, 0, 0), false},
    {Act::cholecystectomy, "HMFC0040", "H141", kDigestiveSurgery, false},
    {Act::liver_removal, "HLFA0160", "L553", kLiverRemoval, false},
    {Act::liver_removal_2, "HLFA0080", "L554", kLiverRemoval, false},
    {Act::liver_removal_3, "HLFA0010", "", kLiverRemoval, false},
    {Act::kidney_removal, "JAFA0180", "N128", kKidneyRemoval, false},
    {Act::kidney_removal_2, "JAFA0170", "", kKidneyRemoval, false},
    {Act::kidney_removal_3, "JAFA0200", "", kKidneyRemoval, false},
    {Act::heart_removal, "DZFA0010", "K483", kHeartRemoval, false},
    {Act::heart_removal_2, "DZFA0020", "K164", kHeartRemoval, false},
    {Act::heart_removal_3, "DZFA0030", "", kHeartRemoval, false},
    {Act::lung_removal, "GFFA0200", "", kKidneyRemoval, false},
    {Act::intestine_removal, "HGFA0020", "L548", kAbdominalRemoval, false},
    {Act::pancreas_removal, "HNFA0090", "L549", kAbdominalRemoval, false},
    {Act::endoscopy, "HEJE0010", "H201", row(0, 8, 0, 1, 0, 64, 0), false},
    {Act::coronary_bypass, "DDMA0010", "K221", row(kOp, 2, 0, 1, 4, 0, 0), false},
    {Act::catheterisation, "DDQH0090", "K301", row(0, 16, 0, 1, 0, 0, 0), false},
    {Act::hip_replacement, "NEKA0200", "N301", row(kOp, 4, 0, 1, 2, 0, 0), false},
    {Act::knee_arthroscopy, "NFFC0040", "N311", row(kOp, 4, 0, 1, 0, 0, 0), false},
    {Act::kidney_transplant, "JAEA0030", "N201", row(kOp, 0, 1, 1, 0, 0, 16), false},
    {Act::haemodialysis, "JVJF0040", "N401", row(0, 0, 0, 1, 0, 0, 64), false},
    {Act::chemotherapy, "ZZLF0030", "Z301", row(0, 0, 0, 1, 0, 0, 0), false},
    {Act::radiotherapy, "ZZNL0500", "Z311", row(0, 0, 0, 1, 0, 64, 0), false},
    {Act::transfusion, "FELF0110", "F101", row(0, 0, 0, 1, 4, 0, 0), false},
    {Act::ventilation, "GELD0040", "G101", row(0, 0, 0, 1, 0, 0, 16), false},
    {Act::monitoring, "EQQP0040", "E201", row(0, 0, 0, 1, 0, 0, 8), false},
    {Act::echocardiography, "DZQM0060", "D101", row(0, 0, 0, 1, 0, 0, 0), false},
    {Act::skin_graft, "QZEA0010", "Q101", row(kOp, 0, 0, 1, 0, 0, 0), false},
    {Act::withdrawn, "YYYY0100", "Y101", row(0, 0, 0, 3, 0, 0, 0), false},
    {Act::retired, "QZFA0010", "", row(kOp, 0, 0, 1, 0, 0, 0), true},
    // Only in the version-8.9 demo.
    {Act::listed_haemodialysis, "JVJF0010", "N122", row(0, 0, 0, 1, 0, 0, 64), false},
    {Act::peritoneal_dialysis, "JVJF0080", "N163", row(0, 0, 0, 1, 0, 0, 64), false},
    {Act::radiotherapy_1, "AZNL0010", "C060", row(0, 0, 0, 1, 0, 0, 0, 1), false},
    {Act::radiotherapy_2, "ZZNL0230", "C022", row(0, 0, 0, 1, 0, 0, 0, 1), false},
    {Act::radiotherapy_3, "ZZNL0200", "C021", row(0, 0, 0, 1, 0, 0, 0, 1), false},
    {Act::mechanical_ventilation, "GLLD0150", "D170", row(0, 0, 0, 1, 0, 0, 0, 2), false},
    {Act::cardioversion, "DERP0040", "D106", row(0, 0, 0, 1, 0, 0, 0), false},
};

// The codes of the version-9 demo come first in both tables; the version-8.9
// demo has them all.
constexpr std::size_t kV9Diagnoses = 48;
// Act::retired is the last act of version 9; adding one turns its index into a count.
constexpr std::size_t kV9Acts = static_cast<std::size_t>(Act::retired) + 1;
// Ties the hand-written 48 to the table: row 47 must be V892 and row 48 the first with a group of
// its own. A diagnosis inserted above without raising the count stops the build instead of moving
// V892 out of version 9.
static_assert(kDiagnoses[kV9Diagnoses - 1].code == "V892" && kDiagnoses[kV9Diagnoses].group89 != 0);

// Runs while compiling: two rows swapped by mistake, say haemodialysis and chemotherapy, fail the
// assertion below rather than giving one act the codes of the other.
constexpr bool acts_in_enum_order() {
    for (std::size_t i = 0; i < std::size(kActs); ++i)
        if (static_cast<std::size_t>(kActs[i].act) != i) return false;
    return true;
}
static_assert(acts_in_enum_order(), "act_def() indexes kActs by the enumeration");

// A leaf of the tree. The four characters of 90C01Z are replaced by H02Z or
// H03Z by the engine, depending on the length of stay.
Grouping leaf(std::string_view ghm, int return_code = 0) {
    // The return code stays 0 for a normal result; the branches pass 21 to 27 together with 90Z00Z
    // when the stay cannot be grouped.
    return Grouping{std::string(ghm), return_code};
}

// Stem plus "V" with a complication, "W" without.
Grouping by_complication(const TreeFacts& f, std::string_view stem) {
    return leaf(std::string(stem) + (f.complication ? "V" : "W"));
}
// The same with "S" for a severe complication first.
Grouping by_severity(const TreeFacts& f, std::string_view stem) {
    // Severity is tested first, so a stay with both flags set gives 06M04S for the stem 06M04, not
    // 06M04V.
    if (f.severe_complication) return leaf(std::string(stem) + "S");
    return by_complication(f, stem);
}
// Stem plus "V" when older than 69 or with a complication, else "W".
Grouping by_age_or_complication(const TreeFacts& f, std::string_view stem) {
    // Age 70 gives V even without a complication; age 69 needs one.
    return leaf(std::string(stem) + (f.age_years > 69 || f.complication ? "V" : "W"));
}

// Reached from walk() both for stays with sessions and for same-day stays without any, so the
// session count may be something other than 1 in either case.
Grouping session_kind(const TreeFacts& f) {
    switch (f.dp_subcategory) {
        case 0: return leaf("24Z07Z");
        // A dialysis DP needs the dialysis fact to back it; without it the stay ends in return
        // code 27.
        case 1: return f.dialysis ? leaf("24Z01Z") : leaf("90Z00Z", 27);
        case 2: return leaf("24Z02Z");
        // One session gives 24Z04Z; any other count, zero included, gives 24Z03Z.
        case 3: return f.sessions == 1 ? leaf("24Z04Z") : leaf("24Z03Z");
        default: return leaf("24Z05Z");
    }
}

// The order of the tests ranks the acts: surgery that is all digestive, then any other surgery,
// then endoscopy, and the DP alone last. A digestive operation together with one from another
// field fails the first test and ends in 90C01Z, which demo_tree() replaces. Moving the endoscopy
// test up would take operated stays out of the surgical groups.
Grouping digestive_branch(const TreeFacts& f) {
    if (f.all_operating_digestive) {
        switch (f.dp_subcategory) {
            case 1: return by_age_or_complication(f, "06C09");
            case 2: return f.length_of_stay == 0 ? leaf("06C10Z") : by_complication(f, "06C10");
            // Subcategories 0 and 3 come here, so gallstones (K801) with a digestive operation
            // give 06C12V or 06C12W.
            default: return by_complication(f, "06C12");
        }
    }
    if (f.any_operating) return leaf("90C01Z");
    if (f.endoscopy) return leaf("06K02Z");
    switch (f.dp_subcategory) {
        case 0: return by_complication(f, "06M12");
        // Adults start at 18: at 17 the result is 06M05Z whatever the complications.
        case 3: return f.age_years > 17 ? by_severity(f, "06M04") : leaf("06M05Z");
        default: return leaf("06M13Z");
    }
}

// The same ranking as in the digestive branch, with catheterisation in the place of endoscopy. The
// classification version matters only for all-circulatory surgery.
Grouping circulatory_branch(const TreeFacts& f, Classification c) {
    if (f.all_operating_circulatory) {
        // Tested before severity, so under version 8.9 a ventilated stay gives 05C02Z even with a
        // severe complication; under version 9 the flag is ignored and the same stay gives 05C06S.
        if (c == Classification::v89 && f.ventilation89) return leaf("05C02Z");
        return by_severity(f, "05C06");
    }
    if (f.any_operating) return leaf("90C01Z");
    if (f.catheterisation) return leaf("05K06Z");
    switch (f.dp_subcategory) {
        case 1: return f.age_years > 69 ? leaf("05M13Z") : leaf("05M14Z");
        // Exit mode 9 overrides the complications: such a stay gives 05M04Z, never V or W.
        case 2: return f.exit_mode == 9 ? leaf("05M04Z") : by_complication(f, "05M04");
        // An igs of 31 gives 05M09S at any age; at 30 the age and the complications decide.
        case 3: return f.igs > 30 ? leaf("05M09S") : by_age_or_complication(f, "05M09");
        default: return leaf("05M20Z");
    }
}

Grouping musculoskeletal_branch(const TreeFacts& f) {
    if (f.all_operating_orthopaedic) {
        switch (f.dp_subcategory) {
            case 1: return by_severity(f, "08C04");
            // Stays of 0 or 1 are split off before age is looked at: a patient of 75 gets 08C24Z
            // for a stay of 1 and 08C24V for a stay of 2.
            case 2: return f.length_of_stay < 2 ? leaf("08C24Z") : by_age_or_complication(f, "08C24");
            default: return by_complication(f, "08C40");
        }
    }
    if (f.any_operating) return leaf("90C01Z");
    switch (f.dp_subcategory) {
        case 1: return leaf("08M08Z");
        case 2: return leaf("08M14Z");
        default: return f.length_of_stay < 2 ? leaf("08M20Z") : by_complication(f, "08M20");
    }
}

// Age and weight are checked before the DP is used, each with its own return code, and age comes
// first: a child of one year without a weight gets 24, not 25. Day 28 is still accepted, day 29 is
// not.
Grouping newborn_branch(const TreeFacts& f) {
    if (f.age_years > 0 || f.age_days > 28) return leaf("90Z00Z", 24);
    if (f.weight <= 0) return leaf("90Z00Z", 25);
    // Weight outranks the DP: a healthy newborn (Z380) gives 15M03Z at 1499, 15M02Z at 1500 and
    // reaches 15Z05A only from 2500 on.
    if (f.weight <= 1499) return leaf("15M03Z");
    if (f.weight <= 2499) return leaf("15M02Z");
    switch (f.dp_subcategory) {
        case 1: return leaf("15Z05A");
        case 2: return by_complication(f, "15M04");
        default: return leaf("15M06Z");
    }
}

Grouping other_factors_branch(const TreeFacts& f) {
    switch (f.dp_subcategory) {
        case 1: return leaf("23Z02Z");
        // The cosmetic surgery DP alone does not make the stay surgical; an operating act has to
        // be present, of whatever field.
        case 2: return f.any_operating ? leaf("23C02Z") : leaf("23M06Z");
        default: return leaf("23M20Z");
    }
}

// Version 8.9: DPs of no category, by their byte 3.
Grouping group89_branch(const TreeFacts& f) {
    // Group 0, the value of the diagnoses shared with version 9, falls to the default and gets the
    // same return code 21 as in the version-9 tree.
    switch (f.dp_group89) {
        case 1:
            if (!f.dialysis) return leaf("11M06Z");
            return by_complication(f, "11M05");
        case 2:
            if (!f.radiotherapy89) return leaf("17M05Z");
            return f.length_of_stay < 2 ? leaf("17K04Z") : leaf("17K03Z");
        default: return leaf("90Z00Z", 21);
    }
}

// Sessions come first, so a stay with sessions and a transplant never reaches 27Z03Z. The
// transplant test stands before the categories because it holds whatever the DP is, even one of no
// category that would otherwise end in return code 21.
Grouping walk(const TreeFacts& f, Classification c) {
    if (f.sessions_given) {
        if (f.dp_category != session) return leaf("90Z00Z", 26);
        return session_kind(f);
    }
    if (f.transplant) return leaf("27Z03Z");
    switch (f.dp_category) {
        case digestive: return digestive_branch(f);
        case circulatory: return circulatory_branch(f, c);
        case musculoskeletal: return musculoskeletal_branch(f);
        case newborn: return newborn_branch(f);
        case other_factors: return other_factors_branch(f);
        // A session DP without sessions is accepted only for a same-day stay; other stays get 22.
        // The opposite mismatch, sessions under another DP, was turned away above with 26.
        case session: return f.same_day_no_sessions ? session_kind(f) : leaf("90Z00Z", 22);
        default: return c == Classification::v89 ? group89_branch(f) : leaf("90Z00Z", 21);
    }
}

// The codes demo_tree() can return for version 9, in ascending order. 90C01Z is left out because
// demo_tree() replaces it, and 90H02Z and 90H03Z stand for it. A leaf added to a branch needs its
// codes here and in kGhms89, one for each letter its helper can append: by_severity() gives three,
// by_complication() two.
constexpr std::string_view kGhms[] = {
    "05C06S", "05C06V", "05C06W", "05K06Z", "05M04V", "05M04W", "05M04Z", "05M09S", "05M09V",
    "05M09W", "05M13Z", "05M14Z", "05M20Z", "06C09V", "06C09W", "06C10V", "06C10W", "06C10Z",
    "06C12V", "06C12W", "06K02Z", "06M04S", "06M04V", "06M04W", "06M05Z", "06M12V", "06M12W",
    "06M13Z", "08C04S", "08C04V", "08C04W", "08C24V", "08C24W", "08C24Z", "08C40V", "08C40W",
    "08M08Z", "08M14Z", "08M20V", "08M20W", "08M20Z", "15M02Z", "15M03Z", "15M04V", "15M04W",
    "15M06Z", "15Z05A", "23C02Z", "23M06Z", "23M20Z", "23Z02Z", "24Z01Z", "24Z02Z", "24Z03Z",
    "24Z04Z", "24Z05Z", "24Z07Z", "27Z03Z", "90H02Z", "90H03Z", "90Z00Z",
};
// Those of the version-9 demo and the leaves that only the version-8.9 tree has.
constexpr std::string_view kGhms89[] = {
    "05C02Z", "05C06S", "05C06V", "05C06W", "05K06Z", "05M04V", "05M04W", "05M04Z", "05M09S",
    "05M09V", "05M09W", "05M13Z", "05M14Z", "05M20Z", "06C09V", "06C09W", "06C10V", "06C10W",
    "06C10Z", "06C12V", "06C12W", "06K02Z", "06M04S", "06M04V", "06M04W", "06M05Z", "06M12V",
    "06M12W", "06M13Z", "08C04S", "08C04V", "08C04W", "08C24V", "08C24W", "08C24Z", "08C40V",
    "08C40W", "08M08Z", "08M14Z", "08M20V", "08M20W", "08M20Z", "11M05V", "11M05W", "11M06Z",
    "15M02Z", "15M03Z", "15M04V", "15M04W", "15M06Z", "15Z05A", "17K03Z", "17K04Z", "17M05Z",
    "23C02Z", "23M06Z", "23M20Z", "23Z02Z", "24Z01Z", "24Z02Z", "24Z03Z", "24Z04Z", "24Z05Z",
    "24Z07Z", "27Z03Z", "90H02Z", "90H03Z", "90Z00Z",
};

}  // namespace

// Both versions view the same array; version 9 stops after its first 48 rows. The span owns
// nothing and stays valid, as the table lives as long as the program.
std::span<const DiagDef> demo_diagnoses(Classification c) {
    return c == Classification::v89 ? std::span<const DiagDef>(kDiagnoses)
                                    : std::span<const DiagDef>(kDiagnoses, kV9Diagnoses);
}
std::span<const ActDef> demo_acts(Classification c) {
    return c == Classification::v89 ? std::span<const ActDef>(kActs) : std::span<const ActDef>(kActs, kV9Acts);
}

// Trailing blanks are dropped before comparing, so a padded "A09   " finds A09, while leading
// blanks and partial codes do not match. A blank or unknown code gives nullptr. The search covers
// the whole table, so it also finds N170 or C61, which demo_diagnoses() does not list for version
// 9.
const DiagDef* find_diagnosis(std::string_view code) {
    while (!code.empty() && code.back() == ' ') code.remove_suffix(1);
    for (const DiagDef& d : kDiagnoses)
        if (d.code == code) return &d;
    return nullptr;
}

// The act needs a row in kActs, as the index is not checked. Like find_diagnosis(), this knows the
// version-8.9 acts whatever version is in use.
const ActDef& act_def(Act act) {
    // kActs is in the order of the enumeration.
    return kActs[static_cast<std::size_t>(act)];
}

Grouping demo_tree(const TreeFacts& f, Classification c) {
    Grouping g = walk(f, c);
    // Branches return 90C01Z without looking at the length of stay, so the choice is made once
    // here: a stay of 2 gives 90H02Z, a stay of 0 or 1 gives 90H03Z. The return code is left as it
    // is.
    if (g.ghm == "90C01Z") g.ghm = f.length_of_stay > 1 ? "90H02Z" : "90H03Z";
    return g;
}

// Takes the list that matches the version: 05C02Z and the codes starting with 11 and 17 appear
// only for version 8.9.
std::span<const std::string_view> demo_ghms(Classification c) {
    return c == Classification::v89 ? std::span<const std::string_view>(kGhms89)
                                    : std::span<const std::string_view>(kGhms);
}

}  // namespace rssgen
