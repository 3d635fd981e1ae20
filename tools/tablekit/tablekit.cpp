// The table kit: a JSON source is read into a checked model, the model is
// written as table images, and images are read back into the model. The
// canonical source is the model written as JSON, so that a source, its build
// and the dump of that build all meet in the same model.
#include "tools/tablekit/tablekit.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <tuple>

#include "common/dates.h"
#include "engine/tables.h"

namespace tablekit {
namespace {

using json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// The layout of the five classification files is the engine's
// (engine/table_format.h); codegeog.tab is read by the generator only.
using namespace vq9;  // the layout names of engine/table_format.h

// codegeog.tab: 62 bytes not read, 1021 index entries, 4-byte records.
constexpr std::size_t kGeoIndexAt = 62;
// The highest slot is 1019 (postal codes 999xx: 999 + 20). Entry k is where slot k starts and
// entry k + 1 where it ends, so slots 0 to 1019 need 1021 entries.
constexpr std::size_t kGeoIndexEntries = 1021;
constexpr std::size_t kGeoRecordsAt = kGeoIndexAt + 2 * kGeoIndexEntries;  // 2104
constexpr std::size_t kGeoMaxRecords = 0x7FFF;  // the index is read as signed 16 bits

// Packed geographic codes: five characters with these alphabets and radices.
constexpr std::string_view kGeoAlphabets[5] = {"0123456789", "0123456789ABCDEFGHJ",
                                               "0123456789C", "0123456789A", "0123456789A"};
// Each radix is the product of the alphabet sizes to its right: 11, 11 × 11 = 121, 11 × 121 = 1331
// and 19 × 1331 = 25289. Changing the length of an alphabet means changing the radices before it.
constexpr std::uint32_t kGeoRadices[5] = {25289, 1331, 121, 11, 1};
// One past the greatest packed value, as the first character has ten choices. It needs 18 bits,
// which is why a record gives the value three bytes.
constexpr std::uint32_t kGeoPackedLimit = 10 * 25289;

// The validity of a CCAM act when the source gives none: every date.
constexpr std::int32_t kFirstDay = 1;
constexpr std::int32_t kLastDay = kAlwaysValidLastDay;

// These names are the keys of Model::versions. Each of the five must have an entry there, because
// the image writers and json_of_model look versions up with at(), which throws on a missing key.
const std::array<std::string, 5> kClassificationFiles = {
    std::string(kGhsFile), std::string(kTreeFile), std::string(kCdamFile), std::string(kCcamFile),
    std::string(kDiagFile)};
const std::string kGeoFile = "codegeog.tab";

// ---------------------------------------------------------------------------
// The model of a table set.

struct Widths {
    // The defaults hold for a source without "widths" and for a dump in which the table is absent.
    // act_row serves both the CdAM and the CCAM file, so the two cannot differ within one model.
    int act_row = 32;
    int diag_row = 8;
    int check_row = 16;
    int exclusion = 8;
    int tree_node = 6;
    int cdam_slot = 2;
};

// The slot is derived from the code and is the position in the first section of the CdAM file; the
// code itself is not stored there. The row has exactly Widths::act_row bytes.
struct CdamEntry {
    std::string code;  // letter and three digits
    Bytes row;
    std::uint32_t slot = 0;
};

// first and last are day numbers, kept in 16 bits as in the record. The initialisers matter:
// parse_ccam leaves them alone when the source has no such key.
struct CcamEntry {
    std::string code;  // four letters and four digits
    std::uint16_t first = kFirstDay;
    std::uint16_t last = kLastDay;
    Bytes row;
};

// index and key are both derived from code and together identify a record: index from the letter
// and two digits, key from the characters after them. Changing code alone would break the sort
// order and the written record.
struct DiagEntry {
    std::string code;  // without trailing blanks
    Bytes row;
    Bytes row_female;
    Bytes check;
    std::uint16_t exclusion_bit = 0;
    // Bit numbers below 8 × Widths::exclusion. Sorted and without repeats is also the order in
    // which read_diag collects them from a bitmap, so a source and its dump agree.
    std::vector<std::uint32_t> excludes;  // sorted, no repeats
    std::uint32_t index = 0;              // index value
    std::uint16_t key = 0;                // suffix key
};

// slot and key are the two halves of the postal code: the first three characters and the last two.
// packed is the result of pack_geo_code.
struct GeoEntry {
    std::string postal;
    std::uint32_t packed = 0;
    std::uint32_t slot = 0;
    std::uint8_t key = 0;
};

// The image writers count on what model_of_source leaves here: rows of exactly the widths given,
// and cdam, ccam, diagnoses and geography sorted without repeated keys. ghs and tree keep the
// order of the source.
struct Model {
    std::map<std::string, std::string> versions;  // every classification file
    Widths widths;
    std::vector<GhsRecord> ghs;
    std::vector<TreeNode> tree;
    std::vector<CdamEntry> cdam;
    std::vector<CcamEntry> ccam;
    std::vector<DiagEntry> diagnoses;
    // Absent and empty differ: without a value no codegeog.tab is written, while an empty list
    // gives a file with its index and no records.
    std::optional<std::vector<GeoEntry>> geography;
};

// ---------------------------------------------------------------------------
// Reading a source: every fault names its entry.

[[noreturn]] void fault(const std::string& where, const std::string& what) {
    // The exception type carries meaning: invalid_argument is a fault of the source, and
    // tablebuild answers it with advice to fix the entry. Damage in a table file goes through
    // malformed, which throws runtime_error.
    throw std::invalid_argument(where + ": " + what);
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Refuses keys that the object may not have (most often a misspelt key).
void check_keys(const json& object, std::initializer_list<std::string_view> allowed,
                const std::string& where) {
    // The parsers call this before they look up keys, so a value that is no object gets a message
    // with its place instead of an exception from the JSON library.
    if (!object.is_object()) fault(where, "must be an object {...}");
    for (const auto& item : object.items()) {
        if (std::find(allowed.begin(), allowed.end(), item.key()) != allowed.end()) continue;
        std::string list;
        for (const std::string_view a : allowed) list += (list.empty() ? "" : ", ") + in_quotes(a);
        fault(where, "unknown key " + in_quotes(item.key()) + " (allowed: " + list + ")");
    }
}

// A number written with a fraction is refused even when it is whole, such as 5.0, because the
// library holds it as floating point.
std::int64_t integer(const json& value, std::int64_t low, std::int64_t high,
                     const std::string& where) {
    const std::string range = "an integer from " + std::to_string(low) + " to " + std::to_string(high);
    if (!value.is_number_integer()) fault(where, "must be " + range);
    std::int64_t v = 0;
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // The comparison is made unsigned, before the cast: a value above the signed 64-bit range
        // would turn negative in the cast. It needs a high that is not negative, as with every
        // caller here.
        if (u > static_cast<std::uint64_t>(high)) fault(where, "must be " + range);
        v = static_cast<std::int64_t>(u);
    } else {
        v = value.get<std::int64_t>();
    }
    if (v < low || v > high) fault(where, "must be " + range);
    return v;
}

// The integer at `key` of `object`, or `fallback` when the key is absent.
std::int64_t integer_at(const json& object, const char* key, std::int64_t low, std::int64_t high,
                        std::int64_t fallback, const std::string& where) {
    // Only a missing key takes the fallback. A key that is present with null goes on to integer()
    // and is refused.
    if (!object.contains(key)) return fallback;
    return integer(object.at(key), low, high, where + " " + in_quotes(key));
}

// The result refers to the string inside object, so it may be used only as long as that JSON value
// lives unchanged.
const std::string& text_at(const json& object, const char* key, const std::string& where) {
    if (!object.contains(key)) fault(where, "needs " + in_quotes(key));
    const json& v = object.at(key);
    if (!v.is_string()) fault(where + " " + in_quotes(key), "must be a string");
    return v.get_ref<const std::string&>();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool all_digits(std::string_view t) { return std::all_of(t.begin(), t.end(), is_digit); }
// Callers check that the text is all digits and pass three at most, so the int cannot overflow.
// Empty text gives 0.
int number_of(std::string_view digits) {
    int v = 0;
    for (const char c : digits) v = v * 10 + (c - '0');
    return v;
}

// A row: an object from byte column (decimal text) to byte value; columns not
// given are 0.
Bytes parse_row(const json& value, int width, const std::string& where) {
    if (!value.is_object()) fault(where, "must be an object from byte column to value, like {\"5\": 1}");
    Bytes row(static_cast<std::size_t>(width), 0);
    // JSON keys are text, so "5" and "05" are two keys of one object and still the same column.
    // Comparing the numbers catches this; otherwise the later one would silently win.
    std::set<long> seen;
    for (const auto& item : value.items()) {
        const std::string& column = item.key();
        // The limit of three digits admits every column of the widest row, 255 bytes, and keeps
        // number_of in range.
        if (column.empty() || column.size() > 3 || !all_digits(column))
            fault(where, "column " + in_quotes(column) + " is not a decimal byte number");
        const int c = number_of(column);
        if (c >= width)
            fault(where, "column " + column + " lies outside the row of " + std::to_string(width) +
                             " bytes (see \"widths\")");
        if (!seen.insert(c).second) fault(where, "column " + column + " is given twice");
        row[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(
            integer(item.value(), 0, 255, where + " column " + column));
    }
    return row;
}

json row_json(const Bytes& row) {
    // The inverse of parse_row: zero bytes are left out, since parse_row fills absent columns with
    // 0. An all-zero row becomes {}. The width is not recorded here; it stands under "widths".
    json out = json::object();
    for (std::size_t c = 0; c < row.size(); ++c)
        if (row[c] != 0) out[std::to_string(c)] = row[c];
    return out;
}

std::string version_text(const json& value, const std::string& where) {
    if (!value.is_string()) fault(where, "must be a string of two characters");
    const auto& v = value.get_ref<const std::string&>();
    // The length matters beyond the message: table_file copies the version byte by byte into the
    // header without looking at its size. Bytes above 0x7E fail the test whether char is signed or
    // not.
    if (v.size() != 2 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
        fault(where, in_quotes(v) + " must be two printable ASCII characters, like \"11\"");
    return v;
}

std::string date_text(std::uint16_t day) {
    const common::Date d = common::date_of_day_number(day);
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%04d", d.day, d.month, d.year);
    return text;
}

// Day 0 lies before day 1, 01011980, so it has no date that parse_day would accept. It is written
// as the number 0, which parse_day takes back unchanged.
json day_json(std::uint16_t day) { return day == 0 ? json(0) : json(date_text(day)); }

std::uint16_t parse_day(const json& value, const std::string& where) {
    // A number is a day number, never a date. An unquoted 15032020 exceeds 65535 and is therefore
    // refused rather than misread.
    if (value.is_number_integer()) return static_cast<std::uint16_t>(integer(value, 0, 0xFFFF, where));
    if (!value.is_string()) fault(where, "must be a DDMMYYYY date or a day number");
    const auto& t = value.get_ref<const std::string&>();
    // The length and digit tests come first, so the date functions below see eight digits that
    // form a real date.
    if (t.size() != 8 || !all_digits(t) || !common::is_valid_date(t))
        fault(where, in_quotes(t) + " is not a valid DDMMYYYY date");
    if (common::split_date(t).year < 1980) fault(where, in_quotes(t) + " is before 01011980 (day 1)");
    const std::int32_t day = common::day_number(t);
    // The day must be compared while it is still 32 bits wide; the cast below would wrap a late
    // date round to an early one.
    if (day > 0xFFFF) fault(where, in_quotes(t) + " lies past the last 16-bit day number");
    return static_cast<std::uint16_t>(day);
}

std::string ghm_text(std::uint16_t number) {
    char four[4];
    // The four characters come without a closing null byte, so the string is made with an explicit
    // length. The vq9 qualifier is needed because this function hides the engine's function of the
    // same name.
    vq9::ghm_text(number, four);
    return std::string(four, 4);
}

// Whether an entry can be written as a six-character GHM that reads back to
// the same numbers.
bool has_ghm_text(const GhsRecord& e) { return e.cmd <= 99 && ghm_has_text(e.ghm_number); }

GhsRecord parse_ghs(const json& item, const std::string& where) {
    check_keys(item, {"ghm", "cmd", "ghm_number", "ghs", "high", "low"}, where);
    GhsRecord e;
    const bool by_text = item.contains("ghm");
    const bool by_number = item.contains("cmd") || item.contains("ghm_number");
    // Equal flags mean that both forms were given or neither. A lone "cmd" or "ghm_number" counts
    // as the number form and is caught further down.
    if (by_text == by_number)
        fault(where, "needs either \"ghm\" (six characters, like \"05C02Z\") or both \"cmd\" and \"ghm_number\"");
    if (by_text) {
        const std::string& ghm = text_at(item, "ghm", where);
        if (ghm.size() != 6 || !all_digits(ghm.substr(0, 2)))
            fault(where, "\"ghm\" " + in_quotes(ghm) + " must be a two-digit CMD and four characters, like \"05C02Z\"");
        e.cmd = static_cast<std::uint8_t>(number_of(ghm.substr(0, 2)));
        try {
            // This is the throwing ghm_number_of of the table kit, whose message does not know the
            // entry; the handler adds the place.
            e.ghm_number = ghm_number_of(ghm.substr(2));
        } catch (const std::invalid_argument& x) {
            fault(where, x.what());
        }
    } else {
        if (!item.contains("cmd") || !item.contains("ghm_number"))
            fault(where, "\"cmd\" and \"ghm_number\" go together");
        e.cmd = static_cast<std::uint8_t>(integer(item.at("cmd"), 0, 255, where + " \"cmd\""));
        e.ghm_number =
            static_cast<std::uint16_t>(integer(item.at("ghm_number"), 0, 0xFFFF, where + " \"ghm_number\""));
    }
    if (!item.contains("ghs")) fault(where, "needs \"ghs\"");
    // The upper bound is four digits although the field has 16 bits; read_ghs refuses larger
    // numbers in a file, so what is built here can be dumped again.
    e.ghs = static_cast<std::uint16_t>(integer(item.at("ghs"), 0, 9999, where + " \"ghs\""));
    e.high = static_cast<std::uint16_t>(integer_at(item, "high", 0, 0xFFFF, 0, where));
    e.low = static_cast<std::uint16_t>(integer_at(item, "low", 0, 0xFFFF, 0, where));
    return e;
}

// Every key may be left out and then counts as 0, so {} is a valid node of zeros. The bounds are
// those of the fields: one byte each, and two for the child number.
TreeNode parse_node(const json& item, const std::string& where) {
    check_keys(item, {"op", "p1", "p2", "max", "child"}, where);
    TreeNode n;
    n.opcode = static_cast<std::uint8_t>(integer_at(item, "op", 0, 255, 0, where));
    n.p1 = static_cast<std::uint8_t>(integer_at(item, "p1", 0, 255, 0, where));
    n.p2 = static_cast<std::uint8_t>(integer_at(item, "p2", 0, 255, 0, where));
    n.max_answer = static_cast<std::uint8_t>(integer_at(item, "max", 0, 255, 0, where));
    n.first_child = static_cast<std::uint16_t>(integer_at(item, "child", 0, 0xFFFF, 0, where));
    return n;
}

CdamEntry parse_cdam(const json& item, const Widths& w, const std::string& where) {
    check_keys(item, {"code", "row"}, where);
    CdamEntry e;
    e.code = text_at(item, "code", where);
    if (e.code.size() != 4 || !is_upper(e.code[0]) || !all_digits(e.code.substr(1)))
        fault(where, "CdAM code " + in_quotes(e.code) + " must be a capital letter and three digits, like \"K483\"");
    // The slot is 1000 times the letter's place from A = 0, plus the three digits: K483 gives 10 ×
    // 1000 + 483 = 10483, which read_cdam turns back into K483.
    e.slot = static_cast<std::uint32_t>(cdam_slot_number(e.code));  // checked: a capital letter
    if (e.slot == 0) fault(where, "CdAM code A000 falls on slot 0, which is never read");
    // The row must have its full width even when none is given, because the row pool writes rows
    // one after the other and finds them by number times width.
    e.row = item.contains("row") ? parse_row(item.at("row"), w.act_row, where + " \"row\"")
                                 : Bytes(static_cast<std::size_t>(w.act_row), 0);
    return e;
}

CcamEntry parse_ccam(const json& item, const Widths& w, const std::string& where) {
    check_keys(item, {"code", "first", "last", "row"}, where);
    CcamEntry e;
    e.code = text_at(item, "code", where);
    // The size test must stay first: it guards the iterator that steps four characters into the
    // code.
    if (e.code.size() != 8 || !std::all_of(e.code.begin(), e.code.begin() + 4, is_upper) ||
        !all_digits(std::string_view(e.code).substr(4)))
        fault(where, "CCAM code " + in_quotes(e.code) +
                         " must be four capital letters and four digits, like \"HLFA0160\"");
    if (item.contains("first")) e.first = parse_day(item.at("first"), where + " \"first\"");
    if (item.contains("last")) e.last = parse_day(item.at("last"), where + " \"last\"");
    e.row = item.contains("row") ? parse_row(item.at("row"), w.act_row, where + " \"row\"")
                                 : Bytes(static_cast<std::size_t>(w.act_row), 0);
    return e;
}

// The suffix key of the characters after the first three, the code padded
// with blanks to six characters as the engine reads it.
std::uint16_t suffix_key(std::string_view code) {
    // By the formula at diag_code, three blanks give key 0 and "+" followed by two blanks gives 11
    // × 132 = 1452. Padding means that trailing blanks do not change the key.
    std::string six(code);
    six.resize(6, ' ');
    return diagnosis_suffix_key(six);
}

DiagEntry parse_diag(const json& item, const Widths& w, const std::string& where) {
    check_keys(item, {"code", "row", "row_female", "check", "exclusion_bit", "excludes"}, where);
    DiagEntry e;
    std::string code = text_at(item, "code", where);
    while (!code.empty() && code.back() == ' ') code.pop_back();
    // fault never returns, so each test below may rely on the ones before it; the length test
    // guards code[0] to code[2].
    const auto bad = [&](const std::string& why) {
        fault(where, "diagnosis " + in_quotes(code) + " " + why);
    };
    if (code.size() < 3 || code.size() > 6) bad("must have 3 to 6 characters, like \"K358\"");
    if (!is_upper(code[0]) || !is_digit(code[1]) || !is_digit(code[2]))
        bad("must start with a capital letter and two digits");
    for (std::size_t i = 3; i < code.size(); ++i) {
        const char c = code[i];
        // A third place of 11 would carry into the second, as the second counts in elevens: 11 × b
        // + 11 equals 11 × (b + 1) + 0. The code would share its key with another one that ends in
        // a blank.
        if (c == '+' && i == 5) bad("has a \"+\" in sixth place, which ends the key there");
        if (c != ' ' && c != '+' && !is_digit(c)) bad("may only have digits, \"+\" or blanks after its third character");
    }
    e.code = code;
    // The index value is 100 times the letter's place plus the two digits: K35 gives 10 × 100 + 35
    // = 1035. diag_code divides by 100 to get the letter back.
    e.index = static_cast<std::uint32_t>(diagnosis_index_value(code));  // checked: a capital letter
    e.key = suffix_key(code);
    const std::size_t h = static_cast<std::size_t>(w.diag_row);
    e.row = item.contains("row") ? parse_row(item.at("row"), w.diag_row, where + " \"row\"") : Bytes(h, 0);
    // Without "row_female" the whole of row is copied. When it is given it stands by itself: a
    // column left out of it is 0 and does not take the value from row.
    e.row_female = item.contains("row_female")
                       ? parse_row(item.at("row_female"), w.diag_row, where + " \"row_female\"")
                       : e.row;
    e.check = item.contains("check") ? parse_row(item.at("check"), w.check_row, where + " \"check\"")
                                     : Bytes(static_cast<std::size_t>(w.check_row), 0);
    e.exclusion_bit = static_cast<std::uint16_t>(integer_at(item, "exclusion_bit", 0, 0xFFFF, 0, where));
    if (item.contains("excludes")) {
        const json& list = item.at("excludes");
        if (!list.is_array()) fault(where + " \"excludes\"", "must be an array of bit numbers");
        // The set sorts and removes repeats, so [5, 3, 5] becomes 3, 5. With the default width of
        // 8 bytes the bits run from 0 to 63.
        std::set<std::uint32_t> bits;
        for (const json& b : list)
            bits.insert(static_cast<std::uint32_t>(
                integer(b, 0, 8 * w.exclusion - 1, where + " \"excludes\" (bitmaps of \"widths\".exclusion bytes)")));
        e.excludes.assign(bits.begin(), bits.end());
    }
    return e;
}

// Slot of a postal code in codegeog.tab: the first three characters as a
// number, plus 20 from department 30 on; Corsica 2A and 2B take 300 and 310
// plus the third digit.
std::uint32_t geo_slot(std::string_view postal) {
    // The caller must have checked the form. 29200 falls on slot 292, 2A004 on 300, 2B204 on 312
    // and 75001 on 750 + 20 = 770. The shift by 20 frees slots 300 to 319 for Corsica, so no two
    // prefixes meet.
    if (postal.substr(0, 2) == "2A") return 300u + static_cast<std::uint32_t>(postal[2] - '0');
    if (postal.substr(0, 2) == "2B") return 310u + static_cast<std::uint32_t>(postal[2] - '0');
    const auto t = static_cast<std::uint32_t>(number_of(postal.substr(0, 3)));
    return postal.substr(0, 2) < "30" ? t : t + 20u;
}

std::string postal_of_slot(std::uint32_t slot, std::uint32_t key) {
    char text[16];
    // The inverse of geo_slot: slot 770 with key 1 gives 75001, and slot 312 with key 4 gives
    // 2B204. The key is padded to two digits, without which the postal code would lose a
    // character.
    if (slot >= 300 && slot < 320)
        std::snprintf(text, sizeof text, "2%c%u%02u", slot < 310 ? 'A' : 'B', slot % 10, key);
    else
        std::snprintf(text, sizeof text, "%03u%02u", slot < 300 ? slot : slot - 20, key);
    return text;
}

GeoEntry parse_geo(const json& item, const std::string& where) {
    check_keys(item, {"postal", "code"}, where);
    GeoEntry e;
    e.postal = text_at(item, "postal", where);
    const std::string_view p = e.postal;
    const bool digits = p.size() == 5 && all_digits(p);
    const bool corsica = p.size() == 5 && (p.substr(0, 2) == "2A" || p.substr(0, 2) == "2B") &&
                         all_digits(p.substr(2));
    if (!digits && !corsica)
        fault(where, "postal code " + in_quotes(e.postal) + " must be five digits, or 2A or 2B and three digits");
    // Slot and key are both taken from the checked text, and only the key goes into the record;
    // the slot is told by the index of the file.
    e.slot = geo_slot(p);
    e.key = static_cast<std::uint8_t>(number_of(p.substr(3)));
    try {
        e.packed = pack_geo_code(text_at(item, "code", where));
    } catch (const std::invalid_argument& x) {
        fault(where, x.what());
    }
    return e;
}

Widths parse_widths(const json& value) {
    const std::string where = "\"widths\"";
    check_keys(value, {"act_row", "diag_row", "check_row", "exclusion", "tree_node", "cdam_slot"}, where);
    Widths w;
    // A width is one byte in its section descriptor, which sets the limit of 255. A missing key
    // keeps the default, passed as the fallback.
    w.act_row = static_cast<int>(integer_at(value, "act_row", 1, 255, w.act_row, where));
    // The limit is 127 because the file stores the row and the female row side by side as one row
    // of twice this width, 254 at most, in a one-byte field.
    w.diag_row = static_cast<int>(integer_at(value, "diag_row", 1, 127, w.diag_row, where));
    w.check_row = static_cast<int>(integer_at(value, "check_row", 1, 255, w.check_row, where));
    w.exclusion = static_cast<int>(integer_at(value, "exclusion", 1, 255, w.exclusion, where));
    w.tree_node = static_cast<int>(integer_at(value, "tree_node", 6, 8, w.tree_node, where));
    w.cdam_slot = static_cast<int>(integer_at(value, "cdam_slot", 2, 8, w.cdam_slot, where));
    return w;
}

// The array at `key`, each element read by `parse` with a name for messages.
template <typename T, typename Parse>
std::vector<T> parse_list(const json& source, const char* key, Parse parse) {
    // A missing key and an empty array both give an empty list. For "geography", where the two
    // differ, the caller looks for the key first.
    std::vector<T> out;
    if (!source.contains(key)) return out;
    const json& list = source.at(key);
    if (!list.is_array()) fault(in_quotes(key), "must be an array [...]");
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::string where = std::string(key) + "[" + std::to_string(i) + "]";
        const json& item = list[i];
        // Adds the code to the place, as in cdam[3] "K483", since counting array elements by hand
        // is slow. The type is tested first so that a wrong "code" is left for the parser to
        // report.
        if (item.is_object() && item.contains("code") && item.at("code").is_string())
            where += " " + in_quotes(item.at("code").get<std::string>());
        out.push_back(parse(item, where));
    }
    return out;
}

// Sorts `list` by `key_of` and refuses two entries with the same key: the
// engine would only ever find the first.
template <typename T, typename Key>
void sort_unique(std::vector<T>& list, const char* what, Key key_of,
                 std::string (*name_of)(const T&)) {
    // A stable sort keeps entries with equal keys in the order of the source, so the message names
    // the earlier one first. After sorting, equal keys are neighbours and one pass finds them.
    std::stable_sort(list.begin(), list.end(),
                     [&](const T& a, const T& b) { return key_of(a) < key_of(b); });
    for (std::size_t i = 1; i < list.size(); ++i)
        if (key_of(list[i - 1]) == key_of(list[i]))
            fault(what, name_of(list[i - 1]) + " and " + name_of(list[i]) +
                            " give the same key; the second could never be found");
}

// The one way from a source to a model, used for both building and canonical(). The order matters:
// versions, then widths, then the lists whose rows are sized by them, and the sorting last.
Model model_of_source(const json& source) {
    if (!source.is_object()) fault("source", "must be a JSON object {...}");
    check_keys(source, {"version", "versions", "widths", "ghs", "tree", "cdam", "ccam", "diagnoses", "geography"},
               "source");
    Model m;
    if (!source.contains("version")) fault("source", "needs \"version\", the two-character classification version");
    const std::string version = version_text(source.at("version"), "\"version\"");
    // All five files get the common version before "versions" is read. That also makes the map the
    // list of permitted names for the overrides below, so codegeog.tab is refused there.
    for (const std::string& f : kClassificationFiles) m.versions[f] = version;
    if (source.contains("versions")) {
        const json& v = source.at("versions");
        if (!v.is_object()) fault("\"versions\"", "must be an object from file name to version");
        for (const auto& item : v.items()) {
            if (!m.versions.contains(item.key()))
                fault("\"versions\"", in_quotes(item.key()) + " is not one of the five classification files");
            m.versions[item.key()] = version_text(item.value(), "\"versions\" " + in_quotes(item.key()));
        }
    }
    if (source.contains("widths")) m.widths = parse_widths(source.at("widths"));
    const Widths& w = m.widths;

    m.ghs = parse_list<GhsRecord>(source, "ghs", parse_ghs);
    // GHS records are not sorted, so repeats are found with a set. It compares numbers, so an
    // entry given as "ghm" and another given as "cmd" and "ghm_number" collide when they mean the
    // same GHM.
    std::set<std::pair<int, int>> ghms;
    for (std::size_t i = 0; i < m.ghs.size(); ++i)
        if (!ghms.insert({m.ghs[i].cmd, m.ghs[i].ghm_number}).second)
            fault("ghs[" + std::to_string(i) + "]", "the same GHM is given twice; the second could never be found");
    m.tree = parse_list<TreeNode>(source, "tree", parse_node);
    // Nodes are numbered by position from 0, so 65536 nodes use the numbers 0 to 65535. The tree
    // must never be sorted, or the child numbers would point at other nodes.
    if (m.tree.size() > 0x10000) fault("\"tree\"", "has more nodes than 16-bit child numbers reach");
    m.cdam = parse_list<CdamEntry>(source, "cdam",
                                   [&](const json& j, const std::string& where) { return parse_cdam(j, w, where); });
    m.ccam = parse_list<CcamEntry>(source, "ccam",
                                   [&](const json& j, const std::string& where) { return parse_ccam(j, w, where); });
    m.diagnoses = parse_list<DiagEntry>(
        source, "diagnoses", [&](const json& j, const std::string& where) { return parse_diag(j, w, where); });
    if (source.contains("geography"))
        m.geography = parse_list<GeoEntry>(source, "geography", parse_geo);

    // cdam_image takes the last entry's slot as the highest, which holds only after this sort. The
    // unary plus turns the lambda into a plain function pointer, from which the template can
    // deduce its entry type.
    sort_unique(m.cdam, "\"cdam\"", [](const CdamEntry& e) { return e.slot; },
                +[](const CdamEntry& e) { return in_quotes(e.code); });
    // Sorting by the text puts codes with the same first three letters together and in the order
    // of the index. The dates are no part of the key, so one code cannot have two periods of
    // validity.
    sort_unique(m.ccam, "\"ccam\"", [](const CcamEntry& e) { return e.code; },
                +[](const CcamEntry& e) { return in_quotes(e.code); });
    // The index value comes first in the pair because cumulative_index needs it to ascend; the
    // suffix key orders the records within one index value.
    sort_unique(m.diagnoses, "\"diagnoses\"", [](const DiagEntry& e) { return std::pair(e.index, e.key); },
                +[](const DiagEntry& e) { return in_quotes(e.code); });
    // Text order is slot order here: digits sort before letters, so 29999, 2A000, 2B000 and 30000
    // fall on slots 299, 300, 310 and 320. geo_image depends on that.
    if (m.geography)
        sort_unique(*m.geography, "\"geography\"", [](const GeoEntry& e) { return e.postal; },
                    +[](const GeoEntry& e) { return in_quotes(e.postal); });
    return m;
}

// ---------------------------------------------------------------------------
// The canonical source of a model.

json json_of_model(const Model& m) {
    json out;
    // The tree table's version becomes the common one, and "versions" holds just the files that
    // differ from it. model_of_source restores the same five values from the two keys.
    const std::string& version = m.versions.at(std::string(kTreeFile));
    out["version"] = version;
    out["versions"] = json::object();
    for (const auto& [file, v] : m.versions)
        if (v != version) out["versions"][file] = v;
    out["widths"] = {{"act_row", m.widths.act_row},     {"diag_row", m.widths.diag_row},
                     {"check_row", m.widths.check_row}, {"exclusion", m.widths.exclusion},
                     {"tree_node", m.widths.tree_node}, {"cdam_slot", m.widths.cdam_slot}};
    out["ghs"] = json::array();
    for (const GhsRecord& e : m.ghs) {
        json item = {{"ghs", e.ghs}, {"high", e.high}, {"low", e.low}};
        // The text form is used only when it reads back to the same numbers; otherwise both
        // numbers are written, so that no record changes on the way through a dump.
        if (has_ghm_text(e)) {
            char cmd[4];
            std::snprintf(cmd, sizeof cmd, "%02u", unsigned{e.cmd});
            item["ghm"] = std::string(cmd) + ghm_text(e.ghm_number);
        } else {
            item["cmd"] = e.cmd;
            item["ghm_number"] = e.ghm_number;
        }
        out["ghs"].push_back(item);
    }
    out["tree"] = json::array();
    for (const TreeNode& n : m.tree)
        out["tree"].push_back(
            {{"op", n.opcode}, {"p1", n.p1}, {"p2", n.p2}, {"max", n.max_answer}, {"child", n.first_child}});
    out["cdam"] = json::array();
    for (const CdamEntry& e : m.cdam) out["cdam"].push_back({{"code", e.code}, {"row", row_json(e.row)}});
    out["ccam"] = json::array();
    for (const CcamEntry& e : m.ccam)
        out["ccam"].push_back({{"code", e.code},
                               {"first", day_json(e.first)},
                               {"last", day_json(e.last)},
                               {"row", row_json(e.row)}});
    out["diagnoses"] = json::array();
    // row_female is written even when it equals row. Leaving it out would be right only for equal
    // rows, since parse_diag copies row when the key is absent.
    for (const DiagEntry& e : m.diagnoses)
        out["diagnoses"].push_back({{"code", e.code},
                                    {"row", row_json(e.row)},
                                    {"row_female", row_json(e.row_female)},
                                    {"check", row_json(e.check)},
                                    {"exclusion_bit", e.exclusion_bit},
                                    {"excludes", e.excludes}});
    // The key is written for an empty list too, so that a rebuild still makes codegeog.tab.
    if (m.geography) {
        out["geography"] = json::array();
        for (const GeoEntry& e : *m.geography)
            out["geography"].push_back({{"postal", e.postal}, {"code", unpack_geo_code(e.packed)}});
    }
    return out;
}

// ---------------------------------------------------------------------------
// Writing images.

void append16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// Rows of a section: row 0 stays all zero for codes that are not found, and
// identical rows of codes share one row numbered from 1 in order of first use.
class RowPool {
public:
    // bytes_ starts with one zero row that is not entered in ids_, which reserves number 0 for
    // "none".
    RowPool(std::size_t width, std::size_t limit, std::string what)
        : width_(width), limit_(limit), what_(std::move(what)), bytes_(width, 0) {}
    std::uint32_t add(const Bytes& row) {
        // The number is worked out before the insertion, so the first row gets 1. Adding rows A,
        // B, A gives 1, 2, 1 and leaves three rows in bytes_, the zero row included. An all-zero
        // row that is added gets a number of its own, not 0, so an entry without values still
        // differs from one that does not exist.
        const auto [it, added] = ids_.try_emplace(row, static_cast<std::uint32_t>(ids_.size() + 1));
        if (added) {
            // The size already counts the new row, so its number equals the size and may reach the
            // limit itself: 0xFF allows 255 rows, the most that a one-byte field can number
            // besides 0.
            if (ids_.size() > limit_)
                fault(what_, "more than " + std::to_string(limit_) + " different rows");
            append(bytes_, row);
        }
        return it->second;
    }
    const Bytes& bytes() const { return bytes_; }
    std::size_t width() const { return width_; }

private:
    std::size_t width_;
    std::size_t limit_;
    std::string what_;
    Bytes bytes_;
    std::map<Bytes, std::uint32_t> ids_;
};

struct SectionData {
    std::string label;  // bytes 0-19 of its descriptor, for people who read dumps
    std::uint8_t width = 0;
    Bytes data;
};

// The n row sums and n column sums of the integrity trailer of `span`.
Bytes integrity_trailer(const Bytes& span) {
    // The n row sums come first and the n column sums after them, each as four bytes with the high
    // byte first; hence the offsets 4 × i and 4 × (n + i).
    const std::size_t n = trailer_sum_count(span.size());
    std::vector<std::uint32_t> rows(n, 0);
    std::vector<std::uint32_t> columns(n, 0);
    add_integrity_sums(span, rows, columns);
    Bytes out(trailer_size(span.size()), 0);
    for (std::size_t i = 0; i < n; ++i) {
        write_be32(out, 4 * i, rows[i]);
        write_be32(out, 4 * (n + i), columns[i]);
    }
    return out;
}

// A whole table file: header (name, version and integrity sum),
// descriptors, the sections one after the other and, for a guarded file, the
// trailer.
Bytes table_file(const TableFileShape& shape, const std::string& version,
                 const std::vector<SectionData>& sections) {
    const std::string name(shape.name);
    const bool guarded = shape.guarded;
    // The space for the header and all descriptors is set aside first, because the descriptors
    // hold offsets counted from the start of the file.
    const std::size_t start = sections_start(sections.size());
    Bytes out(start, 0);
    const std::string stem = name.substr(0, name.find('.'));
    // The name goes in without its extension, padded with blanks: arbredec.tab becomes "arbredec".
    for (std::size_t i = 0; i < kHeaderNameSize; ++i)
        out[i] = static_cast<std::uint8_t>(i < stem.size() ? stem[i] : ' ');
    for (std::size_t i = 0; i < kVersionSize; ++i)
        out[kHeaderVersionAt + i] = static_cast<std::uint8_t>(version[i]);
    Bytes span;
    for (std::size_t k = 0; k < sections.size(); ++k) {
        const SectionData& s = sections[k];
        const std::size_t d = descriptor_at(k);
        for (std::size_t i = 0; i < s.label.size() && i < kDescriptorLabelSize; ++i)
            out[d + i] = static_cast<std::uint8_t>(s.label[i]);
        // Must come before the append below: the length of span at this moment is where the
        // section begins. The first section therefore starts right after the descriptors, which
        // sections_of uses to count them.
        write_descriptor(out, k,
                         Section{static_cast<std::uint32_t>(start + span.size()),
                                 static_cast<std::uint32_t>(s.data.size()), s.width});
        append(span, s.data);
    }
    // Checked before the trailer is made and for guarded files only. The span is the sections
    // alone, without header or trailer.
    if (guarded && span.size() >= kMaxGuardedSpan)
        fault(name, "its sections take " + std::to_string(span.size()) +
                        " bytes; a checked table must stay under 1000000 bytes");
    // A plain sum of the section bytes, modulo 2^32. Header and descriptors are not part of it, so
    // filling in the sum does not change it.
    std::uint32_t sum = 0;
    for (const std::uint8_t b : span) sum += b;
    write_be32(out, kHeaderSumAt, sum);
    append(out, span);
    if (guarded) append(out, integrity_trailer(span));
    return out;
}

// The file has one section, with the records in the order of the source and no index.
Bytes ghs_image(const Model& m) {
    SectionData s{"ghs records", kGhsRecordSize, {}};
    for (const GhsRecord& e : m.ghs) {
        Bytes r(kGhsRecordSize, 0);
        write_ghs_record(r, e);
        append(s.data, r);
    }
    return table_file(kGhsShape, m.versions.at(std::string(kGhsFile)), {s});
}

Bytes tree_image(const Model& m) {
    const auto w = static_cast<std::size_t>(m.widths.tree_node);
    SectionData s{"tree nodes", static_cast<std::uint8_t>(w), {}};
    for (const TreeNode& n : m.tree) {
        // The record starts as zeros, so with a node width above 6 any byte that write_tree_node
        // does not set is written as 0.
        Bytes r(w, 0);
        write_tree_node(r, n);
        append(s.data, r);
    }
    return table_file(kTreeShape, m.versions.at(std::string(kTreeFile)), {s});
}

Bytes cdam_image(const Model& m) {
    const auto w1 = static_cast<std::size_t>(m.widths.cdam_slot);
    // Slots are addressed directly, so the section reaches up to the highest code: with K483 as
    // the last one there are 10484 slots, or 20968 bytes at two bytes each. An empty list still
    // gives one slot, the unused slot 0.
    const std::uint32_t slots = m.cdam.empty() ? 1 : m.cdam.back().slot + 1;
    SectionData s1{"cdam slots", static_cast<std::uint8_t>(w1), Bytes(slots * w1, 0)};
    RowPool rows(static_cast<std::size_t>(m.widths.act_row), 0xFFFF, "\"cdam\"");
    // Row numbers start at 1, so a slot that keeps its initial 0 means that the code is absent;
    // read_cdam skips such slots.
    for (const CdamEntry& e : m.cdam) write_be16(s1.data, e.slot * w1 + kCdamSlotRowAt, rows.add(e.row));
    SectionData s2{"act rows", static_cast<std::uint8_t>(m.widths.act_row), rows.bytes()};
    return table_file(kCdamShape, m.versions.at(std::string(kCdamFile)), {s1, s2});
}

// An index of `entries` cumulative 16-bit counts: entry v counts the records
// of every index value up to v.
Bytes cumulative_index(const std::vector<std::uint32_t>& values, std::size_t entries) {
    // The values must ascend. For the values 0, 2, 2 and four entries the index is 1, 1, 3, 3: the
    // records of value 2 run from entry 1 to entry 2, that is records 1 and 2, and value 3 has
    // none. Counts must fit 16 bits, which callers check first.
    Bytes index(2 * entries, 0);
    std::size_t next = 0;
    for (std::size_t v = 0; v < entries; ++v) {
        while (next < values.size() && values[next] <= v) ++next;
        write_be16(index, 2 * v, static_cast<std::uint32_t>(next));
    }
    return index;
}

Bytes ccam_image(const Model& m) {
    if (m.ccam.size() > kMaxIndexedRecords) fault("\"ccam\"", "has more codes than 16-bit index entries count");
    RowPool rows(static_cast<std::size_t>(m.widths.act_row), 0xFFFF, "\"ccam\"");
    // values and records grow together, one element per code, because the index is made from
    // values and counts positions in records.
    std::vector<std::uint32_t> values;
    Bytes records;
    for (const CcamEntry& e : m.ccam) {
        values.push_back(static_cast<std::uint32_t>(ccam_index_value(e.code)));  // checked: capitals
        Bytes r(kIndexedRecordSize, 0);
        write_ccam_record(r, CcamRecord{ccam_key_fourth(e.code), ccam_key_number(e.code),
                                        static_cast<std::uint16_t>(rows.add(e.row)), e.first, e.last});
        append(records, r);
    }
    // The first section is the index with the records straight after it. The width given is that
    // of the payload, not of a whole record, so the section cannot be split into rows by it.
    SectionData s1{"ccam index", kCcamPayloadSize, cumulative_index(values, kCcamIndexEntries)};
    append(s1.data, records);
    SectionData s2{"act rows", static_cast<std::uint8_t>(m.widths.act_row), rows.bytes()};
    return table_file(kCcamShape, m.versions.at(std::string(kCcamFile)), {s1, s2});
}

Bytes diag_image(const Model& m) {
    if (m.diagnoses.size() > kMaxIndexedRecords)
        fault("\"diagnoses\"", "has more codes than 16-bit index entries count");
    const auto h = static_cast<std::size_t>(m.widths.diag_row);
    // The three pools have their own limits, taken from the record fields that hold the row
    // numbers: 16 bits for pairs and exclusion lists, one byte for check rows.
    RowPool pairs(2 * h, 0xFFFF, "\"diagnoses\" rows");
    RowPool checks(static_cast<std::size_t>(m.widths.check_row), 0xFF, "\"diagnoses\" check rows");
    RowPool bitmaps(static_cast<std::size_t>(m.widths.exclusion), 0xFFFF, "\"diagnoses\" exclusion lists");
    std::vector<std::uint32_t> values;
    Bytes records;
    for (const DiagEntry& e : m.diagnoses) {
        values.push_back(e.index);
        // Both rows go into the pool as one, so two codes share a number only when the row and the
        // female row both match.
        Bytes pair = e.row;
        append(pair, e.row_female);
        // 0 stands for no exclusions and points at the zero row. Only a list with at least one bit
        // enters the pool, and equal lists share one bitmap because excludes is sorted and without
        // repeats.
        std::uint32_t list = 0;
        if (!e.excludes.empty()) {
            Bytes bitmap(static_cast<std::size_t>(m.widths.exclusion), 0);
            for (const std::uint32_t b : e.excludes) bitmap[bitmap_byte(b)] |= bitmap_mask(b);
            list = bitmaps.add(bitmap);
        }
        Bytes r(kIndexedRecordSize, 0);
        write_diag_record(r, DiagRecord{e.key, static_cast<std::uint16_t>(pairs.add(pair)),
                                        static_cast<std::uint8_t>(checks.add(e.check)), e.exclusion_bit,
                                        static_cast<std::uint16_t>(list)});
        append(records, r);
    }
    SectionData s1{"diagnosis index", kDiagPayloadSize, cumulative_index(values, kDiagIndexEntries)};
    append(s1.data, records);
    SectionData s2{"diagnosis rows", static_cast<std::uint8_t>(2 * h), pairs.bytes()};
    SectionData s3{"check rows", static_cast<std::uint8_t>(m.widths.check_row), checks.bytes()};
    SectionData s4{"exclusion lists", static_cast<std::uint8_t>(m.widths.exclusion), bitmaps.bytes()};
    return table_file(kDiagShape, m.versions.at(std::string(kDiagFile)), {s1, s2, s3, s4});
}

Bytes geo_image(const std::vector<GeoEntry>& list) {
    // The index entries are read as signed 16 bits, so a greater count would turn negative.
    if (list.size() > kGeoMaxRecords) fault("\"geography\"", "has more than 32767 postal codes");
    Bytes out(kGeoRecordsAt, 0);
    // The name fills the first eight of the 62 bytes before the index; the others stay 0.
    const std::string_view stem = "codegeog";
    std::copy(stem.begin(), stem.end(), out.begin());
    std::size_t next = 0;
    // Unlike cumulative_index, entry k counts the records of slots below k, leaving out slot k
    // itself. With records on slots 0, 2 and 2 the entries begin 0, 1, 1, 3, so slot 2 runs from
    // record 1 up to record 3.
    for (std::size_t k = 0; k < kGeoIndexEntries; ++k) {
        while (next < list.size() && list[next].slot < k) ++next;
        write_be16(out, kGeoIndexAt + 2 * k, static_cast<std::uint32_t>(next));
    }
    // Four bytes: the last two digits of the postal code, then the packed code with its high byte
    // first. 75001 with 75C12, packed as 184901, gives the bytes 01 02 D2 45 in hexadecimal.
    for (const GeoEntry& e : list) {
        out.push_back(e.key);
        out.push_back(static_cast<std::uint8_t>(e.packed >> 16));
        append16(out, e.packed & 0xFFFF);
    }
    return out;
}

// The five classification files are made in every case, even from empty lists. Any fault in making
// one throws, so a caller gets either all images or none.
TableImages images_of_model(const Model& m) {
    TableImages out;
    out[std::string(kGhsFile)] = ghs_image(m);
    out[std::string(kTreeFile)] = tree_image(m);
    out[std::string(kCdamFile)] = cdam_image(m);
    out[std::string(kCcamFile)] = ccam_image(m);
    out[std::string(kDiagFile)] = diag_image(m);
    if (m.geography) out[kGeoFile] = geo_image(*m.geography);
    return out;
}

// ---------------------------------------------------------------------------
// Reading images back.

[[noreturn]] void malformed(const std::string& file, const std::string& what) {
    throw std::runtime_error(file + ": " + what);
}

std::uint16_t get16(const Bytes& b, std::size_t at) { return read_be16(b, at); }

// Does not check its bounds; ReadTable::row compares the row number with the section first.
Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// A parsed classification file together with its bytes.
struct ReadTable {
    // name is used in messages. image holds what parse_table found, and its section offsets count
    // from the start of bytes, so the two must stay together.
    std::string name;
    Bytes bytes;
    vq9::TableImage image;
    const vq9::Section& section(std::size_t k) const { return image.sections[k]; }
    // Row r of width w of section k; the dump fails rather than invent a row.
    Bytes row(std::size_t k, std::size_t r, std::size_t w) const {
        const vq9::Section& s = section(k);
        // The width test protects the division. The quotient is rounded down, so an incomplete row
        // at the end of a section is refused like one past the end.
        if (w == 0 || r >= s.length / w)
            malformed(name, "row " + std::to_string(r) + " lies past section " + std::to_string(k + 1));
        return slice(bytes, s.offset + r * w, w);
    }
};

// An absent file is no error and gives no value, because a set may be read in part. A file that
// exists but cannot be opened or read throws.
std::optional<Bytes> read_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path.string() + ": cannot be read");
    // The extra parentheses keep this from being read as the declaration of a function.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error(path.string() + ": cannot be read");
    return bytes;
}

std::optional<ReadTable> read_table(const std::filesystem::path& dir, const TableFileShape& shape) {
    const std::string name(shape.name);
    std::optional<Bytes> bytes = read_file(dir / name);
    if (!bytes) return std::nullopt;
    // The image is filled by parse_table on the next line from the bytes already moved into t.
    // Only a table that passed that check is handed on.
    ReadTable t{name, std::move(*bytes), {}};
    if (vq9::parse_table(t.bytes, shape.sections, shape.guarded, t.image) != vq9::TableStatus::ok)
        malformed((dir / name).string(), shape.guarded ? "header, sections or integrity sums are damaged"
                                                       : "header or sections are damaged");
    return t;
}

std::string read_version(const ReadTable& t) {
    // The test matches the one in version_text, so a version that is dumped is also accepted when
    // the source is built again.
    const std::string v(t.image.version.begin(), t.image.version.end());
    if (!std::all_of(v.begin(), v.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
        malformed(t.name, "its version bytes are not printable characters");
    return v;
}

// The record ranges of an index of cumulative counts, checked to grow and to
// stay within the records.
std::vector<std::uint32_t> index_values(const ReadTable& t, std::size_t entries, std::size_t* count) {
    // Undoes cumulative_index: the entries 1, 1, 3, 3 give the values 0, 2, 2, one for each record
    // in order, and a count of 3.
    const vq9::Section& s = t.section(0);
    if (s.length < 2 * entries) malformed(t.name, "its index is cut short");
    // The division drops a rest that is too short for a record. Bytes after the last record that
    // the index counts are not read either.
    const std::size_t records = (s.length - 2 * entries) / kIndexedRecordSize;
    std::vector<std::uint32_t> values;
    std::size_t before = 0;
    for (std::size_t v = 0; v < entries; ++v) {
        const std::size_t end = get16(t.bytes, s.offset + 2 * v);
        // Without this test the unsigned difference below would wrap round for a falling index,
        // and a record number could point past the section.
        if (end < before || end > records)
            malformed(t.name, "index entry " + std::to_string(v) + " goes back or past the records");
        values.insert(values.end(), end - before, static_cast<std::uint32_t>(v));
        before = end;
    }
    *count = before;
    return values;
}

// Runs before the tables' contents are read. The readers divide by these section widths and slice
// rows by them, so a width of 0 has to be refused here. Tables that are absent leave their
// defaults in place.
void read_widths(const std::optional<ReadTable>& tree, const std::optional<ReadTable>& cdam,
                 const std::optional<ReadTable>& ccam, const std::optional<ReadTable>& diag, Widths& w) {
    const auto in_range = [](const ReadTable& t, int v, int low, int high, const char* what) {
        if (v < low || v > high)
            malformed(t.name, std::string(what) + " width " + std::to_string(v) + " is outside " +
                                  std::to_string(low) + " to " + std::to_string(high));
        return v;
    };
    if (tree) w.tree_node = in_range(*tree, tree->section(0).width, 6, 8, "tree node");
    if (cdam) {
        w.cdam_slot = in_range(*cdam, cdam->section(0).width, 2, 8, "CdAM slot");
        w.act_row = in_range(*cdam, cdam->section(1).width, 1, 255, "act row");
    }
    if (ccam) {
        const int width = ccam->section(1).width;
        // The model has one act_row for both files, so two widths cannot be expressed. Without a
        // CdAM table the width of the CCAM table is simply taken.
        if (cdam && width != w.act_row)
            malformed(ccam->name, "its act rows are not as wide as those of actecara.tab");
        w.act_row = in_range(*ccam, width, 1, 255, "act row");
    }
    if (diag) {
        const int pair = diag->section(1).width;
        // Each row holds the row and the female row, equally wide. An odd width could not be
        // halved without losing a byte.
        if (pair % 2 != 0) malformed(diag->name, "its diagnosis row pairs have an odd width");
        w.diag_row = in_range(*diag, pair / 2, 1, 127, "diagnosis row");
        w.check_row = in_range(*diag, diag->section(2).width, 1, 255, "check row");
        w.exclusion = in_range(*diag, diag->section(3).width, 1, 255, "exclusion");
    }
}

void read_ghs(const ReadTable& t, Model& m) {
    const vq9::Section& s = t.section(0);
    // The exact multiple guarantees that the loop below ends on a record boundary and takes whole
    // records only.
    if (s.width != kGhsRecordSize || s.length % kGhsRecordSize != 0)
        malformed(t.name, "its records are not of 15 bytes");
    for (std::size_t at = s.offset; at < s.offset + s.length; at += kGhsRecordSize) {
        const GhsRecord e = read_ghs_record(std::span(t.bytes).subspan(at, kGhsRecordSize));
        if (e.ghs > kMaxGhsNumber) malformed(t.name, "a GHS number has more than four digits");
        m.ghs.push_back(e);
    }
}

void read_tree(const ReadTable& t, Model& m) {
    const vq9::Section& s = t.section(0);
    // Every node is kept, zeros included, since leaving one out would shift the numbers that the
    // child fields refer to.
    for (std::size_t n = 0; n < s.length / s.width; ++n) {
        m.tree.push_back(read_tree_node_bytes(std::span(t.bytes).subspan(s.offset + n * s.width, s.width)));
    }
}

void read_cdam(const ReadTable& t, Model& m) {
    const vq9::Section& s = t.section(0);
    const std::size_t w1 = s.width;
    // Slot 0 is left out, as parse_cdam refuses the code that falls on it. 26 letters with 1000
    // numbers each make 26000 slots; past that, the letter would go beyond Z.
    for (std::size_t slot = 1; slot < s.length / w1 && slot < 26000; ++slot) {
        const std::uint16_t row = get16(t.bytes, s.offset + slot * w1 + kCdamSlotRowAt);
        if (row == 0) continue;
        char code[8];
        // Slot 10483 gives 10483 / 1000 = 10, the letter K, and the rest 483, hence K483. The rest
        // is padded to three digits.
        std::snprintf(code, sizeof code, "%c%03u", static_cast<char>('A' + slot / 1000), static_cast<unsigned>(slot % 1000));
        m.cdam.push_back(CdamEntry{code, t.row(1, row, static_cast<std::size_t>(m.widths.act_row)),
                                   static_cast<std::uint32_t>(slot)});
    }
}

void read_ccam(const ReadTable& t, Model& m) {
    std::size_t count = 0;
    const std::vector<std::uint32_t> values = index_values(t, kCcamIndexEntries, &count);
    const std::size_t records_at = t.section(0).offset + kCcamIndexSize;
    for (std::size_t k = 0; k < count; ++k) {
        const CcamRecord r = read_ccam_record(std::span(t.bytes).subspan(records_at + kIndexedRecordSize * k,
                                                                           kIndexedRecordSize));
        // The first three letters are not in the record; they come from the index value in base
        // 26. 5023 gives 5023 / 676 = 7 (H), 5023 / 26 % 26 = 11 (L) and 5023 % 26 = 5 (F), the
        // start of HLFA0160.
        const std::uint32_t v = values[k];
        const int fourth = 'A' + r.fourth;
        const unsigned number = r.number;
        // Tested before the code is printed, so that the fourth character is a letter and the
        // number has four digits. The code therefore has eight characters and passes parse_ccam
        // again.
        if (fourth > 'Z' || number > 9999)
            malformed(t.name, "record " + std::to_string(k) + " has a key of no four-letter, four-digit code");
        char code[12];
        std::snprintf(code, sizeof code, "%c%c%c%c%04u", static_cast<char>('A' + v / 676),
                      static_cast<char>('A' + v / 26 % 26), static_cast<char>('A' + v % 26),
                      static_cast<char>(fourth), number);
        CcamEntry e;
        e.code = code;
        e.row = t.row(1, r.row, static_cast<std::size_t>(m.widths.act_row));
        e.first = r.first_day;
        e.last = r.last_day;
        m.ccam.push_back(std::move(e));
    }
}

// The code of a diagnosis record from its index value and suffix key: the
// key is 132 × first + 11 × second + third, each from 0 (blank) to 11 ("+").
std::string diag_code(const ReadTable& t, std::uint32_t v, std::uint16_t key) {
    // Key 1452 gives 11, 0 and 0, which is "+" and two blanks. Only the first part needs a check:
    // the remainders keep the second at 11 or less and the third at 10 or less, while 65535 / 132
    // would reach 496, far past the table of characters.
    const unsigned a = key / 132u;
    const unsigned b = key % 132u / 11u;
    const unsigned c = key % 11u;
    if (a > 11 || v >= kDiagIndexEntries) malformed(t.name, "a diagnosis key matches no code");
    char code[8];
    std::snprintf(code, sizeof code, "%c%02u%c%c%c", static_cast<char>('A' + v / 100), v % 100, kSuffixCharacters[a],
                  kSuffixCharacters[b], kSuffixCharacters[c]);
    // The loop cannot empty the string, because the letter and the two digits at the front are
    // never blank.
    std::string out = code;
    while (out.back() == ' ') out.pop_back();
    return out;
}

void read_diag(const ReadTable& t, Model& m) {
    std::size_t count = 0;
    const std::vector<std::uint32_t> values = index_values(t, kDiagIndexEntries, &count);
    const std::size_t records_at = t.section(0).offset + kDiagIndexSize;
    const auto h = static_cast<std::size_t>(m.widths.diag_row);
    const auto w4 = static_cast<std::size_t>(m.widths.exclusion);
    for (std::size_t k = 0; k < count; ++k) {
        const DiagRecord r = read_diag_record(std::span(t.bytes).subspan(records_at + kIndexedRecordSize * k,
                                                                           kIndexedRecordSize));
        DiagEntry e;
        e.index = values[k];
        e.key = r.key;
        e.code = diag_code(t, e.index, e.key);
        // The code is encoded again and compared, so a record is accepted only when building from
        // the dumped code gives back the same key.
        if (suffix_key(e.code) != e.key) malformed(t.name, "a diagnosis key matches no code");
        const Bytes pair = t.row(1, r.pair, 2 * h);
        // The first half of the stored pair is the row and the second the female row, as
        // diag_image joined them.
        e.row.assign(pair.begin(), pair.begin() + static_cast<std::ptrdiff_t>(h));
        e.row_female.assign(pair.begin() + static_cast<std::ptrdiff_t>(h), pair.end());
        e.check = t.row(2, r.check, static_cast<std::size_t>(m.widths.check_row));
        e.exclusion_bit = r.exclusion_bit;
        // List 0 means no exclusions, so nothing is looked up. For other lists the bits are
        // collected in ascending order, which keeps excludes sorted as the model wants it.
        if (r.exclusion_list != 0) {
            const Bytes bitmap = t.row(3, r.exclusion_list, w4);
            for (std::uint32_t b = 0; b < 8 * w4; ++b)
                if (bitmap[bitmap_byte(b)] & bitmap_mask(b)) e.excludes.push_back(b);
        }
        m.diagnoses.push_back(std::move(e));
    }
}

// This table has no section descriptors and does not pass through parse_table, so its form is
// checked here: the length, the order of the index and the range of each record.
std::vector<GeoEntry> read_geo(const std::string& name, const Bytes& b) {
    if (b.size() < kGeoRecordsAt) malformed(name, "shorter than its index");
    const std::size_t records = (b.size() - kGeoRecordsAt) / 4;
    std::vector<GeoEntry> out;
    std::size_t before = get16(b, kGeoIndexAt);
    if (before != 0) malformed(name, "its index does not start at record 0");
    // Each step reads the end of slot k from entry k + 1, so the loop stops one entry early: 1020
    // slots come from 1021 entries.
    for (std::size_t k = 0; k + 1 < kGeoIndexEntries; ++k) {
        const std::size_t end = get16(b, kGeoIndexAt + 2 * (k + 1));
        if (end < before || end > records || end > kGeoMaxRecords)
            malformed(name, "index entry " + std::to_string(k + 1) + " goes back or past the records");
        for (std::size_t r = before; r < end; ++r) {
            const std::size_t at = kGeoRecordsAt + 4 * r;
            GeoEntry e;
            e.slot = static_cast<std::uint32_t>(k);
            e.key = b[at];
            // The top byte and the following 16 bits form the 24-bit packed code. Three bytes can
            // hold more than the alphabets allow, hence the comparison with kGeoPackedLimit, which
            // unpack_geo_code also demands.
            e.packed = std::uint32_t{b[at + 1]} << 16 | get16(b, at + 2);
            if (e.key > 99 || e.packed >= kGeoPackedLimit || e.slot >= 1020)
                malformed(name, "record " + std::to_string(r) + " holds no postal code or geographic code");
            e.postal = postal_of_slot(e.slot, e.key);
            out.push_back(std::move(e));
        }
        before = end;
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------

TableImages build_images(const nlohmann::json& source) { return images_of_model(model_of_source(source)); }

void build_table_set(const nlohmann::json& source, const std::filesystem::path& dir) {
    // All images are made in memory before a file is opened, so a fault in the source leaves the
    // folder untouched.
    const TableImages images = build_images(source);
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : images) {
        const std::filesystem::path path = dir / name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closing before the test matters: buffered bytes may only reach the disk here, and a
        // failure then sets the state that the next line looks at.
        out.close();
        if (!out) throw std::runtime_error(path.string() + ": cannot be written");
    }
}

// Works in passes: every file is read and checked, then the versions are settled, then the widths,
// and only then the contents, which need the widths. Absent tables give empty lists under their
// default widths.
nlohmann::json dump_table_set(const std::filesystem::path& dir) {
    const std::optional<ReadTable> ghs = read_table(dir, kGhsShape);
    const std::optional<ReadTable> tree = read_table(dir, kTreeShape);
    const std::optional<ReadTable> cdam = read_table(dir, kCdamShape);
    const std::optional<ReadTable> ccam = read_table(dir, kCcamShape);
    const std::optional<ReadTable> diag = read_table(dir, kDiagShape);
    const std::optional<Bytes> geo = read_file(dir / kGeoFile);
    if (!ghs && !tree && !cdam && !ccam && !diag && !geo)
        throw std::runtime_error(dir.string() + ": holds none of the table files");

    Model m;
    // The reference version is the tree table's; files that are absent take it.
    std::string reference = "  ";
    // The tree table comes first, and the others serve only when it is absent. With codegeog.tab
    // alone the two blanks remain, which version_text accepts.
    for (const auto* t : {&tree, &ghs, &cdam, &ccam, &diag})
        if (*t) {
            reference = read_version(**t);
            break;
        }
    // Giving absent files the reference version keeps them out of "versions" in the dump, since
    // json_of_model lists only versions that differ from the tree table's.
    for (const std::string& f : kClassificationFiles) m.versions[f] = reference;
    for (const auto* t : {&ghs, &tree, &cdam, &ccam, &diag})
        if (*t) m.versions[(*t)->name] = read_version(**t);

    read_widths(tree, cdam, ccam, diag, m.widths);
    if (ghs) read_ghs(*ghs, m);
    if (tree) read_tree(*tree, m);
    if (cdam) read_cdam(*cdam, m);
    if (ccam) read_ccam(*ccam, m);
    if (diag) read_diag(*diag, m);
    if (geo) m.geography = read_geo((dir / kGeoFile).string(), *geo);
    return json_of_model(m);
}

// Runs the same checks as a build but makes no images. The result has the defaults filled in,
// entries sorted and zero columns removed, so sources that differ only in such ways become equal.
nlohmann::json canonical(const nlohmann::json& source) { return json_of_model(model_of_source(source)); }

std::vector<SectionInfo> sections_of(const std::vector<std::uint8_t>& image) {
    std::vector<SectionInfo> out;
    // An image too short for one descriptor gives an empty list rather than an exception. The
    // image is not checked as a table here, so offsets and lengths are returned as they stand in
    // it.
    if (image.size() < sections_start(1)) return out;
    // The sections follow the descriptors, so the first section's offset
    // tells how many descriptors there are.
    const std::uint32_t first = read_descriptor(image, 0).offset;
    if (first < sections_start(1)) return out;
    // The second bound is what fits in the image, so a first offset that is too large cannot send
    // read_descriptor past its end.
    const std::size_t count = std::min<std::size_t>((first - kTableHeaderSize) / kDescriptorSize,
                                                    (image.size() - kTableHeaderSize) / kDescriptorSize);
    for (std::size_t k = 0; k < count; ++k) {
        const Section s = read_descriptor(image, k);
        out.push_back(SectionInfo{static_cast<std::uint32_t>(descriptor_at(k)), s.offset, s.length, s.width});
    }
    return out;
}

std::uint32_t pack_geo_code(const std::string& code) {
    if (code.size() != 5)
        throw std::invalid_argument("geographic code " + in_quotes(code) + " must have five characters, like \"75C12\"");
    // A sum of digit times radix: 75C12 gives 7 × 25289 + 5 × 1331 + 10 × 121 + 1 × 11 + 2 =
    // 184901. C counts as 10 in third place because the value is the position in that place's own
    // alphabet.
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        const std::size_t digit = kGeoAlphabets[i].find(code[i]);
        if (digit == std::string_view::npos)
            throw std::invalid_argument("geographic code " + in_quotes(code) + ": character " + std::to_string(i + 1) +
                                        " must be one of " + in_quotes(kGeoAlphabets[i]));
        value += static_cast<std::uint32_t>(digit) * kGeoRadices[i];
    }
    return value;
}

std::string unpack_geo_code(std::uint32_t value) {
    if (value >= kGeoPackedLimit)
        throw std::invalid_argument("packed geographic code " + std::to_string(value) + " is not below 252890");
    std::string code(5, ' ');
    // Takes the digits from the highest radix down, each time going on with the remainder. The
    // limit above keeps the first quotient below 10, and each remainder keeps the next one within
    // its alphabet.
    for (std::size_t i = 0; i < 5; ++i) {
        code[i] = kGeoAlphabets[i][value / kGeoRadices[i]];
        value %= kGeoRadices[i];
    }
    return code;
}

std::uint16_t ghm_number_of(const std::string& four) {
    // The engine's function gives no value for bad characters, and this one turns that into an
    // exception. The vq9 qualifier is essential, as the plain name would call this function again.
    const std::optional<std::uint16_t> number = vq9::ghm_number_of(four);
    if (!number)
        throw std::invalid_argument("GHM characters " + in_quotes(four) +
                                    " must be one of C, H, K, M, Z, two digits, then one of A, B, C, D, E, S, V, "
                                    "W, Z or a blank, like \"C02Z\"");
    return *number;
}

}  // namespace tablekit
