// Every text the stay-summary generator writes about its run: the messages of
// a run cut short, the error lines and the execution report. They are the
// bytes written, in Windows-1252 ("\xE9" is "é", "\xE0" "à", "\xE8" "è",
// "\xB0" "°"). A hex escape swallows every hex digit after it, hence the
// split literals such as "\xE9" "cart".
//
// Texts with conversions are patterns for format_text() (generator/report.h):
// %s, %d, %ld with an optional width and precision, %f, and %%.
#pragma once

#include <string_view>

namespace korval::texts {

// --- Start of the run ----------------------------------------------------

// Written to the standard error stream: there is no log to write it to.
inline constexpr std::string_view kLogOpenFailed = "Erreur ouverture fichier de LOG %s \n";
inline constexpr std::string_view kInputOpenFailed = "Erreur ouverture fichier en entree %s\n";
inline constexpr std::string_view kOutputOpenFailed = "Erreur ouverture fichier en sortie %s\n";
inline constexpr std::string_view kDifferencesOpenFailed =
    "Pb d'ouverture du fichier des diff\xE9rences de groupage %s\n";
inline constexpr std::string_view kTableNotFound = "La table %s n'a pas ete trouvee\n";
inline constexpr std::string_view kSequenceOpenFailed =
    "Pb d'ouverture du fichier des num\xE9ros s\xE9quentiels de s\xE9jours : %s\n";
// The engine receives the table directory in a field of 511 characters; a
// longer directory cannot be passed on whole, and a cut one could name
// another directory.
inline constexpr std::string_view kTableDirTooLong =
    "Le r\xE9pertoire des tables d\xE9passe 511 caract\xE8res : %s\n";

// --- The first record ----------------------------------------------------

inline constexpr std::string_view kFirstLineTooLong = "\nFichier au format incorrect\n";
inline constexpr std::string_view kFirstLineWithoutEnd =
    "Enregistrement sans CR+LF pour un fichier DOS\n";
inline constexpr std::string_view kFormatNotAccepted = "Format de fichier non accept\xE9\n";

// --- During the run ------------------------------------------------------

inline constexpr std::string_view kTablesOpenProblem = "Probleme d'ouverture des tables\n";
// A failed read of the input or a failed write of an output file ends the
// run: what was written before stays whole.
inline constexpr std::string_view kReadFailed = "Erreur de lecture du fichier en entree %s\n";
inline constexpr std::string_view kWriteFailed = "Erreur d'\xE9" "criture dans le fichier %s\n";
// An output path that names the input, or another output, by any spelling;
// written to the standard error stream before any file is created.
inline constexpr std::string_view kSameFile = "Le fichier de sortie %s est le m\xEA" "me fichier que %s\n";

// Error line 209, for one record. Positions 13 to 22 are then overwritten
// with kHiddenNumber.
inline constexpr std::string_view kErrorLine209 =
    "         209           Enregistrement N\xB0 %d du fichier d'entr\xE9" "e : %s ";
inline constexpr std::string_view kWrongVersionOrLength =
    "RSS RUM version incorrecte ou longueur incorrecte";
inline constexpr std::string_view kTooManyRums = "Nb de RUMs sup\xE9rieur \xE0 25";
inline constexpr std::string_view kNoStorage = "Erreur VQM001 : Pb d'allocation m\xE9moire";

// Error line 211, for one stay; positions 13 to 22 likewise.
inline constexpr std::string_view kErrorLine211 =
    "         211           Enregistrement no %ld du fichier d'entr\xE9" "e :"
    "                       Format de RUM non conforme : RSS de %d RUMs en erreur";

// What stands in an error line where an RSA record has its RSA number.
inline constexpr std::string_view kHiddenNumber = "XXXXXXXXXX";

// --- The execution report ------------------------------------------------

inline constexpr std::string_view kReportFiness = "FINESS n\xB0 %s";
inline constexpr std::string_view kReportTitle =
    "      Rapport d'ex\xE9" "cution de KORVAL  Version %s \n";
inline constexpr std::string_view kReportBlank = "\n";
inline constexpr std::string_view kReportRead = "%6ld Enregistrements lus dans le fichier : %s \n";
inline constexpr std::string_view kReportRejected =
    "%6ld Enregistrements rejet\xE9s - Format Non Conforme - \n";
inline constexpr std::string_view kReportCcamUngrouped =
    "%6ld Enregistrements au format CCAM non group\xE9 \n";
inline constexpr std::string_view kReportCdamUngrouped =
    "%6ld Enregistrements au format CDAM non group\xE9 \n";
inline constexpr std::string_view kReportCcamGrouped =
    "%6ld Enregistrements au format CCAM group\xE9 \n";
inline constexpr std::string_view kReportCdamGrouped =
    "%6ld Enregistrements au format CDAM group\xE9 \n";
inline constexpr std::string_view kReportRsaWritten =
    "%6ld  RSA  \xE9" "crits  dans  le  fichier : %s (V. Classif : %s)\n";
inline constexpr std::string_view kReportDialysis =
    "%6d actes de dialyse pr\xE9sents dans le fichier\n";

// The conformity analysis, for a file with grouped records.
inline constexpr std::string_view kAnalysisTitle =
    "                   Analyse de la conformit\xE9 du groupage\n";
inline constexpr std::string_view kAnalysisIdentical =
    "     %6ld RUM (%6.2f%%) pour %6ld s\xE9jours group\xE9s \xE0 l'identique\n";
inline constexpr std::string_view kAnalysisCm90 =
    "dont %6ld RUM (%6.2f%%) pour %6ld s\xE9jours en CM 90\n\n";
inline constexpr std::string_view kAnalysisInconsistent =
    "Groupage inconstant dans le fichier d'entr\xE9" "e : %6ld RUM soit %6ld RSA\n";
inline constexpr std::string_view kAnalysisTableTitle =
    "\n\tDiff\xE9rence entre groupage lu et groupage calcul\xE9 par KORVAL\n";
inline constexpr std::string_view kAnalysisRule =
    "\t-----------------------------------------------------------\n";
inline constexpr std::string_view kAnalysisHeader =
    "\tVotre groupeur         KORVAL                Nombre de RSA\n";
inline constexpr std::string_view kAnalysisGhmDifferent =
    "\t GHM xxx            GHM yyy diff\xE9rent          %6ld\n";
inline constexpr std::string_view kAnalysisGhmToCm90 =
    "\t GHM xxx            CM 90                      %6ld\n";
inline constexpr std::string_view kAnalysisCm90ToGhm =
    "\t  CM 90             GHM xxx                    %6ld\n";
inline constexpr std::string_view kAnalysisCm90Different =
    "\t  CM 90             CM 90, groupe diff\xE9rent    %6ld\n";
inline constexpr std::string_view kAnalysisCm90Identical =
    "\t  CM 90             CM 90, groupe identique       \n";
inline constexpr std::string_view kAnalysisReturnCode =
    "\t                    code retour diff\xE9rent      %6ld\n";

// For a file without grouped records.
inline constexpr std::string_view kUngroupedFile = "Fichier d'entr\xE9" "e %s : RSS non group\xE9s\n\n";
inline constexpr std::string_view kUngroupedWithoutError =
    "Nombre de s\xE9jours group\xE9s sans erreur : %6ld\n";
inline constexpr std::string_view kUngroupedInError =
    "Nombre de s\xE9jours en erreur           : %6ld\n\n";

// The generator version of the first configuration, shown in the report.
inline constexpr std::string_view kVersionCurrent = "991";

}  // namespace korval::texts
