/*
 * Keeps the demo codes in constant tables and turns the facts of a stay into its expected
 * grouping. demo_tree() hands the facts to walk(), which settles sessions and transplants first
 * and then picks a branch by dp_category; the branch chooses a full code, or a stem to which a
 * small helper adds the last letter. Wherever a stay meets several tests, their order decides the
 * result. The tables are constant, so the pointers, references and spans handed out stay valid for
 * the whole program.
 */
#include "tools/rssgen/demo_model.h"

#include <iterator>

namespace rssgen {

namespace {

using namespace category;
constexpr SexOnly kAny = SexOnly::any;

// The diagnoses of the demo tables, in the order of the classification source.
constexpr DiagDef kDiagnoses[] = {
    // code   category         sub sev val bit excludes  sex    newborn review
    {"K358", digestive, 1, 0, 1, 1, {0, 0}, kAny, false, false},        // acute appendicitis
    {"K359", digestive, 1, 0, 1, 1, {0, 0}, kAny, false, false},
    {"K409", digestive, 2, 0, 1, 7, {0, 0}, kAny, false, false},        // inguinal hernia
    {"K429", digestive, 2, 0, 1, 7, {0, 0}, kAny, false, false},        // umbilical hernia
    {"A09", digestive, 3, 0, 1, 2, {0, 0}, kAny, false, false},         // gastroenteritis
    {"K529", digestive, 3, 0, 1, 2, {0, 0}, kAny, false, false},
    {"K801", digestive, 0, 0, 1, 8, {0, 0}, kAny, false, false},        // gallstones
    {"K922", digestive, 0, 1, 1, 9, {0, 0}, kAny, false, false},        // digestive bleeding
    {"K650", digestive, 0, 2, 1, 15, {1, 0}, kAny, false, false},       // peritonitis
    {"I10", circulatory, 1, 0, 1, 6, {0, 0}, kAny, false, false},       // hypertension
    {"I219", circulatory, 2, 0, 1, 3, {0, 0}, kAny, false, false},      // myocardial infarction
    {"I214", circulatory, 2, 0, 1, 3, {0, 0}, kAny, false, false},
    {"I500", circulatory, 3, 1, 1, 4, {4, 0}, kAny, false, false},      // heart failure
    {"I501", circulatory, 3, 1, 1, 4, {3, 4}, kAny, false, false},
    {"I480", circulatory, 0, 1, 1, 10, {0, 0}, kAny, false, false},     // atrial fibrillation
    {"S720", musculoskeletal, 1, 0, 1, 5, {0, 0}, kAny, false, false},  // hip fracture
    {"S721", musculoskeletal, 1, 0, 1, 5, {0, 0}, kAny, false, false},
    {"M169", musculoskeletal, 2, 0, 1, 11, {0, 0}, kAny, false, false}, // arthrosis
    {"M171", musculoskeletal, 2, 0, 1, 11, {0, 0}, kAny, false, false},
    {"M545", musculoskeletal, 0, 0, 1, 12, {0, 0}, kAny, false, false}, // back pain
    {"Z380", newborn, 1, 0, 1, 0, {0, 0}, kAny, true, false},           // healthy newborn
    {"P599", newborn, 2, 0, 1, 13, {0, 0}, kAny, true, false},          // neonatal jaundice
    {"P071", newborn, 2, 0, 1, 13, {0, 0}, kAny, true, false},          // low birth weight
    {"P220", newborn, 2, 1, 1, 14, {0, 0}, kAny, true, false},          // respiratory distress
    {"P969", newborn, 0, 0, 1, 16, {0, 0}, kAny, true, false},          // perinatal condition
    {"Z515", other_factors, 1, 0, 1, 0, {0, 0}, kAny, false, false},    // palliative care
    {"Z410", other_factors, 2, 0, 1, 0, {0, 0}, kAny, false, false},    // cosmetic surgery
    {"Z411", other_factors, 2, 0, 1, 0, {0, 0}, kAny, false, false},
    {"Z038", other_factors, 0, 0, 1, 0, {0, 0}, kAny, false, true},     // observation
    {"Z491", session, 1, 0, 1, 0, {0, 0}, kAny, false, false},          // dialysis session
    {"Z511", session, 2, 0, 1, 0, {0, 0}, kAny, false, false},          // chemotherapy session
    {"Z510", session, 3, 0, 1, 0, {0, 0}, kAny, false, false},          // radiotherapy session
    {"Z513", session, 4, 0, 1, 0, {0, 0}, kAny, false, false},          // transfusion session
    {"Z5188", session, 0, 0, 1, 0, {0, 0}, kAny, false, false},         // other care session
    {"E86", none, 0, 1, 1, 0, {2, 0}, kAny, false, false},              // dehydration
    {"J189", none, 0, 1, 1, 0, {0, 0}, kAny, false, false},             // pneumonia
    {"N179", none, 0, 2, 1, 0, {0, 0}, kAny, false, false},             // acute renal failure
    {"T814", none, 0, 2, 1, 0, {0, 0}, kAny, false, false},             // post-operative infection
    {"E43", none, 0, 2, 1, 0, {0, 0}, kAny, false, false},              // severe malnutrition
    {"D62", none, 0, 1, 1, 0, {9, 0}, kAny, false, false},              // acute anaemia
    {"E119", none, 0, 0, 1, 0, {0, 0}, kAny, false, false},             // diabetes
    {"N185", none, 0, 0, 1, 0, {0, 0}, kAny, false, false},             // end-stage kidney disease
    {"Z7580", none, 0, 0, 1, 0, {0, 0}, kAny, false, false},
    {"N40", none, 0, 0, 1, 0, {0, 0}, SexOnly::male, false, false},     // prostate
    {"N951", none, 0, 0, 1, 0, {0, 0}, SexOnly::female, false, false},  // menopause
    {"R69", none, 0, 0, 3, 0, {0, 0}, kAny, false, false},              // unknown morbidity
    {"W19", none, 0, 0, 1, 0, {0, 0}, kAny, false, false},              // fall (external cause)
    {"V892", none, 0, 0, 1, 0, {0, 0}, kAny, false, false},             // road accident
};

// Bit 128 of act byte 0, the one behind TreeFacts::any_operating. Acts with 0 there, such as
// endoscopy and catheterisation, do not count as operations, so their stays can reach the later
// tests of a branch.
constexpr std::uint8_t kOp = 128;

constexpr ActRow row(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b16,
                     std::uint8_t b22, std::uint8_t b24, std::uint8_t b27) {
    // The arguments follow the field order of ActRow, not consecutive byte numbers: row(0, 8, 0,
    // 1, 0, 64, 0) sets b1 to 8, b16 to 1 and b24 to 64. The seven share one type, so two swapped
    // values still compile.
    return ActRow{b0, b1, b2, b16, b22, b24, b27};
}

// The acts of the demo tables. Codes of one group share one row.
constexpr ActRow kDigestiveSurgery = row(kOp, 1, 0, 1, 0, 0, 0);
// Differs from kDigestiveSurgery by the 4 in b27, the act group bit that the removal rows carry.
constexpr ActRow kLiverRemoval = row(kOp, 1, 0, 1, 0, 0, 4);
// Surgery kind 0 is neither digestive, circulatory nor orthopaedic. lung_removal uses this row
// too.
constexpr ActRow kKidneyRemoval = row(kOp, 0, 0, 1, 0, 0, 4);
constexpr ActRow kHeartRemoval = row(kOp, 2, 0, 1, 0, 0, 4);
// Same values as kLiverRemoval under a separate name, so a change to the liver row leaves
// intestine and pancreas removal as they are.
constexpr ActRow kAbdominalRemoval = row(kOp, 1, 0, 1, 0, 0, 4);

// A row's position must equal its Act value, so a new act goes at the same place in both lists.
// Flag values add up within a byte: withdrawn has 3 in b16, valid (1) plus withdrawn (2), while
// retired keeps 1 there and is marked by the last column.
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
};

// Evaluated at compile time by the assertion below, so a swapped or doubled row stops the build.
// The loop covers the rows present; an enumerator appended to Act needs its row added by hand.
constexpr bool acts_in_enum_order() {
    for (std::size_t i = 0; i < std::size(kActs); ++i)
        if (static_cast<std::size_t>(kActs[i].act) != i) return false;
    return true;
}
static_assert(acts_in_enum_order(), "act_def() indexes kActs by the enumeration");

// A leaf of the tree. The four characters of 90C01Z are replaced by H02Z or
// H03Z by the engine, depending on the length of stay.
Grouping leaf(std::string_view ghm, int return_code = 0) {
    // Ordinary leaves keep return code 0. The 90Z00Z leaves pass 21, 22 or 24 to 27, and that
    // number is what tells them apart.
    return Grouping{std::string(ghm), return_code};
}

// Stem plus "V" with a complication, "W" without.
Grouping by_complication(const TreeFacts& f, std::string_view stem) {
    // "06M12" becomes "06M12V" or "06M12W". The complication flag also covers level 2, so a severe
    // complication gives "V" here.
    return leaf(std::string(stem) + (f.complication ? "V" : "W"));
}
// The same with "S" for a severe complication first.
Grouping by_severity(const TreeFacts& f, std::string_view stem) {
    // Must come before the plain test: a severe complication sets f.complication as well, and "V"
    // would otherwise hide "S".
    if (f.severe_complication) return leaf(std::string(stem) + "S");
    return by_complication(f, stem);
}
// Stem plus "V" when older than 69 or with a complication, else "W".
Grouping by_age_or_complication(const TreeFacts& f, std::string_view stem) {
    // The || binds tighter than the ?:, so either condition gives "V". Without a complication, age
    // 70 gives "V" and age 69 gives "W".
    return leaf(std::string(stem) + (f.age_years > 69 || f.complication ? "V" : "W"));
}

// Serves both stays with sessions given and same-day stays without them, so f.sessions may be 0
// here.
Grouping session_kind(const TreeFacts& f) {
    switch (f.dp_subcategory) {
        case 0: return leaf("24Z07Z");
        // A dialysis diagnosis (Z491) needs a dialysis act as well; without one the stay ends in
        // the error leaf with code 27.
        case 1: return f.dialysis ? leaf("24Z01Z") : leaf("90Z00Z", 27);
        case 2: return leaf("24Z02Z");
        // Exactly one session gives 24Z04Z; other counts, 0 included, give 24Z03Z.
        case 3: return f.sessions == 1 ? leaf("24Z04Z") : leaf("24Z03Z");
        default: return leaf("24Z05Z");
    }
}

Grouping digestive_branch(const TreeFacts& f) {
    // Tested before any_operating, so this flag has to be false for a stay without operations. If
    // it were true for an empty set of acts, medical stays would land in the surgical leaves.
    if (f.all_operating_digestive) {
        switch (f.dp_subcategory) {
            case 1: return by_age_or_complication(f, "06C09");
            // Hernias (K409, K429) operated with a stay of 0 get 06C10Z whatever the
            // complications; from 1 on, the complication picks 06C10V or 06C10W.
            case 2: return f.length_of_stay == 0 ? leaf("06C10Z") : by_complication(f, "06C10");
            default: return by_complication(f, "06C12");
        }
    }
    // At least one operation is not digestive. 90C01Z is an intermediate code that demo_tree()
    // replaces before returning.
    if (f.any_operating) return leaf("90C01Z");
    if (f.endoscopy) return leaf("06K02Z");
    // Medical stays. Subcategories 1 and 2, appendicitis and hernia without an operation, fall to
    // the default leaf.
    switch (f.dp_subcategory) {
        case 0: return by_complication(f, "06M12");
        // Age 18 takes the severity levels of 06M04, age 17 goes to 06M05Z.
        case 3: return f.age_years > 17 ? by_severity(f, "06M04") : leaf("06M05Z");
        default: return leaf("06M13Z");
    }
}

Grouping circulatory_branch(const TreeFacts& f) {
    if (f.all_operating_circulatory) return by_severity(f, "05C06");
    if (f.any_operating) return leaf("90C01Z");
    if (f.catheterisation) return leaf("05K06Z");
    switch (f.dp_subcategory) {
        case 1: return f.age_years > 69 ? leaf("05M13Z") : leaf("05M14Z");
        // Exit mode 9 is tested before the complication, so such a stay gets 05M04Z even when it
        // has one.
        case 2: return f.exit_mode == 9 ? leaf("05M04Z") : by_complication(f, "05M04");
        // The "S" comes from igs here, not from severe_complication: igs 31 gives 05M09S at any
        // age, while igs 30 at age 70 gives 05M09V.
        case 3: return f.igs > 30 ? leaf("05M09S") : by_age_or_complication(f, "05M09");
        default: return leaf("05M20Z");
    }
}

Grouping musculoskeletal_branch(const TreeFacts& f) {
    if (f.all_operating_orthopaedic) {
        switch (f.dp_subcategory) {
            case 1: return by_severity(f, "08C04");
            // Stays of 0 or 1 get 08C24Z. From 2 on, age counts too: a stay of 2 at age 70 gives
            // 08C24V without a complication.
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

Grouping newborn_branch(const TreeFacts& f) {
    // Day 28 still passes and day 29 is an error. The age and weight checks come first, so a stay
    // failing them gets its error code whatever the diagnosis.
    if (f.age_years > 0 || f.age_days > 28) return leaf("90Z00Z", 24);
    if (f.weight <= 0) return leaf("90Z00Z", 25);
    // Weight outranks the diagnosis: a healthy newborn (Z380) of 2000 gets 15M02Z, and the
    // subcategory counts from 2500 up. Operations play no part in this branch.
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
        case 2: return f.any_operating ? leaf("23C02Z") : leaf("23M06Z");
        default: return leaf("23M20Z");
    }
}

Grouping walk(const TreeFacts& f) {
    // Sessions with a diagnosis of another category are an error (26), even when the stay has a
    // transplant, because this block returns in both cases.
    if (f.sessions_given) {
        if (f.dp_category != session) return leaf("90Z00Z", 26);
        return session_kind(f);
    }
    // Ahead of the category switch, so a transplant gives 27Z03Z even for a category that would
    // end in an error.
    if (f.transplant) return leaf("27Z03Z");
    switch (f.dp_category) {
        case digestive: return digestive_branch(f);
        case circulatory: return circulatory_branch(f);
        case musculoskeletal: return musculoskeletal_branch(f);
        case newborn: return newborn_branch(f);
        case other_factors: return other_factors_branch(f);
        // Sessions given were handled above, so a session diagnosis is accepted here just for a
        // same-day stay.
        case session: return f.same_day_no_sessions ? session_kind(f) : leaf("90Z00Z", 22);
        // Category none lands here: J189 as the deciding diagnosis gives 90Z00Z with code 21.
        default: return leaf("90Z00Z", 21);
    }
}

// Kept by hand in step with the branches: a stem given to by_severity() needs three entries (S, V,
// W), one given to the other two helpers needs two. 90C01Z is left out because callers see its
// replacements.
constexpr std::string_view kGhms[] = {
    "05C06S", "05C06V", "05C06W", "05K06Z", "05M04V", "05M04W", "05M04Z", "05M09S", "05M09V",
    "05M09W", "05M13Z", "05M14Z", "05M20Z", "06C09V", "06C09W", "06C10V", "06C10W", "06C10Z",
    "06C12V", "06C12W", "06K02Z", "06M04S", "06M04V", "06M04W", "06M05Z", "06M12V", "06M12W",
    "06M13Z", "08C04S", "08C04V", "08C04W", "08C24V", "08C24W", "08C24Z", "08C40V", "08C40W",
    "08M08Z", "08M14Z", "08M20V", "08M20W", "08M20Z", "15M02Z", "15M03Z", "15M04V", "15M04W",
    "15M06Z", "15Z05A", "23C02Z", "23M06Z", "23M20Z", "23Z02Z", "24Z01Z", "24Z02Z", "24Z03Z",
    "24Z04Z", "24Z05Z", "24Z07Z", "27Z03Z", "90H02Z", "90H03Z", "90Z00Z",
};

}  // namespace

std::span<const DiagDef> demo_diagnoses() { return kDiagnoses; }
std::span<const ActDef> demo_acts() { return kActs; }

// Trailing spaces are dropped, so a padded "A09   " finds A09. The rest must match exactly: "K35"
// does not find K358, and a blank code gives null.
const DiagDef* find_diagnosis(std::string_view code) {
    while (!code.empty() && code.back() == ' ') code.remove_suffix(1);
    for (const DiagDef& d : kDiagnoses)
        if (d.code == code) return &d;
    return nullptr;
}

// The index is not range-checked, so act must be an enumerator that has a row.
const ActDef& act_def(Act act) {
    // kActs is in the order of the enumeration.
    return kActs[static_cast<std::size_t>(act)];
}

Grouping demo_tree(const TreeFacts& f) {
    Grouping g = walk(f);
    // A stay of 2 gives 90H02Z, a stay of 0 or 1 gives 90H03Z. The return code is left as the leaf
    // set it.
    if (g.ghm == "90C01Z") g.ghm = f.length_of_stay > 1 ? "90H02Z" : "90H03Z";
    return g;
}

std::span<const std::string_view> demo_ghms() { return kGhms; }

}  // namespace rssgen
