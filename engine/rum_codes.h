// The RUM-level codes that the checks and the format step record, by name:
// each name says the fault, the number is the code the lists carry.
#pragma once

#include <cstdint>

namespace vq9 {

inline constexpr std::int32_t kCodeMixedVersions = 2;  // format version differs from the previous RUM's
inline constexpr std::int32_t kCodeRssDiffers = 10;  // RSS number differs from the first RUM's
inline constexpr std::int32_t kCodeRssBlank = 11;  // RSS number blank
inline constexpr std::int32_t kCodeBirthDateBlank = 13;  // birth date blank
inline constexpr std::int32_t kCodeBirthDateForm = 14;  // birth date too short or with a bad character
inline constexpr std::int32_t kCodeAgeImplausible = 15;  // year of birth after the entry or more than 120 years before it, or a negative age
inline constexpr std::int32_t kCodeSexNotDigit = 16;  // sex blank or not a digit
inline constexpr std::int32_t kCodeSexUnknown = 17;  // sex neither "1" nor "2"
inline constexpr std::int32_t kCodeEntryDateBlank = 19;  // entry date blank or too short
inline constexpr std::int32_t kCodeEntryDateCharacter = 20;  // entry date with a bad character
inline constexpr std::int32_t kCodeEntryDateInvalid = 21;  // entry date not a valid date
inline constexpr std::int32_t kCodeEntryNotPreviousExit = 23;  // entry date of a later RUM not the previous RUM's exit date
inline constexpr std::int32_t kCodeEntryModeBlank = 24;  // mode of entry blank
inline constexpr std::int32_t kCodeEntryPair = 25;  // mode of entry and provenance not an allowed pair
inline constexpr std::int32_t kCodeFirstEntryMode = 26;  // mode of entry of the first RUM inconsistent with the stay
inline constexpr std::int32_t kCodeLaterEntryMode = 27;  // mode of entry of a later RUM inconsistent with the previous RUM
inline constexpr std::int32_t kCodeExitDateBlank = 28;  // exit date blank
inline constexpr std::int32_t kCodeExitDateForm = 29;  // exit date too short or with a bad character
inline constexpr std::int32_t kCodeExitDateInvalid = 30;  // exit date not a valid date
inline constexpr std::int32_t kCodeExitBeforeEntry = 32;  // exit date before the entry date
inline constexpr std::int32_t kCodeExitModeBlank = 33;  // mode of exit blank
inline constexpr std::int32_t kCodeExitPair = 34;  // mode of exit and destination not an allowed pair
inline constexpr std::int32_t kCodeLastExitMode = 35;  // mode of exit of the last RUM inconsistent with the stay
inline constexpr std::int32_t kCodeSessionsCharacter = 36;  // number of sessions with a bad character
inline constexpr std::int32_t kCodeSessionsInSeveralUnits = 37;  // sessions in a stay of more than one RUM
inline constexpr std::int32_t kCodeBirthDateInvalid = 39;  // birth date not a valid date
inline constexpr std::int32_t kCodeDpRefused = 40;  // principal diagnosis blank, of chapters U to Y, or not allowed
inline constexpr std::int32_t kCodeDpForm = 41;  // principal diagnosis of a wrong form
inline constexpr std::int32_t kCodeDaForm = 42;  // associated diagnosis of a wrong form
inline constexpr std::int32_t kCodeActForm = 43;  // act code of a wrong form
inline constexpr std::int32_t kCodeBirthDateDiffers = 45;  // birth date differs from the first RUM's
inline constexpr std::int32_t kCodeSexDiffers = 46;  // sex differs from the first RUM's
inline constexpr std::int32_t kCodeExitModeNextEntry = 49;  // mode of exit inconsistent with the next RUM's mode of entry
inline constexpr std::int32_t kCodeShortOutsideStayTooLong = 50;  // more than one day between units linked by mode "0"
inline constexpr std::int32_t kCodeDrForm = 51;  // related diagnosis of a wrong form
inline constexpr std::int32_t kCodeRealisationCount = 52;  // realisation count neither blank nor 1 to 99
inline constexpr std::int32_t kCodeEntryWithoutProvenance = 53;  // mode of entry "0", "6" or "7" without provenance
inline constexpr std::int32_t kCodeExitWithoutDestination = 54;  // mode of exit "0", "6" or "7" without destination
inline constexpr std::int32_t kCodeDaCountBlank = 55;  // number of associated diagnoses blank
inline constexpr std::int32_t kCodeDaCountCharacter = 56;  // number of associated diagnoses with a bad character
inline constexpr std::int32_t kCodeActCountBlank = 57;  // number of acts blank
inline constexpr std::int32_t kCodeActCountCharacter = 58;  // number of acts with a bad character
inline constexpr std::int32_t kCodeFormatOrLength = 59;  // format version not accepted, or a length its counts do not give
inline constexpr std::int32_t kCodeRssCharacter = 61;  // RSS number with a bad character
inline constexpr std::int32_t kCodeUnitBlank = 62;  // medical unit blank
inline constexpr std::int32_t kCodeEntryAfterToday = 64;  // entry date later than today
inline constexpr std::int32_t kCodeExitAfterToday = 65;  // exit date later than today
inline constexpr std::int32_t kCodeSessionsOutOfRange = 66;  // number of sessions above 40 or below 0
inline constexpr std::int32_t kCodeDpNotAllowed = 67;  // principal diagnosis the table does not allow as such
inline constexpr std::int32_t kCodeDpDoubtful = 68;  // principal diagnosis the table marks doubtful
inline constexpr std::int32_t kCodeDaNotAllowed = 70;  // associated diagnosis the table does not allow
inline constexpr std::int32_t kCodeDaDoubtful = 71;  // associated diagnosis the table marks doubtful
inline constexpr std::int32_t kCodeActNotAllowed = 73;  // act the table does not allow
inline constexpr std::int32_t kCodeActDoubtful = 74;  // act the table marks doubtful (version 8.9: also a CCAM act outside its validity)
inline constexpr std::int32_t kCodeFinessBlank = 75;  // FINESS blank or too short
inline constexpr std::int32_t kCodeFinessCharacter = 76;  // FINESS with a bad character
inline constexpr std::int32_t kCodeEntryYearOld = 77;  // entry year 1984 or earlier
inline constexpr std::int32_t kCodeActNoLongerValid = 78;  // CCAM act no longer valid at the entry date
inline constexpr std::int32_t kCodeActNotYetValid = 79;  // CCAM act not yet valid at the exit date
inline constexpr std::int32_t kCodePostalCodeBlank = 80;  // postal code blank or too short
inline constexpr std::int32_t kCodePostalCodeCharacter = 81;  // postal code with a bad character
inline constexpr std::int32_t kCodeWeightCharacter = 82;  // weight at entry with a bad character
inline constexpr std::int32_t kCodeDpCheckByte0 = 84;  // principal diagnosis: check_row byte 0 set
inline constexpr std::int32_t kCodeDpAge = 85;  // principal diagnosis: check_row age byte set
inline constexpr std::int32_t kCodeDpSex = 86;  // principal diagnosis: check_row sex byte set
inline constexpr std::int32_t kCodeDpCheckByte10 = 87;  // principal diagnosis: check_row byte 10 set
inline constexpr std::int32_t kCodeDpCheckByte9 = 88;  // principal diagnosis: check_row byte 9 set
inline constexpr std::int32_t kCodeDpCheckByte2 = 89;  // principal diagnosis: check_row byte 2 set
inline constexpr std::int32_t kCodeDaCheckByte0 = 90;  // associated diagnosis: check_row byte 0 set
inline constexpr std::int32_t kCodeDaAge = 91;  // associated diagnosis: check_row age byte set
inline constexpr std::int32_t kCodeDaSex = 92;  // associated diagnosis: check_row sex byte set
inline constexpr std::int32_t kCodeDaCheckByte10 = 93;  // associated diagnosis: check_row byte 10 set
inline constexpr std::int32_t kCodeDrNotAllowed = 94;  // related diagnosis the table does not allow
inline constexpr std::int32_t kCodeDrDoubtful = 95;  // related diagnosis the table marks doubtful
inline constexpr std::int32_t kCodeDrCheckByte0 = 96;  // related diagnosis: check_row byte 0 set
inline constexpr std::int32_t kCodeDrAge = 97;  // related diagnosis: check_row age byte set
inline constexpr std::int32_t kCodeDrSex = 98;  // related diagnosis: check_row sex byte set
inline constexpr std::int32_t kCodeDrCheckByte10 = 99;  // related diagnosis: check_row byte 10 set
inline constexpr std::int32_t kCodeUnitType = 100;  // unit type code neither blank nor a listed type
inline constexpr std::int32_t kCodeSecondType = 101;  // second type code neither blank nor 08
inline constexpr std::int32_t kCodeActDate = 102;  // date of a CCAM act faulty or outside the unit's dates
inline constexpr std::int32_t kCodeActZoneMark = 103;  // character 17 of a CCAM act zone blank

}  // namespace vq9
