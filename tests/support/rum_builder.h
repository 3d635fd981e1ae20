// Builds RUM texts field by field for tests. The defaults make a valid,
// plausible one-day CCAM RUM; change the fields a test is about.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct CcamAct {
    std::string date = "02012024";   // 8
    std::string code = "HLFA0160";   // 8: seven-character code and one more
    std::string check = "1";         // character 17, must not be blank
    std::string rest = "       ";    // characters 18-24 (7)
    std::string count = "01";        // 2
};

struct CdamAct {
    std::string code = "K483";  // 4
    std::string count = "01";   // 2
};

struct Rum {
    std::string finess = "123456789";
    std::string version = "011";     // "011" CCAM or "012" CdAM
    std::string rss = "0000001";
    std::string filler20 = "                    ";  // positions 20-39 (20)
    std::string birth_date = "15061970";
    std::string sex = "1";
    std::string unit = "1001";
    std::string unit_type = "  ";
    std::string second_type = "  ";
    std::string filler57 = " ";
    std::string entry_date = "01012024";
    std::string entry_mode = "8";
    std::string provenance = " ";
    std::string exit_date = "03012024";
    std::string exit_mode = "8";
    std::string destination = " ";
    std::string postal_code = "75012";
    std::string weight = "    ";
    std::string sessions = "00";
    std::string dp = "K358    ";
    std::string dr = "        ";
    std::string igs = "000";
    std::string filler114 = "               ";  // positions 114-128 (15)
    std::vector<std::string> das;    // 8 characters each (padded)
    std::vector<std::string> dads;   // 8 characters each (padded)
    std::vector<CcamAct> ccam_acts;  // used for "011"
    std::vector<CdamAct> cdam_acts;  // used for "012"
    // Count fields; empty means "from the lists above, %02d".
    std::string da_count, dad_count, act_count;

    // The RUM text: fixed part of 128 characters, then the variable part.
    std::string text() const;
};

// A grouped record: the 15-character prefix (version, CMD, four GHM
// characters, blank, form "111"/"112", return code) and then the RUM text.
std::string grouped(const std::string& classif_version, const std::string& ghm6,
                    const std::string& return_code, const Rum& rum);

}  // namespace testsupport
