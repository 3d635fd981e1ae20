// The unit table, the geographic table and the side output lines.
#include "generator/side_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/tablekit/tablekit.h"

namespace korval {
namespace {

using testsupport::TempDir;
using testsupport::write_file;

// ---------------------------------------------------------------------------
// Unit file

// A unit file line: 17 characters not read, the unit code, its type code and
// the start date of the type, then three characters not read.
std::string unit_line(const std::string& unit, const std::string& type, const std::string& start = "        ") {
    // With four, two and eight characters passed in, 17 + 4 + 2 + 8 + 3 gives 34, the entry width.
    // The check is non-fatal, so an argument of the wrong length fails the calling test but still
    // returns a line.
    std::string line = std::string(17, '.') + unit + type + start + "...";
    EXPECT_EQ(line.size(), kUnitEntryWidth);
    return line;
}

// Units are numbered from 0000 in line order, so with up to 10000 lines the index of an entry
// equals its code. Each line ends in a newline, so n lines give n entries and no trailing blank
// one.
std::string many_lines(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        char unit[8];
        std::snprintf(unit, sizeof unit, "%04zu", i % 10000);
        text += unit_line(unit, "01") + "\n";
    }
    return text;
}

// Fixture that feeds the table through real files. Each test gets its own directory, table and
// message, so nothing carries over from one test to another.
class UnitFile : public testing::Test {
protected:
    // Writes over the same file on each call, then loads it into the same table. A test that calls
    // it twice therefore also exercises replacing the earlier contents.
    UnitTable::LoadResult load(std::string_view contents) {
        write_file(dir.file("um.txt"), contents);
        return table.load(path(), message);
    }
    std::string path() const { return dir.file("um.txt").string(); }

    TempDir dir;
    UnitTable table;
    std::string message;
};

TEST_F(UnitFile, EmptyPathGivesAnEmptyTable) {
    // An empty path means that no unit file was given. It counts as success with no message,
    // unlike a path that names a missing file.
    EXPECT_EQ(table.load("", message), UnitTable::LoadResult::ok);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(message, "");
}

TEST_F(UnitFile, MissingFileCannotBeOpened) {
    const std::string missing = dir.file("absent.txt").string();
    EXPECT_EQ(table.load(missing, message), UnitTable::LoadResult::cannot_open);
    EXPECT_EQ(message, "Erreur ouverture fichier UM " + missing + "\n");
}

TEST_F(UnitFile, DirectoryCannotBeRead) {
    const std::string path = dir.path().string();
    // A directory may open without error on some platforms and only fail when read. The table must
    // report it as it does a missing file, not as an empty table.
    EXPECT_EQ(table.load(path, message), UnitTable::LoadResult::cannot_open);
    EXPECT_EQ(message, "Erreur ouverture fichier UM " + path + "\n");
    EXPECT_EQ(table.size(), 0u);
}

// 2000 lines is the largest accepted file. The next test adds one line, and the two together pin
// the limit on both sides.
TEST_F(UnitFile, TwoThousandLinesLoad) {
    EXPECT_EQ(load(many_lines(2000)), UnitTable::LoadResult::ok);
    EXPECT_EQ(table.size(), 2000u);
    EXPECT_EQ(message, "");
}

TEST_F(UnitFile, TwoThousandAndOneLinesAreTooMany) {
    EXPECT_EQ(load(many_lines(2001)), UnitTable::LoadResult::too_many);
    // The accented letters are single bytes, \xE9, not UTF-8. The literal is split after the
    // second one because a hex escape takes in every hex digit that follows, and the "d" of
    // "dicales" is one.
    EXPECT_EQ(message, "Nombre maximum d'unit\xE9s m\xE9" "dicales d\xE9pass\xE9 dans le fichier " + path() + "\n");
}

TEST_F(UnitFile, LimitCountsLinesNotCharacters) {
    // 2000 lines of 200 characters: a reader that took pieces of a fixed
    // size would see more than 2000 entries.
    std::string text;
    // The 34 characters of the entry plus 166 of filler make 200, and the loop stops exactly at
    // the line limit. Any line counted twice would give too_many.
    for (int i = 0; i < 2000; ++i) text += unit_line("0001", "01") + std::string(166, 'x') + "\n";
    EXPECT_EQ(load(text), UnitTable::LoadResult::ok);
    EXPECT_EQ(table.size(), 2000u);
}

TEST_F(UnitFile, ABlankLastLineIsALine) {
    EXPECT_EQ(load(many_lines(2000) + "\r\n"), UnitTable::LoadResult::too_many);
}

// One file content and the entries it must give, in file order. Each expected entry is exactly 34
// characters, blanks included.
struct EntryCase {
    const char* name;
    std::string contents;
    std::vector<std::string> entries;
};

TEST_F(UnitFile, EntriesAreTheFirst34CharactersOfEachLine) {
    // A line of exactly 34 characters with all its fields filled, so a cut or a pad at the wrong
    // place shows up as a different entry.
    const std::string full = unit_line("0012", "03", "01012024");
    const EntryCase cases[] = {
        {"newline", full + "\n", {full}},
        {"crlf", full + "\r\n", {full}},
        {"crlf on a short line", "short\r\n", {"short" + std::string(29, ' ')}},
        {"short line padded", "abc\n", {"abc" + std::string(31, ' ')}},
        {"empty line", "\n", {std::string(34, ' ')}},
        {"long line cut, rest ignored", full + "tail of the line beyond 49 characters......\n", {full}},
        {"35 characters ending in CR", full + "\r\r\n", {full}},
        {"last line without line end", full + "\n" + "xyz", {full, "xyz" + std::string(31, ' ')}},
        {"two lines", full + "\n" + full + "\n", {full, full}},
        {"empty file", "", {}},
    };
    // The same table is loaded again for each row, so entries left by the row before would show in
    // the size. The last row, an empty file, needs the table to drop the entry it held.
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(load(c.contents), UnitTable::LoadResult::ok);
        // This check is fatal because the loop below reads the table by index up to the expected
        // count.
        ASSERT_EQ(table.size(), c.entries.size());
        for (std::size_t i = 0; i < c.entries.size(); ++i) EXPECT_EQ(table.entry(i), c.entries[i]);
    }
}

TEST_F(UnitFile, ReloadingStartsAfresh) {
    ASSERT_EQ(load(many_lines(3)), UnitTable::LoadResult::ok);
    ASSERT_EQ(table.load("", message), UnitTable::LoadResult::ok);
    EXPECT_EQ(table.size(), 0u);
    StayRum rum;
    // Unit 0001 was the second of the three lines loaded first. Not finding it now shows that the
    // look-up forgets the old entries too, not just the size.
    rum.text = std::string(48, ' ') + "0001" + "01" + std::string(40, ' ');
    table.look_up(rum);
    EXPECT_EQ(rum.unit_index, -1);
}

// ---------------------------------------------------------------------------
// Unit look-up

// A RUM text long enough for the look-up: its unit at 49-52, type at 53-54.
std::string rum_text(const std::string& unit, const std::string& type) {
    // 48 + 4 + 2 + 74 gives 128 characters. The filler is "#" rather than a blank, so a write
    // outside the type code is visible when the text is compared.
    return std::string(48, '#') + unit + type + std::string(74, '#');
}

// Adds a small known table to the file fixture. The expected indexes in the tests below are line
// positions in that table, so inserting or reordering lines changes them.
class UnitLookUp : public UnitFile {
protected:
    void SetUp() override {
        // Entry 0 has its unit written left-aligned, entries 1 and 2 share a unit with different
        // types, and entry 3 has a blank type. Each of these is the subject of a row in the
        // look-up cases.
        ASSERT_EQ(load(unit_line("12  ", "02") + "\n" + unit_line("0034", "01") + "\n" +
                       unit_line("0034", "05") + "\n" + unit_line("0056", "  ") + "\n"),
                  UnitTable::LoadResult::ok);
    }
};

// The unit and type as the RUM holds them, then what the look-up must leave: the entry index or
// -1, the two type characters and the replacement flag.
struct LookUpCase {
    const char* name;
    std::string unit, type;
    int index;
    std::string new_type;
    bool replaced;
};

TEST_F(UnitLookUp, SetsIndexFlagAndType) {
    // A RUM may write a unit right-aligned where the file has it left-aligned: "  12" loses its
    // leading blanks and matches "12  ". In "012 " the zero is not a blank, so nothing is dropped
    // and no entry matches. The flag follows a real change of text: an absent unit with type "01"
    // is blanked and flagged, while one whose type was blank already is not.
    const LookUpCase cases[] = {
        {"leading blanks dropped", "  12", "02", 0, "02", false},
        {"written as in the file", "12  ", "02", 0, "02", false},
        {"type differs from the file", "  12", "  ", 0, "02", true},
        {"first entry of a unit wins", "0034", "05", 1, "01", true},
        {"same type", "0034", "01", 1, "01", false},
        {"file type blank", "0056", "07", 3, "  ", true},
        {"absent unit, type blanked", "9999", "01", -1, "  ", true},
        {"absent unit, blank type", "9999", "  ", -1, "  ", false},
        {"blank unit absent", "    ", "03", -1, "  ", true},
        {"trailing blank not dropped", "012 ", "02", -1, "  ", true},
    };
    for (const LookUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        StayRum rum;
        rum.text = rum_text(c.unit, c.type);
        // Kept because the look-up edits the RUM text in place, and the parts around the type code
        // are compared with it afterwards.
        const std::string before = rum.text;
        table.look_up(rum);
        EXPECT_EQ(rum.unit_index, c.index);
        EXPECT_EQ(rum.type_replaced, c.replaced);
        // Offset 52 counted from zero is position 53 counted from one, the first character of the
        // type code.
        EXPECT_EQ(rum.text.substr(52, 2), c.new_type);
        // Nothing but the type code changes.
        EXPECT_EQ(rum.text.substr(0, 52), before.substr(0, 52));
        EXPECT_EQ(rum.text.substr(54), before.substr(54));
    }
}

// The index and the flag must be written on every call, not only when something is found or
// replaced. The first RUM sets the flag, the second must clear it, and the third must also take
// the index from 1 back to -1.
TEST_F(UnitLookUp, ResultsOfAnEarlierRumDoNotStay) {
    StayRum rum;
    rum.text = rum_text("9999", "01");
    table.look_up(rum);
    ASSERT_TRUE(rum.type_replaced);
    // The same buffer entry reused for a RUM that needs no replacement.
    rum.text = rum_text("0034", "01");
    table.look_up(rum);
    EXPECT_FALSE(rum.type_replaced);
    EXPECT_EQ(rum.unit_index, 1);
    rum.text = rum_text("8888", "  ");
    table.look_up(rum);
    EXPECT_FALSE(rum.type_replaced);
    EXPECT_EQ(rum.unit_index, -1);
}

// With no unit file each unit is absent, even 0034, which the fixture had loaded. A type that was
// filled in is therefore lost and flagged as replaced.
TEST_F(UnitLookUp, EmptyTableBlanksEveryType) {
    ASSERT_EQ(table.load("", message), UnitTable::LoadResult::ok);
    StayRum rum;
    rum.text = rum_text("0034", "01");
    table.look_up(rum);
    EXPECT_EQ(rum.unit_index, -1);
    EXPECT_TRUE(rum.type_replaced);
    EXPECT_EQ(rum.text.substr(52, 2), "  ");
}

TEST_F(UnitLookUp, ShortTextIsNotWrittenPast) {
    StayRum rum;
    // The text has 53 characters and a full type code needs 54. The unit itself is complete, so it
    // is still found at index 1, but the text must not grow.
    rum.text = std::string(48, '#') + "0034" + "0";  // ends inside the type code
    table.look_up(rum);
    EXPECT_EQ(rum.text.size(), 53u);
    EXPECT_EQ(rum.unit_index, 1);
}

// ---------------------------------------------------------------------------
// Unit type in force

struct InForceCase {
    const char* name;
    std::string start;  // start date of the unit's type in the file
    std::string exit;   // the RUM's date of exit
    bool in_force;
};

// The start date is inclusive: exit on 15032024 counts for a type that starts that day. A blank
// start date sets no lower bound. Both dates are written day first, so comparing them as they
// stand would go wrong: start 01012025 sorts before exit 31122024, although it is the later day.
TEST_F(UnitFile, TypeInForceFromItsStartDate) {
    const InForceCase cases[] = {
        {"blank start date", "        ", "01012024", true},
        {"exit the day before the start", "15032024", "14032024", false},
        {"exit on the start date", "15032024", "15032024", true},
        {"exit the day after", "15032024", "16032024", true},
        {"start in a later year, earlier day", "01012025", "31122024", false},
        {"start in an earlier year, later day", "31122023", "01012024", true},
        // As DDMMYYYY texts "15012025" < "20122024": the comparison must be on YYYYMMDD.
        {"day order differs from date order", "15012025", "20122024", false},
    };
    for (const InForceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Loading one line per case puts the unit at index 0, the index asked for below.
        ASSERT_EQ(load(unit_line("0001", "01", c.start) + "\n"), UnitTable::LoadResult::ok);
        EXPECT_EQ(table.in_force(0, c.exit), c.in_force);
    }
}

TEST_F(UnitFile, AbsentUnitIsInForce) {
    // The start date of 2099 puts the one real entry out of force. A true result for index -1 or 1
    // then cannot come from reading entry 0.
    ASSERT_EQ(load(unit_line("0001", "01", "01012099") + "\n"), UnitTable::LoadResult::ok);
    EXPECT_TRUE(table.in_force(-1, "01012024"));
    EXPECT_FALSE(table.in_force(0, "01012024"));
    // An index the table does not hold is taken as no unit.
    EXPECT_TRUE(table.in_force(1, "01012024"));
}

TEST_F(UnitFile, ShortLineHasABlankStartDate) {
    // The line stops after 23 characters, just before the start date. Padding to 34 fills the date
    // with blanks, and a blank date is in force for any exit.
    ASSERT_EQ(load(std::string(17, '.') + "0001" + "01" + "\n"), UnitTable::LoadResult::ok);
    EXPECT_TRUE(table.in_force(0, "01011990"));
}

// ---------------------------------------------------------------------------
// Geographic code

struct KeyCase {
    std::string postal;
    std::optional<GeoKey> want;
};

// The first three characters give the slot and the last two the key. Codes below 300 use their
// number directly, 2A takes slots 300 to 309, 2B takes 310 to 319, and codes from 300 up move by
// 20 to leave that room. So 75012 gives 750 + 20 = 770 and key 12, and 2B123 gives 310 + 1 = 311
// and key 23. A wrong length, a blank or a misplaced letter gives no value.
TEST(GeoKeyOf, SlotAndKey) {
    const KeyCase cases[] = {
        {"2A004", GeoKey{300, 4}},   {"2a004", GeoKey{300, 4}},   {"2B123", GeoKey{311, 23}},
        {"2b123", GeoKey{311, 23}},  {"75012", GeoKey{770, 12}},  {"13001", GeoKey{130, 1}},
        {"97411", GeoKey{994, 11}},  {"98800", GeoKey{1008, 0}},  {"29999", GeoKey{299, 99}},
        {"30000", GeoKey{320, 0}},   {"01000", GeoKey{10, 0}},    {"00000", GeoKey{0, 0}},
        {"99999", GeoKey{1019, 99}}, {"2A999", GeoKey{309, 99}},  {"20123", GeoKey{201, 23}},
        {"7501A", std::nullopt},     {"2C123", std::nullopt},     {"3A123", std::nullopt},
        {"2AB12", std::nullopt},     {"A2123", std::nullopt},     {"1234", std::nullopt},
        {"", std::nullopt},          {"12 34", std::nullopt},     {"123456", std::nullopt},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.postal);
        const auto got = geo_key(c.postal);
        // Once both sides agree on having a value, the continue below handles the empty case, so
        // neither optional is read when empty.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (!got) continue;
        EXPECT_EQ(got->slot, c.want->slot);
        EXPECT_EQ(got->key, c.want->key);
    }
}

struct UnpackCase {
    std::uint32_t value;
    std::optional<std::string> want;
};

// A packed code is a number in mixed bases. The five places have 10, 19, 11, 11 and 11 symbols,
// which gives the weights 25289 = 19 * 1331, 1331, 121, 11 and 1. The largest code, 9JCAA, packs
// to 252889, so 10 * 25289 = 252890 is the first value that must be refused.
TEST(GeoUnpack, BothAlphabets) {
    const UnpackCase cases[] = {
        {0, "00000"},
        {25289 + 3 * 1331 + 10 * 121 + 10 * 11 + 10, "13CAA"},
        {9 * 25289 + 18 * 1331 + 10 * 121 + 10 * 11 + 10, "9JCAA"},
        {7 * 25289 + 5 * 1331 + 0 * 121 + 1 * 11 + 2, "75012"},
        {2 * 25289 + 10 * 1331 + 0 * 121 + 0 * 11 + 4, "2A004"},
        {2 * 25289 + 17 * 1331, "2H000"},  // the letter I is skipped: H is the 18th symbol
        {10 * 25289, std::nullopt},
        {0xFFFFFF, std::nullopt},
    };
    for (const UnpackCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(unpack_geo_code(c.value), c.want);
    }
}

// The packed value of a five-character code, built the other way round.
std::uint32_t pack(std::string_view code) {
    // The position of a character in its alphabet is its digit value. The third place ends in C
    // and the last two in A, so the letter with value 10 depends on the place. The code must have
    // five characters, since each is read by index.
    const std::string_view a1 = "0123456789", a2 = "0123456789ABCDEFGHJ", a3 = "0123456789C",
                           a45 = "0123456789A";
    EXPECT_TRUE(a1.find(code[0]) != a1.npos && a2.find(code[1]) != a2.npos && a3.find(code[2]) != a3.npos &&
                a45.find(code[3]) != a45.npos && a45.find(code[4]) != a45.npos)
        << code << " is not a geographic code";
    return static_cast<std::uint32_t>(a1.find(code[0]) * 25289 + a2.find(code[1]) * 1331 +
                                      a3.find(code[2]) * 121 + a45.find(code[3]) * 11 + a45.find(code[4]));
}

// The bytes of a codegeog.tab: 62 bytes not read, the index of 1021
// big-endian record numbers, then 4-byte records (key, packed code).
class GeoImage {
public:
    // Records keep the order in which they were added within a slot, which matters when two share
    // a key.
    void add(int slot, int key, std::string_view code) { slots_[slot].push_back({key, pack(code)}); }
    std::vector<std::uint8_t> bytes() const {
        // 62 + 2 * 1021 = 2104 bytes of header and index. Records are appended after that, so
        // record n starts at 2104 + 4 * n.
        std::vector<std::uint8_t> b(2104, 0);
        for (std::size_t i = 0; i < 62; ++i) b[i] = 0xEE;  // never read
        int record = 0;
        // Each index entry holds the number of records written before its slot, so a slot's
        // records run from its own entry up to the next one. Empty slots have two equal entries.
        // Slot 1020 serves as the end of slot 1019, the last one a postal code can reach.
        for (int slot = 0; slot <= 1020; ++slot) {
            set16(b, 62 + 2 * slot, record);
            // Slots must be visited in rising order for the running count to be right. The order
            // of the add calls does not matter.
            if (auto it = slots_.find(slot); it != slots_.end()) {
                for (const auto& [key, packed] : it->second) {
                    b.push_back(static_cast<std::uint8_t>(key));
                    b.push_back(static_cast<std::uint8_t>(packed >> 16));
                    b.push_back(static_cast<std::uint8_t>(packed >> 8));
                    b.push_back(static_cast<std::uint8_t>(packed));
                    ++record;
                }
            }
        }
        return b;
    }
    // Writes the high byte first. Values from 0x8000 up can be passed to produce entries that are
    // negative when read as signed 16-bit numbers.
    static void set16(std::vector<std::uint8_t>& b, std::size_t at, int value) {
        b[at] = static_cast<std::uint8_t>(value >> 8);
        b[at + 1] = static_cast<std::uint8_t>(value);
    }

private:
    std::map<int, std::vector<std::pair<int, std::uint32_t>>> slots_;
};

class GeoFile : public testing::Test {
protected:
    void SetUp() override {
        // In the file the records are sorted by slot: 130 holds records 0 and 1, 300 holds 2, 311
        // holds 3 and 770 holds 4 and 5. The damage tests compute byte offsets from these numbers,
        // so adding a record to a slot up to 770 means adjusting them.
        image.add(130, 1, "13055");
        image.add(130, 55, "1305A");
        image.add(300, 4, "2A004");
        image.add(311, 23, "2B123");
        image.add(770, 12, "75112");
        image.add(770, 12, "75999");  // a second record with the same key is never reached
        image.add(994, 11, "97C1A");
        image.add(1008, 0, "9J8A0");
        image.add(981, 23, "96123");
        image.add(1019, 0, "9JC00");
    }
    // The image goes through a string_view with an explicit size because it contains zero bytes,
    // which would end a C string early.
    void open(const std::vector<std::uint8_t>& bytes) {
        write_file(dir.file("codegeog.tab"), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        ASSERT_TRUE(geo.open(dir.file("codegeog.tab").string()));
    }

    TempDir dir;
    GeoImage image;
    GeoTable geo;
};

struct GeoCase {
    std::string postal;
    std::string current;  // first build configuration
    std::string second;   // second build configuration
};

// A valid postal code without a record gives its first two characters and 999, as 13002 gives
// 13999. A text that forms no key gives 99999. The configurations differ for 99000, 96123 and
// 99900: the second gives 99999 for all three, even though the last two have records in the table.
TEST_F(GeoFile, CodesOfBothConfigurations) {
    open(image.bytes());
    const GeoCase cases[] = {
        {"13001", "13055", "13055"},
        {"13055", "1305A", "1305A"},
        {"13002", "13999", "13999"},  // key not in the slot
        {"2A004", "2A004", "2A004"},
        {"2a004", "2A004", "2A004"},
        {"2B123", "2B123", "2B123"},
        {"2b123", "2B123", "2B123"},
        {"75012", "75112", "75112"},
        {"97411", "97C1A", "97C1A"},
        {"98800", "9J8A0", "9J8A0"},
        {"14000", "14999", "14999"},  // empty slot
        {"7501A", "99999", "99999"},
        {"2C001", "99999", "99999"},
        {"99000", "99000", "99999"},
        {"99999", "99999", "99999"},
        {"99900", "9JC00", "99999"},
        {"96123", "96123", "99999"},
        {"     ", "99999", "99999"},
    };
    for (const GeoCase& c : cases) {
        SCOPED_TRACE(c.postal);
        EXPECT_EQ(geo.code(c.postal, Config::current), c.current);
        EXPECT_EQ(geo.code(c.postal, Config::second), c.second);
    }
}

// Without a table the result is just the first two characters, padded with blanks, and 999. The
// checks made with an open table do not apply, so 7501A gives 75999 here and not 99999, and both
// configurations agree.
TEST_F(GeoFile, TableNotOpenFallsBackWithoutRules) {
    EXPECT_FALSE(geo.open(dir.file("absent.tab").string()));
    EXPECT_FALSE(geo.is_open());
    const GeoCase cases[] = {
        {"75012", "75999", "75999"},
        {"7501A", "75999", "75999"},
        {"99000", "99999", "99999"},
        {"2A004", "2A999", "2A999"},
        {"", "  999", "  999"},
    };
    for (const GeoCase& c : cases) {
        SCOPED_TRACE(c.postal);
        EXPECT_EQ(geo.code(c.postal, Config::current), c.current);
        EXPECT_EQ(geo.code(c.postal, Config::second), c.second);
        // The public fallback function must give the same text as the closed table.
        EXPECT_EQ(fallback_geo_code(c.postal), c.current);
    }
}

// A way to damage the image so that slot 770 cannot be trusted. Zero and -1 mean no change, so a
// row needs to fill in only what it damages.
struct DamageCase {
    const char* name;
    std::size_t size;      // the image is cut to this size (0: kept whole)
    int start, end;        // index entries of slot 770 and 771 (-1: kept)
};

TEST_F(GeoFile, DamagedIndexOrRecordsFallBack) {
    const std::vector<std::uint8_t> whole = image.bytes();
    // This is byte 1602, where the start entry of slot 770 lies. Its end is the entry of slot 771,
    // two bytes further on.
    const std::size_t slot770 = 62 + 2 * 770;
    // The cut at 2104 + 4 * 4 + 2 = 2122 falls inside record 4, the first of slot 770. The entries
    // 0x8000 and 0xFFFF read as -32768 and -1 when taken as signed, so a check on the upper bound
    // alone would not catch them.
    const DamageCase cases[] = {
        {"file shorter than the index", 1000, -1, -1},
        {"file ends inside the slot's index entry", slot770 + 1, -1, -1},
        {"file ends after the index", 2104, -1, -1},
        {"file ends inside the slot's records", 2104 + 4 * 4 + 2, -1, -1},
        {"reversed range", 0, 20, 10},
        {"range beyond the file", 0, 5, 30000},
        {"negative start", 0, 0x8000, 3},
        {"negative end", 0, 3, 0xFFFF},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> b = whole;
        // The index is patched while the image is still whole, so the offsets exist whatever size
        // the row cuts it to.
        if (c.start >= 0) GeoImage::set16(b, slot770, c.start);
        if (c.end >= 0) GeoImage::set16(b, slot770 + 2, c.end);
        if (c.size != 0) b.resize(c.size);
        open(b);
        // The image does hold a record for 75012, so 75999 shows that damage leads to the ordinary
        // fallback and not to a partly read record.
        EXPECT_EQ(geo.code("75012", Config::current), "75999");
        EXPECT_EQ(geo.code("75012", Config::second), "75999");
    }
}

TEST_F(GeoFile, RecordsCutAfterTheSlotStillServeIt) {
    // Slot 130 holds the first two records: the file may end right after them.
    std::vector<std::uint8_t> b = image.bytes();
    // The file ends at byte 2112, just where record 2 for 2A004 would begin. Damage is judged slot
    // by slot: slot 130 still answers while slot 300 falls back.
    b.resize(2104 + 2 * 4);
    open(b);
    EXPECT_EQ(geo.code("13055", Config::current), "1305A");
    EXPECT_EQ(geo.code("2A004", Config::current), "2A999");
}

TEST_F(GeoFile, PackedValueBeyondTheAlphabetsFallsBack) {
    std::vector<std::uint8_t> b = image.bytes();
    // Slot 130's first record: key 1, packed value 0xFFFFFF.
    b[2104 + 1] = b[2104 + 2] = b[2104 + 3] = 0xFF;
    // 0xFFFFFF is far above 252889, the largest packed code, so the record is found by its key but
    // has no code to give.
    open(b);
    EXPECT_EQ(geo.code("13001", Config::current), "13999");
}

// The first record of a key decides, a damaged one too: a later record of
// the same key is never reached, whatever it holds.
TEST_F(GeoFile, FirstRecordOfAKeyDecidesEvenWhenDamaged) {
    std::vector<std::uint8_t> b = image.bytes();
    // Slot 770's records are the fifth and sixth (key 12 both): the second
    // is given a code of its own, then the first a packed value of none.
    const std::uint32_t other = pack("75C12");
    // Record 5 starts at 2104 + 20 = 2124. Its first byte is the key and stays 12; the next three
    // take the packed code, high byte first.
    b[2104 + 5 * 4 + 1] = static_cast<std::uint8_t>(other >> 16);
    b[2104 + 5 * 4 + 2] = static_cast<std::uint8_t>(other >> 8);
    b[2104 + 5 * 4 + 3] = static_cast<std::uint8_t>(other);
    open(b);
    // The second record now holds a different valid code, so 75112 can only come from the first
    // one.
    EXPECT_EQ(geo.code("75012", Config::current), "75112");
    b[2104 + 4 * 4 + 1] = b[2104 + 4 * 4 + 2] = b[2104 + 4 * 4 + 3] = 0xFF;
    open(b);
    // A search that skipped the damaged record would return 75C12 here.
    EXPECT_EQ(geo.code("75012", Config::current), "75999");
    EXPECT_EQ(geo.code("75012", Config::second), "75999");
}

// A table opened again gives the codes of the file it reads then.
TEST_F(GeoFile, OpenedAgainGivesTheNewFilesCodes) {
    open(image.bytes());
    EXPECT_EQ(geo.code("13055", Config::current), "1305A");
    GeoImage other;
    other.add(130, 55, "13C12");
    open(other.bytes());
    EXPECT_EQ(geo.code("13055", Config::current), "13C12");
    // 13001 was in the first file but not in the second, so the fallback shows that no record of
    // the old table survives.
    EXPECT_EQ(geo.code("13001", Config::current), "13999");
    geo.close();
    EXPECT_FALSE(geo.is_open());
    // After closing, the code that was just found falls back as well, so records are not served
    // from a closed table.
    EXPECT_EQ(geo.code("13055", Config::current), "13999");
}

// An empty file still counts as an open table. That is visible in 7501A, which gives 99999 as with
// any open table, where a table that failed to open gives 75999.
TEST_F(GeoFile, EmptyFileIsOpenButHoldsNothing) {
    open({});
    EXPECT_TRUE(geo.is_open());
    EXPECT_EQ(geo.code("75012", Config::current), "75999");
    EXPECT_EQ(geo.code("7501A", Config::current), "99999");
}

// Reads a table written by the table kit instead of the image built above, so the file layouts of
// the writer and the reader are checked against each other.
TEST(GeoTableKit, CodesOfABuiltTable) {
    TempDir dir;
    // The nested braces become JSON objects because each inner pair starts with a string; the
    // geography list becomes an array of such objects.
    const nlohmann::json source = {
        {"version", "11"},
        {"geography",
         {{{"postal", "75012"}, {"code", "75C12"}},
          {{"postal", "75013"}, {"code", "75113"}},
          {{"postal", "2A004"}, {"code", "2A004"}},
          {{"postal", "2B123"}, {"code", "2B1AA"}},
          {{"postal", "13001"}, {"code", "13055"}},
          {{"postal", "97411"}, {"code", "97C1A"}},
          {{"postal", "98800"}, {"code", "9J8A0"}}}},
    };
    tablekit::build_table_set(source, dir.path());
    GeoTable geo;
    ASSERT_TRUE(geo.open(dir.file("codegeog.tab").string()));
    // 75014 is not in the source and shares its slot with 75012 and 75013, so it tests a missing
    // key in a slot that has records.
    const GeoCase cases[] = {
        {"75012", "75C12", "75C12"}, {"75013", "75113", "75113"}, {"75014", "75999", "75999"},
        {"2A004", "2A004", "2A004"}, {"2a004", "2A004", "2A004"}, {"2B123", "2B1AA", "2B1AA"},
        {"2b123", "2B1AA", "2B1AA"}, {"13001", "13055", "13055"}, {"97411", "97C1A", "97C1A"},
        {"98800", "9J8A0", "9J8A0"}, {"7501A", "99999", "99999"}, {"99000", "99000", "99999"},
    };
    for (const GeoCase& c : cases) {
        SCOPED_TRACE(c.postal);
        EXPECT_EQ(geo.code(c.postal, Config::current), c.current);
        EXPECT_EQ(geo.code(c.postal, Config::second), c.second);
    }
}

// Packing and then unpacking must return the same code. The list includes the smallest and the
// largest code and the letters C and A in the places that allow them.
TEST(GeoUnpack, AgreesWithTheTableKitsPacking) {
    for (const char* code : {"00000", "13CAA", "9JCAA", "75C12", "2A004", "2B1AA", "5H9A3"}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(unpack_geo_code(tablekit::pack_geo_code(code)), code);
    }
}

// ---------------------------------------------------------------------------
// Side output lines

TEST(SequenceLine, TenDigitsRssAndFirstRecord) {
    // The parts are 10 characters of RSA number, 7 of RSS number, 10 digits of record number and
    // the newline, 28 in all.
    const std::string line = sequence_line("0000000003", "0001234", 7);
    EXPECT_EQ(line, "0000000003" "0001234" "0000000007" "\n");
    EXPECT_EQ(line.size(), 28u);
}

TEST(SequenceLine, FieldsAsPrintfWritesThem) {
    EXPECT_EQ(sequence_line("0000000001", "12", 1), "0000000001" "     12" "0000000001\n");
    // An RSS number over seven characters loses its end, not its start. 2147483647 is the largest
    // 32-bit signed value and fills the ten digits exactly.
    EXPECT_EQ(sequence_line("0000000001", "123456789", 2147483647), "0000000001" "1234567" "2147483647\n");
    // A negative record number is written as zero, so no minus sign enters the digit field.
    EXPECT_EQ(sequence_line("0000000001", "1234567", -5), "0000000001" "1234567" "0000000000\n");
}

// The RSA number is written as given, up to a NUL, whatever its length.
TEST(SequenceLine, RsaNumberOfAnotherLengthWrittenAsGiven) {
    using namespace std::string_view_literals;
    EXPECT_EQ(sequence_line("123", "0001234", 7), "123" "0001234" "0000000007\n");
    EXPECT_EQ(sequence_line("00000000012", "0001234", 7), "00000000012" "0001234" "0000000007\n");
    // The literal is split after \0 because an octal escape would take in the zeros that follow
    // it. The sv suffix keeps the characters after the NUL, so the function does receive all ten.
    EXPECT_EQ(sequence_line("00000\0" "0001"sv, "0001234", 7), "00000" "0001234" "0000000007\n");
    EXPECT_EQ(sequence_line("", "12", 1), "     12" "0000000001\n");
}

// A NUL anywhere in either number ends it there, as "%s" and "%7.7s" stop
// at it: every place of the ten-character RSA number and of the RSS number.
TEST(SequenceLine, NulAtEveryPlaceEndsTheNumber) {
    for (std::size_t at = 0; at < 10; ++at) {
        SCOPED_TRACE(at);
        std::string number = "0123456789";
        number[at] = '\0';
        // The RSA number is cut without padding, so the line becomes shorter. With the NUL at
        // place 0 the line starts with the RSS number.
        EXPECT_EQ(sequence_line(number, "0001234", 7), number.substr(0, at) + "0001234" "0000000007\n");
    }
    // The eighth character lies beyond the seven that are written, so a NUL there changes nothing.
    // At earlier places the field keeps its width: a NUL at place 2 gives five blanks and "12".
    for (std::size_t at = 0; at < 8; ++at) {
        SCOPED_TRACE(at);
        std::string rss = "12345678";
        rss[at] = '\0';
        const std::string shown = rss.substr(0, std::min<std::size_t>(at, 7));
        EXPECT_EQ(sequence_line("0000000001", rss, 3),
                  "0000000001" + std::string(7 - shown.size(), ' ') + shown + "0000000003\n");
    }
}

// A line written over the one before it, as a run does stay after stay, is
// the line sequence_line() gives, whatever the line before it was: of the
// usual width, shorter (a number cut at a NUL) or longer.
TEST(SequenceLine, WrittenOverThePreviousLine) {
    using namespace std::string_view_literals;
    struct Line {
        std::string_view number;
        std::string_view rss;
        std::int32_t first_record;
    };
    // The order matters, since each row is written over the one before. The third line has 23
    // characters and the sixth 29, so the usual 28 are written after both a shorter and a longer
    // line.
    const Line lines[] = {
        {"0000000001", "0001234", 1},  {"0000000002", "0001235", 3},   {"00000\0" "0003"sv, "0001236", 4},
        {"0000000004", "12", 9},       {"0000000005", "123456789", 10}, {"00000000061", "0001237", 11},
        {"0000000007", "0001238", -2}, {"0000000008", "0001239", 2147483647},
    };
    // Starts with 38 characters, more than any line below needs, so leftovers at the end would
    // show in the first comparison.
    std::string line = "left from an earlier use of the string";
    for (const Line& l : lines) {
        SCOPED_TRACE(l.first_record);
        put_sequence_line(line, l.number, l.rss, l.first_record);
        EXPECT_EQ(line, sequence_line(l.number, l.rss, l.first_record));
    }
}

// The widths are 7, 2, 4, 3, 2, 4 and 3, which makes 25 characters and the newline.
TEST(DifferencesLine, SevenFieldsCutAndPadded) {
    EXPECT_EQ(differences_line("0001234", "05", "C02Z", "000", "05", "C03Z", "000"),
              "000123405C02Z00005C03Z000\n");
    EXPECT_EQ(differences_line("0001234", "ZZ", "ZZZZ", "ZZZ", "90", "Z00Z", "002"),
              "0001234ZZZZZZZZZ90Z00Z002\n");
    // Shorter texts are padded on the left, longer ones cut, as "%N.Ns" does.
    EXPECT_EQ(differences_line("12", "5", "C02", "0", "05", "C03ZX", "0001"), "     12 5 C02  005C03Z000\n");
}

// A NUL in any of the seven texts ends it there, as "%N.Ns" stops at it;
// the text is then padded on the left like a shorter one.
TEST(DifferencesLine, NulEndsEveryText) {
    // Each text fills its width exactly, so the six fields left untouched appear in the result as
    // they are.
    const std::array<std::string, 7> given{"0001234", "05", "C02Z", "000", "06", "C03Z", "012"};
    const std::array<std::size_t, 7> widths{7, 2, 4, 3, 2, 4, 3};
    for (std::size_t field = 0; field < given.size(); ++field) {
        SCOPED_TRACE(field);
        std::array<std::string, 7> texts = given;
        // Every text has at least two characters, so index 1 exists in each and one character
        // remains before the NUL.
        texts[field][1] = '\0';
        std::string want;
        // Only the damaged field is rebuilt: "C02Z" with its NUL becomes three blanks and "C", and
        // the fields after it must not move.
        for (std::size_t i = 0; i < texts.size(); ++i)
            want += i == field ? std::string(widths[i] - 1, ' ') + texts[i].substr(0, 1) : texts[i];
        want += '\n';
        EXPECT_EQ(differences_line(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6]), want);
    }
}

}  // namespace
}  // namespace korval
