// RUM texts of format versions "011" (CCAM acts) and "012" (CdAM acts), and
// the engine's internal RUM record built from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/fixed_field.h"

namespace vq9 {

using common::Field;

// Fields of a RUM text (0-based start, width).
namespace rum_text {
inline constexpr Field kFiness{0, 9};
inline constexpr Field kVersion{9, 3};
inline constexpr Field kRss{12, 7};
inline constexpr Field kBirthDate{39, 8};
inline constexpr Field kSex{47, 1};
inline constexpr Field kUnit{48, 4};
inline constexpr Field kUnitType{52, 2};
inline constexpr Field kSecondType{54, 2};
inline constexpr Field kEntryDate{57, 8};
inline constexpr Field kEntryMode{65, 1};
inline constexpr Field kProvenance{66, 1};
inline constexpr Field kExitDate{67, 8};
inline constexpr Field kExitMode{75, 1};
inline constexpr Field kDestination{76, 1};
inline constexpr Field kPostalCode{77, 5};
inline constexpr Field kWeight{82, 4};
inline constexpr Field kSessions{86, 2};
inline constexpr Field kDaCount{88, 2};
inline constexpr Field kDadCount{90, 2};
inline constexpr Field kActCount{92, 2};
inline constexpr Field kDp{94, 8};
inline constexpr Field kDr{102, 8};
inline constexpr Field kIgs{110, 3};
// The variable part starts after the fixed part.
inline constexpr std::size_t kFixedLength = 128;
inline constexpr std::size_t kDiagZoneWidth = 8;
inline constexpr std::size_t kCcamActWidth = 26;
inline constexpr std::size_t kCdamActWidth = 6;
// Within a 26-character CCAM act zone.
inline constexpr Field kCcamActDate{0, 8};
inline constexpr Field kCcamActCode{8, 8};
inline constexpr std::size_t kCcamActCheckChar = 16;  // must not be blank
inline constexpr Field kCcamActCount{24, 2};
// Within a 6-character CdAM act zone.
inline constexpr Field kCdamActCode{0, 4};
inline constexpr Field kCdamActCount{4, 2};
}  // namespace rum_text

// Fields of the internal record (0-based start, width): 95 characters, then
// the associated diagnoses (6 characters each), then the acts (lgacte + 2).
namespace rum_rec {
inline constexpr std::size_t kWidth = 95;
inline constexpr Field kFiness{0, 9};
inline constexpr Field kVersion{9, 3};
inline constexpr Field kRss{12, 7};
inline constexpr Field kBirthDate{19, 8};
inline constexpr Field kSex{27, 1};
inline constexpr Field kUnit{28, 4};
inline constexpr Field kUnitType{32, 2};
inline constexpr Field kSecondType{34, 2};
inline constexpr Field kEntryDate{36, 8};
inline constexpr Field kEntryMode{44, 1};
inline constexpr Field kProvenance{45, 1};
inline constexpr Field kExitDate{46, 8};
inline constexpr Field kExitMode{54, 1};
inline constexpr Field kDestination{55, 1};
inline constexpr Field kBlanks57{56, 2};  // position 58 is read by tree opcode 17
inline constexpr Field kPostalCode{58, 5};
inline constexpr Field kWeight{63, 4};
inline constexpr Field kSessions{67, 2};
inline constexpr Field kBlanks70{69, 4};
inline constexpr Field kDaCount{73, 2};
inline constexpr Field kActCount{75, 2};
inline constexpr Field kDp{77, 6};
inline constexpr Field kIgs{83, 3};
inline constexpr Field kBlanks87{86, 3};
inline constexpr Field kDr{89, 6};
inline constexpr std::size_t kDiagWidth = 6;
}  // namespace rum_rec

// The act code kind of a format version.
enum class ActKind : std::uint8_t { none, ccam, cdam };

// "011" gives CCAM acts, "012" CdAM acts, anything else is not accepted.
ActKind act_kind(std::string_view version);
// Length of an act code: 8 for CCAM, 4 otherwise (the value of `lgacte`).
constexpr std::int32_t act_code_length(ActKind k) { return k == ActKind::ccam ? 8 : 4; }

struct RumCounts {
    std::int32_t da = 0;   // associated diagnoses
    std::int32_t dad = 0;  // documentary associated diagnoses
    std::int32_t acts = 0;
};

// The three counts of a RUM text, each read within its own two-character field.
RumCounts read_counts(std::string_view text);

// The length a RUM text of the given kind and counts must have.
std::int64_t expected_length(ActKind kind, const RumCounts& counts);
// The length its own version and counts give; -1 for a version not accepted.
std::int64_t expected_length(std::string_view text);

// Shortens an 8-character diagnosis zone to 6 characters: the first six, with
// a trailing "+" and the "+" right before it turned into blanks.
std::string shorten_diagnosis(std::string_view zone);
// The same six characters written at `out`.
void shorten_diagnosis_into(std::string_view zone, char (&out)[6]);

// The internal record of a RUM text: the 95-character fixed part, then the
// associated diagnoses and the acts. Fields the text does not hold (a text
// shorter than its counts say) are taken as blanks, so any text converts
// without reading outside it; grp converts only texts whose length matched.
std::string convert_rum(std::string_view text);
// The same record written into `rec`, whose storage is reused.
void convert_rum_into(std::string_view text, std::string& rec);

}  // namespace vq9
