// Synthetic RSS files on the demo classifications.
//
// A file is a sequence of stays of one to several RUMs (one line each) drawn
// from a seed: the same options give the same bytes. Stays follow one another
// with increasing RSS numbers; the RUMs of a stay share their RSS number, birth
// date and sex, and their dates and modes are chained so that the engine's
// field checks pass. The codes come from the demo classification of the
// stay's record form (version 9 for "011"/"012"/"111"/"112", version 8.9 for
// "007"/"008"/"107" to "110"), and every clean stay knows the grouping the
// demo tree gives it, which the grouped record forms carry in their prefix
// (except for a chosen share of stays, which carry another GHM, as an earlier
// grouping that disagrees would). Version-8.9 stays often have consecutive
// RUMs in one medical unit, which that engine merges; the grouping they are
// given is that of the merged stay.
//
// A chosen share of records is made faulty: a line whose length disagrees
// with its counts, a RUM of an unknown format version, or a field the checks
// reject (blank principal diagnosis, sex "3", impossible entry date, mode of
// entry "5").
//
//   rssgen::Options o;  o.seed = 7;  o.rum_count = 1000;
//   rssgen::write_rss(o, std::cout);       // streams, memory does not grow
//
//   rssgen::Generator g(o);  rssgen::Stay s;
//   while (g.next(s)) { ... s.records[i].line ... }
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "tools/rssgen/demo_model.h"

namespace rssgen {

// The record forms of an RSS file.
enum class Form : std::uint8_t {
    ccam,          // "011": a RUM with CCAM acts
    cdam,          // "012": a RUM with CdAM acts
    ccam_grouped,  // "111": a grouping prefix, then a "011" RUM
    cdam_grouped,  // "112": a grouping prefix, then a "012" RUM
    // Classification version 8.9.
    cdam89,             // "007": a RUM with CdAM acts
    ccam89,             // "008": a RUM with CCAM acts
    cdam89_short,       // "107": a 12-character grouping prefix, then a "007" RUM
    ccam89_short,       // "108": a 12-character grouping prefix, then a "008" RUM
    cdam89_grouped,     // "109": a 15-character grouping prefix, then a "007" RUM
    ccam89_grouped,     // "110": a 15-character grouping prefix, then a "008" RUM
};
inline constexpr std::size_t kFormCount = 10;
// The forms of version 9, drawn when no other is asked for.
inline constexpr std::array<Form, 4> kAllForms = {Form::ccam, Form::cdam, Form::ccam_grouped,
                                                  Form::cdam_grouped};
// The forms of version 8.9.
inline constexpr std::array<Form, 6> kForms89 = {Form::cdam89, Form::ccam89, Form::cdam89_short,
                                                 Form::ccam89_short, Form::cdam89_grouped,
                                                 Form::ccam89_grouped};

// "011", "012", "111", "112", "007", "008", "107", "108", "109" or "110".
std::string_view form_code(Form f);
// The form of a code; false when the text is none of the ten.
bool form_of_code(std::string_view code, Form& out);
bool is_grouped(Form f);
bool is_ccam(Form f);
Classification classification_of(Form f);
// The format version of the RUM text a form carries: "011", "012", "007" or "008".
std::string_view rum_version(Form f);
// Characters in front of the RUM text: 0, 12 or 15.
std::size_t prefix_length(Form f);

// The classification versions the grouped prefixes carry, those of the demo tables.
inline constexpr std::string_view kClassificationVersion = "09";
inline constexpr std::string_view kClassificationVersion89 = "89";
inline constexpr std::size_t kPrefixLength = 15;
inline constexpr std::size_t kShortPrefixLength = 12;

struct Options {
    std::uint64_t seed = 1;
    std::uint64_t rum_count = 1000;  // lines of the file
    double faulty_share = 0.0;       // share of lines made faulty, 0 to 1
    std::vector<Form> forms{kAllForms.begin(), kAllForms.end()};  // drawn evenly per stay
    int max_rums = 4;                // RUMs of a stay, 1 to 25
    double multi_rum_share = 0.3;    // share of stays that may have more than one RUM
    double regrouped_share = 0.1;    // share of grouped stays whose prefix carries another GHM
    double same_unit_share = 0.3;    // version 8.9: share of later RUMs in the unit of the RUM before
    std::string finess = "750100042";
    std::uint32_t first_rss = 1;     // RSS number of the first stay
    // A first line written before the RUM lines, as the private-sector
    // generator's input begins (FINESS, batch number, period); none when empty.
    std::string header;
};

// Throws std::invalid_argument naming the option that is out of range.
void validate(const Options& o);

enum class Fault : std::uint8_t {
    none,
    length,        // one character more than the counts give
    version,       // format version "013" in the RUM text
    blank_dp,      // principal diagnosis blank: code 40
    bad_sex,       // sex "3": code 17
    bad_entry,     // entry date 31 February: code 21
    bad_entry_mode // mode of entry "5": code 25
};

struct Record {
    std::string line;  // without line end
    Fault fault = Fault::none;
};

// The grouping of a stay as "CMD + four characters" and a return code.
struct StayGrouping {
    std::string ghm;      // six characters
    int return_code = 0;
};

// Version 8.9: what the GHS step takes from the stay itself, its fixed lists
// applied, before the GHS table is read. Variant 1 fills every field;
// variant 2 keeps only `dialysis_acts` and leaves the rest 0.
struct Supplements89 {
    int stay_length = 0;
    int dialysis_acts = 0;
    int act_count_1 = 0, act_count_2 = 0, act_count_3 = 0;
    int rea_days = 0;
    bool has_z7580 = false;
    bool entry_exit_zero = false;
    bool z410 = false;  // the DP of the main RUM begins with Z410 or Z411
    bool died = false;  // the mode of exit of the last RUM is 9
};

struct Stay {
    Form form = Form::ccam;
    std::uint32_t rss = 0;
    std::vector<Record> records;
    // What the engine gives the stay with the demo tables of its version: the
    // tree's GHM and return code for a clean stay (after the merging of units
    // for version 8.9), 90Z00Z with the smallest blocking code for a stay with
    // field faults. Meaningless when a record has a length or version fault.
    StayGrouping expected;
    // The grouping the prefixes carry (grouped forms only); equal to
    // `expected` unless the stay was drawn as regrouped.
    StayGrouping prefix;
    bool regrouped = false;
    // Version 8.9, clean stays only: the supplements of variant 1 for the
    // expected GHM.
    Supplements89 supplements89;
    bool has_fault(Fault f) const;
    bool has_line_fault() const;   // a length or version fault
    bool clean() const;            // no fault at all
};

// Draws the stays of a file one at a time; holds no more than one stay.
class Generator {
public:
    explicit Generator(const Options& o);  // validates the options
    // The next stay; false once rum_count records have been drawn.
    bool next(Stay& out);
    std::uint64_t records_left() const { return left_; }

private:
    Options o_;
    std::uint64_t state_;
    std::uint64_t left_;
    std::uint32_t next_rss_;
    bool first_ = true;
};

struct Summary {
    std::uint64_t records = 0;
    std::uint64_t stays = 0;
    std::uint64_t faulty = 0;
    std::array<std::uint64_t, kFormCount> per_form{};  // records by Form
};

// Writes the whole file, each line followed by "\n". Throws
// std::runtime_error when the stream fails.
Summary write_rss(const Options& o, std::ostream& out);

// The RUM texts of `rum_count` records, without prefixes (for benchmarks and
// tests that call the engine directly), grouped by stay.
std::vector<std::vector<std::string>> stays_as_rum_texts(const Options& o);

// The grouping the demo model gives a clean stay written as RUM texts of
// the classification's formats (stays written by hand, such as those the
// demo READMEs list). Throws std::invalid_argument for an act the demo does
// not know.
StayGrouping expected_grouping_of(const std::vector<std::string>& rum_texts, Classification c);
// The same for the supplements of a clean version-8.9 stay.
Supplements89 supplements89_of(const std::vector<std::string>& rum_texts);

// The RUM text of a line: the line itself, or what follows a grouping prefix
// (of 15 characters, or of 12 for the forms "107" and "108").
std::string_view rum_text_of(std::string_view line);

}  // namespace rssgen
