// The texts of the version 7.9 generator that the current generator does not
// have, as the bytes written (Windows-1252: "\xE9" is "é", "\xB0" "°").
#pragma once

#include <string_view>

namespace korvalquenta79::texts {

// --- The CCAM transcoding --------------------------------------------------

inline constexpr std::string_view kInputNotOpened = "Pb d'ouverture fichier d'entr\xE9" "e : %s\n";
inline constexpr std::string_view kCopyNotCreated = "Pb d'ouverture fichier de sortie : %s\n";
// Said on the standard output stream.
inline constexpr std::string_view kErrFileNotCreated = "Pb d'ouverture fichier d'entr\xE9" "e : transcod.err\n";
inline constexpr std::string_view kTranscodeRule = "-----------------------------------------------------------\n";
inline constexpr std::string_view kTranscodeTitle = "\n\n R\xE9sultat du transcodage CCAM V0 - CCAM V0bis\n";
inline constexpr std::string_view kWithdrawnAct =
    "N\xB0 de ligne %d - N\xB0 de RSS : %7.7s - N\xB0 UM : %4.4s - Code CCAM supprim\xE9 : %s \n";
inline constexpr std::string_view kTranscodeDone =
    "\n\nLe transcodage est r\xE9" "alis\xE9 sur tous les fichiers. \n"
    "Il n'est effectif que sur les fichiers de RUMs utilsant des actes CCAM V0\n";
inline constexpr std::string_view kLinesConcerned =
    "Nombre d'enregistrements concern\xE9s (RUM format 108 ou 110): %d\n";
inline constexpr std::string_view kActsHandled = "Nb d'actes trait\xE9s :%d\n";
inline constexpr std::string_view kActsReplaced = "Nb d'actes transcod\xE9s :%d\n";
inline constexpr std::string_view kActsWithdrawn = "Nb d'actes supprim\xE9s :%d\n";

}  // namespace korvalquenta79::texts

namespace korvalquenta79::texts {

// --- The run ----------------------------------------------------------------

// The generator version of the RSA records and the report.
inline constexpr std::string_view kVersion79 = "793";
// Said on the standard output stream.
inline constexpr std::string_view kTableNotFound = "La table %s n'a pas \xE9t\xE9 trouv\xE9" "e\n";
inline constexpr std::string_view kStayErrorLine =
    "         209           Enregistrement no %ld du fichier d'entr\xE9" "e :\t\t\t\t\t\t\t"
    "   Format de RUM non conforme : RSS de %d RUMs en erreur";

// The differences file, for a stay read in the grouping of the earlier
// classification ("107", "108").
inline constexpr std::string_view kCannotCompareRule = "===================================================";
// "N° de RSS : %7.7s : \n", around the RSS number.
inline constexpr std::string_view kCannotCompareRssStart = "N\xB0 de RSS : ";
inline constexpr std::string_view kCannotCompareRssEnd = " : \n";
inline constexpr std::string_view kCannotCompare =
    "Impossible de comparer les CMD et GHM, version de groupage different\n";

}  // namespace korvalquenta79::texts
