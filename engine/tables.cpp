// The classification table files: validation at load, then look-ups that
// only compare their row or node numbers with the validated section sizes.
#include "engine/tables.h"

#include <algorithm>
#include <utility>

#include "common/fixed_field.h"
#include "engine/codes.h"

namespace vq9 {
namespace {

// What a row beyond its section reads as. Widths are one byte, so 256 bytes
// cover every row.
constexpr std::array<std::uint8_t, 256> kZeroRow{};

std::span<const std::uint8_t> zero_row(std::size_t width) {
    return {kZeroRow.data(), std::min(width, kZeroRow.size())};
}

// True when [offset, offset + length) lies inside `size` bytes. No sum is
// formed, so a huge offset or length read from a file cannot wrap around.
constexpr bool fits(std::size_t size, std::uint64_t offset, std::uint64_t length) {
    return offset <= size && length <= size - offset;
}

// One breakpoint for every corruption found at load.
TableStatus corrupt() { return TableStatus::corrupt; }

// Row `r` of `width` bytes of section `s`; the all-zero row when the row does
// not lie wholly inside the section. The section itself was checked to lie
// inside the file at load. Inlined: every code looked up reads a row or two.
[[gnu::always_inline]] inline std::span<const std::uint8_t> section_row(const TableImage& image, const Section& s,
                                                                        std::uint64_t r, std::size_t width) {
    if (width == 0) return {};
    // r < ⌊length / width⌋, without a division: r is below 2³², the width
    // below 256, so the product cannot wrap.
    if ((r + 1) * width > s.length) return zero_row(width);
    return image.bytes.subspan(s.offset + r * width, width);
}

// The records [first, end) that index entry `v` of an index-plus-records
// section gives; empty when the entries are reversed or point past the last
// whole record of the section. The section holds the whole index (checked at
// load).
struct RecordRange {
    std::size_t first = 0;
    std::size_t end = 0;
    bool empty() const { return first >= end; }
};
RecordRange record_range(const TableImage& image, const Section& s, std::size_t index_size,
                         std::size_t record_size, std::size_t v) {
    const std::size_t index_at = s.offset;
    const std::size_t end = read_be16(image.bytes, index_at + 2 * v);
    const std::size_t first = v == 0 ? 0 : read_be16(image.bytes, index_at + 2 * (v - 1));
    const std::size_t records = (s.length - index_size) / record_size;
    if (first >= end || end > records) return {};
    return {first, end};
}

// File-specific checks after the common ones: the widths that rows are read
// with, and the index sizes.
TableStatus check_layout(std::string_view name, const TableImage& image) {
    const auto& s = image.sections;
    if (name == kTreeFile) {
        if (s[0].width == 0) return corrupt();  // tree nodes of width 0
    } else if (name == kCdamFile) {
        if (s[1].width == 0) return corrupt();  // act rows of width 0
    } else if (name == kCcamFile) {
        if (s[0].length < kCcamIndexSize) return corrupt();  // index cut short
    } else if (name == kDiagFile) {
        if (s[0].length < kDiagIndexSize) return corrupt();  // index cut short
        if (s[1].width < 2) return corrupt();                // diagnosis rows of width 0
        if (s[2].width == 0) return corrupt();               // check rows of width 0
        if (s[3].width == 0) return corrupt();               // exclusion bitmaps of width 0
    }
    // ghsinfo.tab: a section width of 0 loads; find_ghs_record answers for it.
    return TableStatus::ok;
}

// The two version characters compared one by one: the check runs on every
// call, and a library compare costs more than the characters.
bool same_version(const TableImage& a, const TableImage& b) {
    return a.version[0] == b.version[0] && a.version[1] == b.version[1];
}

}  // namespace

TableStatus parse_table(std::span<const std::uint8_t> bytes, std::size_t section_count,
                        bool guarded, TableImage& out) {
    out = TableImage{};
    const std::size_t size = bytes.size();
    if (section_count > (size / kDescriptorSize)) return corrupt();  // descriptors cut off
    if (size < sections_start(section_count)) return corrupt();  // header cut off

    TableImage image;
    image.bytes = bytes;
    image.version = {static_cast<char>(bytes[kHeaderVersionAt]), static_cast<char>(bytes[kHeaderVersionAt + 1])};
    image.header_sum = read_be32(bytes, kHeaderSumAt);
    std::uint64_t span_length = 0;
    for (std::size_t k = 0; k < section_count; ++k) {
        const Section s = read_descriptor(bytes, k);
        if (!fits(size, s.offset, s.length)) return corrupt();  // section ends past the file
        if (guarded && k > 0) {
            const Section& before = image.sections.back();
            if (s.offset != std::uint64_t{before.offset} + before.length)
                return corrupt();  // gap or overlap between guarded sections
        }
        span_length += s.length;
        image.sections.push_back(s);
    }
    if (guarded && section_count > 0 &&
        !check_integrity(bytes, image.sections.front().offset, span_length, image.header_sum))
        return corrupt();  // integrity sums differ, or the trailer is missing
    out = std::move(image);
    return TableStatus::ok;
}

bool check_integrity(std::span<const std::uint8_t> file, std::uint32_t first_offset,
                     std::uint64_t span_length, std::uint32_t header_sum) {
    if (span_length >= kMaxGuardedSpan) return false;  // longer spans are not supported
    if (!fits(file.size(), first_offset, span_length)) return false;
    const std::uint64_t n = trailer_sum_count(span_length);
    const std::uint64_t trailer_at = first_offset + span_length;
    if (!fits(file.size(), trailer_at, trailer_size(span_length))) return false;  // trailer cut off

    // Chunk i is the bytes [i × n, (i + 1) × n) of the span, the last one cut
    // at its end. As L < n², there are at most n chunks.
    std::array<std::uint32_t, kMaxTrailerSums> rows{};
    std::array<std::uint32_t, kMaxTrailerSums> columns{};
    add_integrity_sums(file.subspan(first_offset, span_length), std::span(rows).first(n),
                       std::span(columns).first(n));
    std::uint32_t row_total = 0;
    std::uint32_t column_total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        row_total += rows[i];
        column_total += columns[i];
    }
    if (row_total != header_sum || row_total != column_total) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (read_be32(file, trailer_at + 4 * i) != rows[i]) return false;
        if (read_be32(file, trailer_at + 4 * (n + i)) != columns[i]) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Opening and closing.

namespace {

// How often a set whose files change while they are read one after the
// other is read again before the load gives up: an update of the set on disk
// takes moments, not minutes.
constexpr int kReadAttempts = 3;

}  // namespace

std::shared_ptr<const common::FileInMemory> TableFileCache::read(const std::string& path) {
    const std::lock_guard lock(mutex_);
    // Files no set holds any more are forgotten on the way.
    std::erase_if(files_, [](const auto& entry) { return entry.second.expired(); });
    const auto kept = files_.find(path);
    if (kept != files_.end()) {
        std::shared_ptr<const common::FileInMemory> file = kept->second.lock();
        if (file != nullptr && common::identity_on_disk(path) == file->identity()) return file;
    }
    auto file = std::make_shared<common::FileInMemory>();
    if (!file->open(path)) return nullptr;
    files_.insert_or_assign(path, file);
    return file;
}

void TableSet::close_table(OpenTable& t) {
    checked_ = false;
    // What was worked out from the file goes with it.
    if (&t == &tree_) {
        tree_nodes_.clear();
        tree_ghm_texts_.clear();
    }
    if (&t == &ghs_) {
        ghs_index_.clear();
        ghs_keys_.clear();
    }
    if (&t == &diag_) {
        diag_index_.clear();
        diag_codes_.clear();
        diag_rows_ = {};
        diag_rows_not_found_ = {};
        diag_row_half_ = 0;
        check_width_ = 0;
    }
    if (&t == &ccam_) {
        ccam_index_.clear();
        ccam_codes_.clear();
    }
    t.image = TableImage{};  // its spans point into the bytes released next
    t.file.reset();
    t.loaded = false;
}

namespace {

// The file at `path` read by the set alone; null when it cannot be read.
std::shared_ptr<const common::FileInMemory> read_alone(const std::string& path) {
    auto file = std::make_shared<common::FileInMemory>();
    if (!file->open(path)) return nullptr;
    return file;
}

}  // namespace

TableStatus TableSet::load(OpenTable& t, const TableFileShape& shape) {
    const bool guarded = shape.guarded;
    close_table(t);  // clears checked_
    std::string path = dir_;
    path += shape.name;
    // A file that never held still while it was read is as unusable as one
    // that is not there.
    t.file = cache_ != nullptr ? cache_->read(path) : read_alone(path);
    if (t.file == nullptr) return TableStatus::missing;
    if (read_count_ < read_now_.size()) read_now_[read_count_++] = ReadFile{shape.name, t.file->identity()};
    TableStatus s = parse_table(t.file->bytes(), shape.sections, guarded, t.image);
    if (s == TableStatus::ok) s = check_layout(shape.name, t.image);
    if (s != TableStatus::ok) {
        close_table(t);
        // ccamcara.tab has no integrity check: whatever is wrong with it, it
        // is reported as a table that cannot be used.
        return guarded ? s : TableStatus::missing;
    }
    t.loaded = true;
    return TableStatus::ok;
}

bool TableSet::read_tables_changed() const {
    std::string path;
    for (std::size_t k = 0; k < read_count_; ++k) {
        path.assign(dir_).append(read_now_[k].name);
        if (common::identity_on_disk(path) != read_now_[k].identity) return true;
    }
    return false;
}

TableStatus TableSet::open_again(std::string_view dir) {
    // Tables of another directory are never mixed with these, ccamcara.tab
    // included.
    if (dir != dir_) {
        close_all();
        dir_ = dir;
    }
    read_count_ = 0;
    TableStatus status = load_missing_tables();
    // The files are read one after the other. When one of those read now has
    // changed on disk by the time the last is read, the set on disk was being
    // replaced meanwhile and the files read may come from two sets: they are
    // read again. Every file read now is unchanged from its read until the
    // check, so the files of a set that passes were all on disk together.
    for (int attempt = 1; read_count_ > 0 && read_tables_changed(); ++attempt) {
        const bool ccam_read_now = std::any_of(read_now_.begin(), read_now_.begin() + read_count_,
                                               [](const ReadFile& f) { return f.name == kCcamFile; });
        close_tables();
        if (ccam_read_now) close_table(ccam_);
        if (attempt == kReadAttempts) return TableStatus::missing;
        read_count_ = 0;
        status = load_missing_tables();
    }
    checked_ = status == TableStatus::ok;
    return status;
}

TableStatus TableSet::load_missing_tables() {
    const auto fail = [this](TableStatus s) {
        close_tables();
        return s;
    };
    // What is worked out from a file when it is loaded; should storage run
    // out meanwhile, the file is closed again rather than kept with a
    // half-built index, which would answer wrongly for as long as it stays
    // loaded. The next call loads it again.
    const auto work_out = [this](OpenTable& t, void (TableSet::*build)()) {
        try {
            (this->*build)();
        } catch (...) {
            close_table(t);
            throw;
        }
    };
    if (!ghs_.loaded) {
        if (const TableStatus s = load(ghs_, kGhsShape); s != TableStatus::ok) return fail(s);
        work_out(ghs_, &TableSet::index_ghs_records);
    }
    if (!tree_.loaded) {
        if (const TableStatus s = load(tree_, kTreeShape); s != TableStatus::ok) return fail(s);
        work_out(tree_, &TableSet::decode_tree_nodes);
    }
    if (!cdam_.loaded) {
        if (const TableStatus s = load(cdam_, kCdamShape); s != TableStatus::ok) return fail(s);
    }
    if (!same_version(cdam_.image, tree_.image)) return fail(TableStatus::missing);
    // ccamcara.tab outlives close_tables, so the tree table may have been
    // reloaded since it was: its version is compared on every call. A file
    // kept from an earlier call that disagrees is read again first (the set
    // may have been replaced since); one that still disagrees is closed too,
    // so that every call reports the mismatch until the file is right.
    if (ccam_.loaded && !same_version(ccam_.image, tree_.image)) close_table(ccam_);
    if (!ccam_.loaded) {
        if (const TableStatus s = load(ccam_, kCcamShape); s != TableStatus::ok) return fail(s);
        work_out(ccam_, &TableSet::index_ccam_records);
    }
    if (!same_version(ccam_.image, tree_.image)) {
        close_all();
        return TableStatus::missing;
    }
    if (!diag_.loaded) {
        if (const TableStatus s = load(diag_, kDiagShape); s != TableStatus::ok) return fail(s);
        work_out(diag_, &TableSet::index_diag_records);
    }
    if (!same_version(diag_.image, tree_.image)) return fail(TableStatus::missing);
    return TableStatus::ok;
}

bool TableSet::close_if_changed_on_disk() {
    bool changed = false;
    std::string path;
    for (const auto& [table, shape] : {std::pair{&ghs_, kGhsShape}, std::pair{&tree_, kTreeShape},
                                       std::pair{&cdam_, kCdamShape}, std::pair{&ccam_, kCcamShape},
                                       std::pair{&diag_, kDiagShape}}) {
        if (!table->loaded) continue;
        path.assign(dir_).append(shape.name);
        const std::optional<common::FileIdentity> now = common::identity_on_disk(path);
        // A file that is gone keeps the set in use: loading it again would
        // only fail, and what is loaded is whole.
        if (!now) return false;
        if (*now != table->file->identity()) changed = true;
    }
    if (changed) close_all();
    return changed;
}

void TableSet::close_tables() {
    close_table(ghs_);
    close_table(tree_);
    close_table(cdam_);
    close_table(diag_);
}

void TableSet::close_all() {
    close_tables();
    close_table(ccam_);
}

bool TableSet::is_open() const {
    return ghs_.loaded && tree_.loaded && cdam_.loaded && ccam_.loaded && diag_.loaded;
}

std::string_view TableSet::version() const {
    if (!tree_.loaded) return "  ";
    return {tree_.image.version.data(), tree_.image.version.size()};
}

std::size_t TableSet::act_row_width() const {
    return cdam_.loaded ? cdam_.image.sections[1].width : 0;
}
std::size_t TableSet::diag_row_width() const {
    return diag_.loaded ? diag_.image.sections[1].width / 2u : 0;
}
std::size_t TableSet::check_row_width() const {
    return diag_.loaded ? diag_.image.sections[2].width : 0;
}
std::size_t TableSet::exclusion_width() const {
    return diag_.loaded ? diag_.image.sections[3].width : 0;
}

// ---------------------------------------------------------------------------
// Look-ups.

namespace {

// The index and records of an index-plus-records section, decoded: for each
// index value the range record_range gives (empty where it gives none), and
// every whole record of the section.
template <class Index, class Decode>
void build_record_index(Index& out, const TableImage& image, std::size_t index_entries, std::size_t index_size,
                        Decode decode) {
    const Section& s = image.sections[0];
    const std::size_t records = (s.length - index_size) / kIndexedRecordSize;
    out.records.clear();
    out.records.reserve(records);
    for (std::size_t k = 0; k < records; ++k)
        out.records.push_back(
            decode(image.bytes.subspan(s.offset + index_size + kIndexedRecordSize * k, kIndexedRecordSize)));
    out.ranges.assign(index_entries, {});
    for (std::size_t v = 0; v < index_entries; ++v) {
        const RecordRange range = record_range(image, s, index_size, kIndexedRecordSize, v);
        if (range.empty()) continue;
        // Index entries are 16-bit numbers, so the range fits.
        out.ranges[v] = {static_cast<std::uint16_t>(range.first), static_cast<std::uint16_t>(range.end)};
    }
}

// The diagnosis code of index value `v` and suffix key `key` written with an
// upper-case letter, two digits and three suffix characters, each of them
// counted by the key; false when no six characters have that key.
bool diag_spelling(std::size_t v, std::uint16_t key, char out[kDiagSpelling]) {
    const unsigned first = key / 132u, rest = key % 132u;
    if (v >= kDiagIndexEntries || first >= kSuffixCharacters.size()) return false;
    out[0] = static_cast<char>('A' + v / 100);
    out[1] = static_cast<char>('0' + v % 100 / 10);
    out[2] = static_cast<char>('0' + v % 10);
    out[3] = kSuffixCharacters[first];
    out[4] = kSuffixCharacters[rest / 11u];
    out[5] = kSuffixCharacters[rest % 11u];  // below 11: never the "+" a last place does not count
    const std::string_view text(out, kDiagSpelling);
    // Read back as a look-up reads a code, so that only a spelling that finds
    // the record by the search is indexed.
    return diagnosis_index_value(text) == static_cast<int>(v) && diagnosis_suffix_key(text) == key;
}

// The CCAM code of index value `v` and record `r` written with upper-case
// letters and four digits; false when the record's number has more.
bool ccam_spelling(std::size_t v, const CcamRecord& r, char out[kCcamSpelling]) {
    if (v >= kCcamIndexEntries || r.number > 9999) return false;
    out[0] = static_cast<char>('A' + v / 676);
    out[1] = static_cast<char>('A' + v / 26 % 26);
    out[2] = static_cast<char>('A' + v % 26);
    out[3] = static_cast<char>(static_cast<unsigned char>('A' + r.fourth));
    for (std::size_t i = 0, n = r.number; i < 4; ++i, n /= 10) out[7 - i] = static_cast<char>('0' + n % 10);
    const std::string_view text(out, kCcamSpelling);
    return ccam_index_value(text) == static_cast<int>(v) && ccam_key_fourth(text) == r.fourth &&
           ccam_key_number(text) == r.number;
}

// Indexes, for every index value, the spelling of each of its records that
// `spell` gives, in file order: a spelling met twice keeps its first record,
// the one that the search of the range finds.
template <std::size_t N, class Index, class Spell>
void index_spellings(PackedIndex& out, const Index& index, Spell spell) {
    out.reset(index.records.size());
    for (std::size_t v = 0; v < index.ranges.size(); ++v) {
        for (std::size_t k = index.ranges[v].first; k < index.ranges[v].end; ++k) {
            char text[N];
            if (spell(v, index.records[k], text)) out.insert(pack_characters<N>(text), static_cast<std::uint32_t>(k));
        }
    }
}

}  // namespace

void TableSet::index_diag_records() {
    build_record_index(diag_index_, diag_.image, kDiagIndexEntries, kDiagIndexSize,
                       [](std::span<const std::uint8_t> r) { return read_diag_record(r); });
    index_spellings<kDiagSpelling>(diag_codes_, diag_index_, [](std::size_t v, const DiagRecord& r, char* text) {
        return diag_spelling(v, r.key, text);
    });
    // Pair p holds the row of every sex but "2", then the row of sex "2"; a
    // row number beyond its section reads the all-zero row.
    const TableImage& image = diag_.image;
    const Section& pairs = image.sections[1];
    const Section& checks = image.sections[2];
    diag_row_half_ = pairs.width / 2u;
    check_width_ = checks.width;
    const auto rows_of = [&](std::uint16_t pair, std::uint8_t check, std::uint16_t bit, std::uint16_t list) {
        return DiagRows{section_row(image, pairs, pair, 2 * diag_row_half_).data(),
                        section_row(image, checks, check, check_width_).data(), bit, list};
    };
    diag_rows_.clear();
    diag_rows_.reserve(diag_index_.records.size());
    for (const DiagRecord& r : diag_index_.records)
        diag_rows_.push_back(rows_of(r.pair, r.check, r.exclusion_bit, r.exclusion_list));
    diag_rows_not_found_ = rows_of(0, 0, 0, 0);
}

void TableSet::index_ccam_records() {
    build_record_index(ccam_index_, ccam_.image, kCcamIndexEntries, kCcamIndexSize,
                       [](std::span<const std::uint8_t> r) { return read_ccam_record(r); });
    index_spellings<kCcamSpelling>(ccam_codes_, ccam_index_, ccam_spelling);
}

std::int64_t TableSet::diag_record_of(std::string_view code) const {
    // A blank first character finds nothing (a blank DR, as for most stays).
    if (common::char_at(code, 0) == ' ') return -1;
    if (code.size() == kDiagSpelling) {
        if (const std::optional<std::uint32_t> k = diag_codes_.find(pack_characters<kDiagSpelling>(code.data())))
            return *k;
    }
    const int v = diagnosis_index_value(code);
    if (v < 0 || static_cast<std::size_t>(v) >= diag_index_.ranges.size()) return -1;
    const auto range = diag_index_.ranges[static_cast<std::size_t>(v)];
    const std::uint16_t key = diagnosis_suffix_key(code);
    for (std::size_t k = range.first; k < range.end; ++k)
        if (diag_index_.records[k].key == key) return static_cast<std::int64_t>(k);
    return -1;
}

const CcamRecord* TableSet::ccam_record_of(std::string_view code) const {
    if (code.size() == kCcamSpelling) {
        if (const std::optional<std::uint32_t> k = ccam_codes_.find(pack_characters<kCcamSpelling>(code.data())))
            return &ccam_index_.records[*k];
    }
    const int v = ccam_index_value(code);
    if (v < 0 || static_cast<std::size_t>(v) >= ccam_index_.ranges.size()) return nullptr;
    const auto range = ccam_index_.ranges[static_cast<std::size_t>(v)];
    const std::uint8_t fourth = ccam_key_fourth(code);
    const std::uint16_t number = ccam_key_number(code);
    for (std::size_t k = range.first; k < range.end; ++k) {
        const CcamRecord& r = ccam_index_.records[k];
        if (r.fourth == fourth && r.number == number) return &r;
    }
    return nullptr;
}

DiagLookup TableSet::lookup_diagnosis(std::string_view code, char sex) const { return diagnosis_of(code, sex); }

ActLookup TableSet::lookup_ccam_act(std::string_view code) const { return ccam_act_of(code); }

namespace {

// Code `i` of `width` characters of `codes`: read in place while the text
// holds it whole, else cut as substr cuts it.
[[gnu::always_inline]] inline std::string_view code_at(std::string_view codes, std::size_t i, std::size_t width) {
    const std::size_t at = i * width;
    if (at <= codes.size() && width <= codes.size() - at) return {codes.data() + at, width};
    return codes.substr(at, width);
}

}  // namespace

void TableSet::lookup_diagnoses(std::string_view codes, std::size_t width, char sex,
                                std::span<DiagLookup> out) const {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = diagnosis_of(code_at(codes, i, width), sex);
}

void TableSet::lookup_ccam_acts(std::string_view codes, std::size_t width, std::span<ActLookup> out) const {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = ccam_act_of(code_at(codes, i, width));
}

DiagLookup TableSet::diagnosis_of(std::string_view code, char sex) const {
    DiagLookup out;
    if (!diag_.loaded) return out;
    const std::int64_t k = diag_record_of(code);
    const DiagRows& rows = k >= 0 ? diag_rows_[static_cast<std::size_t>(k)] : diag_rows_not_found_;
    out.row = {rows.pair + (sex == '2' ? diag_row_half_ : 0), diag_row_half_};
    out.check = {rows.check, check_width_};
    out.exclusion_bit = rows.exclusion_bit;
    out.exclusion_list = rows.exclusion_list;
    return out;
}

ActLookup TableSet::ccam_act_of(std::string_view code) const {
    ActLookup out;
    if (!ccam_.loaded) return out;
    const TableImage& image = ccam_.image;

    std::uint16_t row = 0;
    if (const CcamRecord* found = ccam_record_of(code)) {
        row = found->row;
        out.first_day = found->first_day;
        out.last_day = found->last_day;
    }
    // The rows have the act row width of actecara.tab; the width byte of this
    // section's own descriptor is not used.
    out.row = section_row(image, image.sections[1], row, act_row_width());
    return out;
}

std::optional<ActLookup> TableSet::lookup_cdam_act(std::string_view code) const {
    if (!cdam_.loaded) return std::nullopt;
    const TableImage& image = cdam_.image;
    const Section& slots = image.sections[0];
    const Section& rows = image.sections[1];

    const char letter = common::char_at(code, 0);
    if (letter == ' ') return std::nullopt;
    // Slot (letter − "A") × 1000 + digits; slot 0 and slots at or past the
    // row section are never read.
    const std::int64_t s = cdam_slot_number(code);
    const std::int64_t at = s * slots.width;
    if (at <= 0 || slots.offset + at >= std::int64_t{rows.offset}) return std::nullopt;
    const auto slot_at = static_cast<std::size_t>(slots.offset + at);
    if (!fits(image.bytes.size(), slot_at, 2)) return std::nullopt;

    ActLookup out;
    out.row = section_row(image, rows, read_be16(image.bytes, slot_at + kCdamSlotRowAt), rows.width);
    out.first_day = 0;
    out.last_day = kAlwaysValidLastDay;
    return out;
}

std::span<const std::uint8_t> TableSet::read_exclusion_row(std::uint32_t list) const {
    if (!diag_.loaded) return {};
    const Section& s = diag_.image.sections[3];
    return section_row(diag_.image, s, list, s.width);
}

namespace {

// The key of a GHS record or look-up: major category, then GHM number.
constexpr std::uint32_t ghs_key(std::uint32_t cmd, std::uint16_t ghm) { return cmd << 16 | ghm; }
// The same in the flat table, where 0 marks a free slot.
constexpr std::uint64_t packed_ghs_key(std::uint32_t key) { return std::uint64_t{1} << 32 | key; }

// The GHS number as its four digits (it is at most 9999).
void write_ghs_digits(std::array<char, 5>& out, unsigned number) {
    for (int k = 3; k >= 0; --k, number /= 10u)
        out[static_cast<std::size_t>(k)] = static_cast<char>('0' + number % 10u);
    out[4] = '\0';
}

}  // namespace

void TableSet::decode_tree_nodes() {
    const Section& s = tree_.image.sections[0];
    const std::size_t count = s.length / s.width;  // width checked not 0 at load
    tree_nodes_.clear();
    tree_nodes_.reserve(count);
    for (std::size_t n = 0; n < count; ++n)
        tree_nodes_.push_back(read_tree_node_bytes(
            tree_.image.bytes.subspan(s.offset + n * s.width, std::min<std::size_t>(s.width, kTreeNodeArea))));
    tree_ghm_texts_.clear();
    tree_ghm_texts_.reserve(count);
    for (const TreeNode& node : tree_nodes_) {
        std::array<char, 4> text;
        ghm_text(node.first_child, text.data());
        tree_ghm_texts_.push_back(text);
    }
}

void TableSet::index_ghs_records() {
    ghs_index_.clear();
    const Section& s = ghs_.image.sections[0];
    if (s.width == 0) return;  // find_ghs_record answers for it without the index
    // The descriptor width gives the number of records, but the records are
    // read one after the other as 15 bytes each; a record that would end past
    // the section ends the list.
    const std::size_t count = s.length / s.width;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kGhsRecordSize * i;
        if (at + kGhsRecordSize > s.length) break;
        const GhsRecord record = read_ghs_record(ghs_.image.bytes.subspan(s.offset + at, kGhsRecordSize));
        GhsAnswer answer;
        // A GHS number needs four digits; a larger one has no text and counts
        // as no GHS.
        if (record.ghs <= kMaxGhsNumber) {
            write_ghs_digits(answer.ghs, record.ghs);
            answer.high = record.high;
            answer.low = record.low;
        }
        ghs_index_.push_back(GhsKey{ghs_key(record.cmd, record.ghm_number), static_cast<std::uint32_t>(i), answer});
    }
    // Sorted by key, then by record, so that the first entry of a key is its
    // first record in file order; the later records of a key are never read.
    std::sort(ghs_index_.begin(), ghs_index_.end(), [](const GhsKey& a, const GhsKey& b) {
        return a.key != b.key ? a.key < b.key : a.record < b.record;
    });
    ghs_index_.erase(std::unique(ghs_index_.begin(), ghs_index_.end(),
                                 [](const GhsKey& a, const GhsKey& b) { return a.key == b.key; }),
                     ghs_index_.end());
    ghs_keys_.reset(ghs_index_.size());
    for (std::size_t i = 0; i < ghs_index_.size(); ++i)
        ghs_keys_.insert(packed_ghs_key(ghs_index_[i].key), static_cast<std::uint32_t>(i));
}

GhsAnswer TableSet::find_ghs_record(int cmd_number, std::uint16_t ghm_number,
                                    CodeLists& codes) const {
    GhsAnswer answer;
    if (!ghs_.loaded) return answer;
    const Section& s = ghs_.image.sections[0];
    if (s.width == 0) {
        codes.record_general(kCodeNoStorage);
        return answer;
    }
    // A record's major category is one byte: no other number can match.
    if (cmd_number < 0 || cmd_number > 255) return answer;
    const std::uint32_t key = ghs_key(static_cast<std::uint32_t>(cmd_number), ghm_number);
    const std::optional<std::uint32_t> found = ghs_keys_.find(packed_ghs_key(key));
    if (!found) return answer;
    return ghs_index_[*found].answer;
}

}  // namespace vq9
