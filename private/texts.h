// Every text the private-sector generator writes: the messages of the start
// of a run, the error lines, the heads of the errors and differences files,
// the differences blocks, the execution report and the history line. They
// are the bytes written, in Windows-1252 ("\xE9" is "é", "\xE0" "à", "\xE8"
// "è", "\xB0" "°"); a hex escape swallows every hex digit after it, hence
// split literals such as "\xE9" "cution".
//
// Texts with conversions are patterns for korval::format_text().
#pragma once

#include <string_view>

#include "generator/texts.h"

namespace korvalp::texts {

// The texts this generator shares with korval, byte for byte: the first
// record's refusals, the table directory too long for the engines, the
// failed read or write that ends a run, the texts of the error lines, and
// the report's lines up to its analysis.
using korval::texts::kFirstLineTooLong;
using korval::texts::kFirstLineWithoutEnd;
using korval::texts::kFormatNotAccepted;
using korval::texts::kTableDirTooLong;
using korval::texts::kTablesOpenProblem;
using korval::texts::kReadFailed;
using korval::texts::kWriteFailed;
using korval::texts::kWrongVersionOrLength;
using korval::texts::kTooManyRums;
using korval::texts::kNoStorage;
using korval::texts::kReportRead;
using korval::texts::kReportRejected;
using korval::texts::kReportRsaWritten;
using korval::texts::kReportDialysis;

// --- Start of the run ------------------------------------------------------------

// Standard error stream: there is no errors file to write it to.
inline constexpr std::string_view kErrorsCreateFailed = "Erreur de creation du fichier d'erreurs : %s \n";
// Errors file.
inline constexpr std::string_view kLogOpenFailed = "Pb d'ouverture du fichier log : %s\n";
inline constexpr std::string_view kHistoryOpenFailed = "Pb d'ouverture du fichier historique : %s\n";
inline constexpr std::string_view kBadSpMode =
    "valeur du param\xE8tre des soins palliatifs incorrecte : doit etre egale \xE0 0 si pas de SP, "
    "1 si UM de SP ou 2 si lit d\xE9" "di\xE9s de SP\n";
inline constexpr std::string_view kInputOpenFailed = "Erreur d'ouverture du fichier en entree %s\n";
inline constexpr std::string_view kOutputOpenFailed = "Erreur d'ouverture du fichier en sortie %s\n";
inline constexpr std::string_view kDifferencesOpenFailed =
    "Pb d'ouverture du fichier des diff\xE9rences de groupage\n";
inline constexpr std::string_view kKeysOpenFailed = "Pb d'ouverture du fichier cles : %s\n";
// Log.
inline constexpr std::string_view kTablesNotFound = "Tables non trouvees\n";
inline constexpr std::string_view kCannotLoad = "Impossible de charger la dll\n";
inline constexpr std::string_view kNoEntry = "Impossible d'acceder a la dll\n";
inline constexpr std::string_view kNoVariable = "Impossible d'acceder aux variables internes de la dll\n";

// --- During the run ----------------------------------------------------------------


// Error line 207, for one record; characters 13 to 22 are then overwritten
// with "XXXXXXXXXX" (korval::hide_number_and_end).
inline constexpr std::string_view kErrorLine207 =
    "%9.9s207           Enregistrement N\xB0 %d du fichier d'entr\xE9" "e : %s ";
// Error lines 211 (a libvq9 stay) and 209 (a libvq89 stay) of a stay whose
// RUMs do not conform; characters 13 to 22 likewise.
inline constexpr std::string_view kErrorLine211 =
    "%9.9s211           Enregistrement no %ld du fichier d'entr\xE9" "e : Format de RUM non conforme";
inline constexpr std::string_view kErrorLine209 =
    "%9.9s209           Enregistrement no %ld du fichier d'entr\xE9" "e : Format de RUM non conforme";

// --- Heads of the errors and differences files ----------------------------------------

inline constexpr std::string_view kNoHeader = "Fichier de RSS ne contient pas d'enregistrement d'ent\xEAte\n";
using korval::texts::kReportFiness;
inline constexpr std::string_view kFiness = kReportFiness;
inline constexpr std::string_view kErrorsTitle =
    "      Erreurs retrouv\xE9" "e KORVAL-Priv\xE9  Version %s (TIMBE V%s)\n";
inline constexpr std::string_view kDifferencesTitle =
    "      Diff\xE9rences de groupage entre KORVAL-Priv\xE9  Version %s (TIMBE V%s) et fichier RSS clinique\n";
// The date and time come in as one text, "DD/MM/YYYY HH:MM" (date_time_text()).
inline constexpr std::string_view kDateLine = "\n\nDate de traitement : %s  - N\xB0 de Lot : %3.3s  \n";
inline constexpr std::string_view kPeriodLine = "P\xE9riode du %2.2s/%2.2s/%4.4s au %2.2s/%2.2s/%4.4s\n";
inline constexpr std::string_view kBlank = "\n";

// The generator version and the grouper version the texts show.
inline constexpr std::string_view kVersion = "990";
inline constexpr std::string_view kTimbeVersion = "5";

// --- Differences block -------------------------------------------------------------------

inline constexpr std::string_view kBlockRule = "===================================================";
inline constexpr std::string_view kBlockRss = "N\xB0 de RSS : %7.7s : \n";
inline constexpr std::string_view kBlockRead = "Groupage clinique        : GHM : %2.2s%4.4s - Code Retour : %03.03s\n";
inline constexpr std::string_view kBlockComputed =
    "Groupage KORVALP-TIMBE V%s : GHM : %2.2s%4.4s - Code Retour : %03.03s\n";

// --- Execution report -----------------------------------------------------------------------

inline constexpr std::string_view kReportTitle = "      Rapport d'ex\xE9" "cution de KORVAL-Priv\xE9  Version %s \n";
inline constexpr std::string_view kReport109 = "%6ld Enregistrements au format CDAM group\xE9 109\n";
inline constexpr std::string_view kReport110 = "%6ld Enregistrements au format CCAM group\xE9 110\n";
inline constexpr std::string_view kReport111 = "%6ld Enregistrements au format CCAM group\xE9 111\n";
inline constexpr std::string_view kReport112 = "%6ld Enregistrements au format CDAM group\xE9 112\n";
// The conformity analysis and its short form are those of every generator
// (korval::append_analysis, korval::append_ungrouped).

// --- History line -------------------------------------------------------------------------------

inline constexpr std::string_view kHistoryLine =
    "%s ; %3.3s ; %2.2s/%2.2s/%4.4s ; %2.2s/%2.2s/%4.4s ; %ld ; %ld ; %ld \n";

}  // namespace korvalp::texts
