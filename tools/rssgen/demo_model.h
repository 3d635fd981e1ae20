// The demo classifications (data/demo/classification.json, version 9, and
// data/demo89/classification.json, version 8.9) as the RSS generator needs to
// know them: the codes it draws stays from, the property
// bytes the tables give each of them, and the decision tree told as plain
// code, so that every generated stay can carry the grouping that the demo
// tables give it. A test compares these codes with the classification source,
// and another groups generated stays with the engine, so the two cannot drift
// apart unnoticed.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rssgen {

// The two demo classifications. The version-8.9 one is the version-9 one with
// a few codes, tree nodes and GHMs more; what the two share is written once.
enum class Classification : std::uint8_t { v9, v89 };

// diag_row byte 0 of a diagnosis: the branch the tree's root takes.
namespace category {
inline constexpr std::uint8_t none = 0;
inline constexpr std::uint8_t digestive = 1;        // CMD 06
inline constexpr std::uint8_t circulatory = 2;      // CMD 05
inline constexpr std::uint8_t musculoskeletal = 3;  // CMD 08
inline constexpr std::uint8_t newborn = 4;          // CMD 15
inline constexpr std::uint8_t other_factors = 5;    // CMD 23
inline constexpr std::uint8_t session = 6;          // CMD 24
}  // namespace category

// diag_row byte 1: the complication levels the severity tests look for.
inline constexpr std::uint8_t kComplication = 1;
inline constexpr std::uint8_t kSevereComplication = 2;

enum class SexOnly : std::uint8_t { any, male, female };

struct DiagDef {
    std::string_view code;          // as coded, at most six characters
    std::uint8_t category;          // diag_row byte 0
    std::uint8_t subcategory;       // diag_row byte 2
    std::uint8_t severity;          // diag_row byte 1
    std::uint8_t validity;          // diag_row byte 5: 1 allowed, 2 also flags it imprecise
    std::uint8_t exclusion_bit;     // the code's own bit, 0 for none
    std::array<std::uint8_t, 2> excludes;  // bits of its exclusion list; 0 ends the list
    SexOnly sex;                    // check_row byte 11 (male only) or 12 (female only)
    bool newborn_only;              // check_row bytes 5 to 8: not after the first year
    bool review;                    // check_row byte 10
    std::uint8_t group89;           // diag_row byte 3 (version 8.9 only): 1 kidney, 2 tumour
};

// The act_row bytes the demo sets; every other byte is 0.
struct ActRow {
    std::uint8_t b0 = 0;   // 128: operating act
    std::uint8_t b1 = 0;   // surgery kind: 1 digestive, 2 circulatory, 4 orthopaedic,
                           // 8 digestive endoscopy, 16 cardiac catheterisation
    std::uint8_t b2 = 0;   // 1: kidney transplant
    std::uint8_t b16 = 0;  // 1: valid code; 2 as well: withdrawn code
    std::uint8_t b22 = 0;  // 4, 2: first and second supplement counts
    std::uint8_t b24 = 0;  // 64: third supplement count
    std::uint8_t b27 = 0;  // 64 dialysis, 16 qualifying unit, 8 summed, 4 act group
    std::uint8_t b3 = 0;   // version 8.9 only: 1 radiotherapy, 2 mechanical ventilation
};

// The roles of the acts in the demo; each has a CCAM code, a CdAM code or both.
enum class Act : std::uint8_t {
    appendectomy, hernia_repair, cholecystectomy,
    liver_removal, liver_removal_2, liver_removal_3,
    kidney_removal, kidney_removal_2, kidney_removal_3,
    heart_removal, heart_removal_2, heart_removal_3,
    lung_removal, intestine_removal, pancreas_removal,
    endoscopy, coronary_bypass, catheterisation, hip_replacement, knee_arthroscopy,
    kidney_transplant, haemodialysis, chemotherapy, radiotherapy, transfusion,
    ventilation, monitoring, echocardiography, skin_graft, withdrawn, retired,
    // Only in the version-8.9 demo: acts of the fixed lists of its GHS step.
    listed_haemodialysis, peritoneal_dialysis, radiotherapy_1, radiotherapy_2, radiotherapy_3,
    mechanical_ventilation, cardioversion,
};

struct ActDef {
    Act act;
    std::string_view ccam;  // eight characters (seven-character code and phase), or empty
    std::string_view cdam;  // four characters, or empty
    ActRow row;
    bool retired;           // CCAM validity ended on 31 December 2010
};

inline constexpr std::string_view kRetiredLastDay = "31122010";

std::span<const DiagDef> demo_diagnoses(Classification c = Classification::v9);
std::span<const ActDef> demo_acts(Classification c = Classification::v9);
// Null when neither demo has such a code.
const DiagDef* find_diagnosis(std::string_view code);
const ActDef& act_def(Act act);

// What the tree tests read, derived from a stay as the engine derives it.
struct TreeFacts {
    std::uint8_t dp_category = 0;
    std::uint8_t dp_subcategory = 0;
    bool sessions_given = false;        // stay-kind flags 2 or 8
    bool same_day_no_sessions = false;  // stay-kind flag 4
    int sessions = 0;
    bool any_operating = false;         // a retained act with byte 0 bit 128
    bool all_operating_digestive = false;
    bool all_operating_circulatory = false;
    bool all_operating_orthopaedic = false;
    bool endoscopy = false;
    bool catheterisation = false;
    bool transplant = false;
    bool dialysis = false;
    bool complication = false;          // an associated entry of level 1 or 2, exclusions applied
    bool severe_complication = false;   // the same for level 2
    int age_years = 0;
    int age_days = 0;
    int length_of_stay = 0;
    int weight = 0;
    int igs = 0;
    int exit_mode = 0;
    // Version 8.9 only.
    std::uint8_t dp_group89 = 0;        // diag_row byte 3 of the DP
    bool radiotherapy89 = false;        // a retained act with byte 3 bit 1
    bool ventilation89 = false;         // a retained act with byte 3 bit 2
};

struct Grouping {
    std::string ghm;      // six characters, after the 90C01Z replacement
    int return_code = 0;  // of the leaf
};

// The leaf of the demo tree for these facts.
Grouping demo_tree(const TreeFacts& f, Classification c = Classification::v9);

// Every GHM the demo tree can give (90C01Z as its two replacements).
std::span<const std::string_view> demo_ghms(Classification c = Classification::v9);

}  // namespace rssgen
