// RUM texts of format versions "011" (CCAM acts) and "012" (CdAM acts), and
// the engine's internal RUM record built from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/fixed_field.h"
#include "engine/rum_layout.h"

namespace vq9 {

using common::Field;

// The fields of the version-9 texts and record under their older names, read
// from the layouts (one place per format) until every reader names a layout.
namespace rum_text {
inline constexpr Field kFiness = kText011.finess;
inline constexpr Field kVersion = kText011.version;
inline constexpr Field kRss = kText011.rss;
inline constexpr Field kBirthDate = kText011.birth_date;
inline constexpr Field kSex = kText011.sex;
inline constexpr Field kUnit = kText011.unit;
inline constexpr Field kUnitType = kText011.unit_type;
inline constexpr Field kSecondType = kText011.second_type;
inline constexpr Field kEntryDate = kText011.entry_date;
inline constexpr Field kEntryMode = kText011.entry_mode;
inline constexpr Field kProvenance = kText011.provenance;
inline constexpr Field kExitDate = kText011.exit_date;
inline constexpr Field kExitMode = kText011.exit_mode;
inline constexpr Field kDestination = kText011.destination;
inline constexpr Field kPostalCode = kText011.postal_code;
inline constexpr Field kWeight = kText011.weight;
inline constexpr Field kSessions = kText011.sessions;
inline constexpr Field kDaCount = kText011.da_count;
inline constexpr Field kDadCount = kText011.dad_count;
inline constexpr Field kActCount = kText011.act_count;
inline constexpr Field kDp = kText011.dp;
inline constexpr Field kDr = kText011.dr;
inline constexpr Field kIgs = kText011.igs;
inline constexpr std::size_t kFixedLength = kText011.fixed_length;
inline constexpr std::size_t kDiagZoneWidth = kTextDiagWidth;
inline constexpr std::size_t kCcamActWidth = kText011.act_zone;
inline constexpr std::size_t kCdamActWidth = kText012.act_zone;
inline constexpr Field kCcamActDate = kText011.act_date;
inline constexpr Field kCcamActCode = kText011.act_code;
inline constexpr std::size_t kCcamActCheckChar = kText011.act_check_char;
inline constexpr Field kCcamActCount = kText011.act_realisations;
inline constexpr Field kCdamActCode = kText012.act_code;
inline constexpr Field kCdamActCount = kText012.act_realisations;
}  // namespace rum_text

namespace rum_rec {
inline constexpr std::size_t kWidth = kRecord9.width;
inline constexpr Field kFiness = kRecord9.finess;
inline constexpr Field kVersion = kRecord9.version;
inline constexpr Field kRss = kRecord9.rss;
inline constexpr Field kBirthDate = kRecord9.birth_date;
inline constexpr Field kSex = kRecord9.sex;
inline constexpr Field kUnit = kRecord9.unit;
inline constexpr Field kUnitType = kRecord9.unit_type;
inline constexpr Field kSecondType = kRecord9.second_type;
inline constexpr Field kEntryDate = kRecord9.entry_date;
inline constexpr Field kEntryMode = kRecord9.entry_mode;
inline constexpr Field kProvenance = kRecord9.provenance;
inline constexpr Field kExitDate = kRecord9.exit_date;
inline constexpr Field kExitMode = kRecord9.exit_mode;
inline constexpr Field kDestination = kRecord9.destination;
inline constexpr Field kBlanks57 = kRecord9.blanks_after_moves;
inline constexpr Field kPostalCode = kRecord9.postal_code;
inline constexpr Field kWeight = kRecord9.weight;
inline constexpr Field kSessions = kRecord9.sessions;
inline constexpr Field kBlanks70 = kRecord9.blanks_after_sessions;
inline constexpr Field kDaCount = kRecord9.da_count;
inline constexpr Field kActCount = kRecord9.act_count;
inline constexpr Field kDp = kRecord9.dp;
inline constexpr Field kIgs = kRecord9.igs;
inline constexpr Field kBlanks87 = kRecord9.blanks_after_igs;
inline constexpr Field kDr = kRecord9.dr;
inline constexpr std::size_t kDiagWidth = vq9::kDiagWidth;
}  // namespace rum_rec

// "011" gives CCAM acts, "012" CdAM acts, anything else is not accepted.
ActKind act_kind(std::string_view version);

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
