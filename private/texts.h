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

namespace korvalp::texts {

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
inline constexpr std::string_view kFirstLineTooLong = "\nFichier au format incorrect\n";
inline constexpr std::string_view kFirstLineWithoutEnd = "Enregistrement sans CR+LF pour un fichier DOS\n";
inline constexpr std::string_view kFormatNotAccepted = "Format de fichier non accept\xE9\n";
inline constexpr std::string_view kCannotLoad = "Impossible de charger la dll\n";
inline constexpr std::string_view kNoEntry = "Impossible d'acceder a la dll\n";
inline constexpr std::string_view kNoVariable = "Impossible d'acceder aux variables internes de la dll\n";
// The engine receives the table directory in a field of 511 characters; a
// longer directory cannot be passed on whole, and a cut one could name
// another directory.
inline constexpr std::string_view kTableDirTooLong =
    "Le r\xE9pertoire des tables d\xE9passe 511 caract\xE8res : %s\n";

// --- During the run ----------------------------------------------------------------

inline constexpr std::string_view kTablesOpenProblem = "Probleme d'ouverture des tables\n";
// A failed read of the input or a failed write of an output ends the run;
// what was written before stays whole.
inline constexpr std::string_view kReadFailed = "Erreur de lecture du fichier en entree %s\n";
inline constexpr std::string_view kWriteFailed = "Erreur d'\xE9" "criture dans le fichier %s\n";

// Error line 207, for one record; characters 13 to 22 are then overwritten
// with kHiddenNumber.
inline constexpr std::string_view kErrorLine207 =
    "%9.9s207           Enregistrement N\xB0 %d du fichier d'entr\xE9" "e : %s ";
inline constexpr std::string_view kWrongVersionOrLength = "RSS RUM version incorrecte ou longueur incorrecte";
inline constexpr std::string_view kTooManyRums = "Nb de RUMs sup\xE9rieur \xE0 25";
inline constexpr std::string_view kNoStorage = "Erreur VQM001 : Pb d'allocation m\xE9moire";
// Error lines 211 (a libvq9 stay) and 209 (a libvq89 stay) of a stay whose
// RUMs do not conform; characters 13 to 22 likewise.
inline constexpr std::string_view kErrorLine211 =
    "%9.9s211           Enregistrement no %ld du fichier d'entr\xE9" "e : Format de RUM non conforme";
inline constexpr std::string_view kErrorLine209 =
    "%9.9s209           Enregistrement no %ld du fichier d'entr\xE9" "e : Format de RUM non conforme";
inline constexpr std::string_view kHiddenNumber = "XXXXXXXXXX";

// --- Heads of the errors and differences files ----------------------------------------

inline constexpr std::string_view kNoHeader = "Fichier de RSS ne contient pas d'enregistrement d'ent\xEAte\n";
inline constexpr std::string_view kFiness = "FINESS n\xB0 %s";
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
inline constexpr std::string_view kReportRead = "%6ld Enregistrements lus dans le fichier : %s \n";
inline constexpr std::string_view kReportRejected = "%6ld Enregistrements rejet\xE9s - Format Non Conforme - \n";
inline constexpr std::string_view kReport109 = "%6ld Enregistrements au format CDAM group\xE9 109\n";
inline constexpr std::string_view kReport110 = "%6ld Enregistrements au format CCAM group\xE9 110\n";
inline constexpr std::string_view kReport111 = "%6ld Enregistrements au format CCAM group\xE9 111\n";
inline constexpr std::string_view kReport112 = "%6ld Enregistrements au format CDAM group\xE9 112\n";
inline constexpr std::string_view kReportRsaWritten =
    "%6ld  RSA  \xE9" "crits  dans  le  fichier : %s (V. Classif : %s)\n";
inline constexpr std::string_view kReportDialysis = "%6d actes de dialyse pr\xE9sents dans le fichier\n";
inline constexpr std::string_view kAnalysisTitle = "                   Analyse de la conformit\xE9 du groupage\n";
inline constexpr std::string_view kAnalysisIdentical =
    "     %6ld RUM (%6.2f%%) pour %6ld s\xE9jours group\xE9s \xE0 l'identique\n";
inline constexpr std::string_view kAnalysisCm90 = "dont %6ld RUM (%6.2f%%) pour %6ld s\xE9jours en CM 90\n\n";
inline constexpr std::string_view kAnalysisInconsistent =
    "Groupage inconstant dans le fichier d'entr\xE9" "e : %6ld RUM soit %6ld RSA\n";
inline constexpr std::string_view kAnalysisTableTitle =
    "\n\tDiff\xE9rence entre groupage lu et groupage calcul\xE9 par KORVAL\n";
inline constexpr std::string_view kAnalysisRule = "\t-----------------------------------------------------------\n";
inline constexpr std::string_view kAnalysisHeader = "\tVotre groupeur         KORVAL                Nombre de RSA\n";
inline constexpr std::string_view kAnalysisGhmDifferent = "\t GHM xxx            GHM yyy diff\xE9rent          %6ld\n";
inline constexpr std::string_view kAnalysisGhmToCm90 = "\t GHM xxx            CM 90                      %6ld\n";
inline constexpr std::string_view kAnalysisCm90ToGhm = "\t  CM 90             GHM xxx                    %6ld\n";
inline constexpr std::string_view kAnalysisCm90Different = "\t  CM 90             CM 90, groupe diff\xE9rent    %6ld\n";
inline constexpr std::string_view kAnalysisCm90Identical = "\t  CM 90             CM 90, groupe identique       \n";
inline constexpr std::string_view kAnalysisReturnCode = "\t                    code retour diff\xE9rent      %6ld\n";
inline constexpr std::string_view kUngroupedFile = "Fichier d'entr\xE9" "e %s : RSS non group\xE9s\n\n";
inline constexpr std::string_view kUngroupedWithoutError = "Nombre de s\xE9jours group\xE9s sans erreur : %6ld\n";
inline constexpr std::string_view kUngroupedInError = "Nombre de s\xE9jours en erreur           : %6ld\n\n";

// --- History line -------------------------------------------------------------------------------

inline constexpr std::string_view kHistoryLine =
    "%s ; %3.3s ; %2.2s/%2.2s/%4.4s ; %2.2s/%2.2s/%4.4s ; %ld ; %ld ; %ld \n";

}  // namespace korvalp::texts
