// The five classification table files of one version: "ghsinfo.tab",
// "arbredec.tab", "actecara.tab", "ccamcara.tab", "diag10cr.tab". Every number
// in them is unsigned and big-endian (engine/table_format.h).
//
// Each file is read whole into memory that the table set owns when it is
// loaded, and validated there once (header, descriptors, section bounds,
// widths, integrity trailer); a look-up then only compares its row or node
// number with the validated counts. Rows handed out are spans into that
// memory, or an all-zero row when the number lies beyond its section. Nothing
// of a file stays open or mapped, so that a table set rewritten, truncated,
// replaced or deleted on disk cannot change or break the set in use: the
// tables are small (a guarded span stays under a million bytes).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"
#include "engine/packed_index.h"
#include "engine/table_format.h"
#include "common/fixed_field.h"

namespace vq9 {

class CodeLists;

// Results of a loader and of opening the table set; the values are the general
// codes that grp records.
enum class TableStatus : std::int32_t { ok = 0, corrupt = 8, missing = 9 };

// A table file's header facts and sections, checked against its bytes.
struct TableImage {
    std::span<const std::uint8_t> bytes;
    std::array<char, 2> version{};
    std::uint32_t header_sum = 0;
    std::vector<Section> sections;
};

// Reads the header and `section_count` descriptors of a table file image and
// checks that every section lies inside it (and, when `guarded`, that the
// sections follow each other and the integrity trailer passes). Returns
// corrupt for any fault.
TableStatus parse_table(std::span<const std::uint8_t> bytes, std::size_t section_count,
                        bool guarded, TableImage& out);

// The integrity check of the guarded span [first_offset, first_offset +
// span_length) against the header sum and the row and column sums stored
// after it. False on any difference, and when the span or trailer does not fit.
bool check_integrity(std::span<const std::uint8_t> file, std::uint32_t first_offset,
                     std::uint64_t span_length, std::uint32_t header_sum);

// What a diagnosis look-up gives: its property row for the sex, its check
// row, and its exclusion link.
struct DiagLookup {
    std::span<const std::uint8_t> row;
    std::span<const std::uint8_t> check;
    std::uint16_t exclusion_bit = 0;
    std::uint16_t exclusion_list = 0;  // 0: no list
};

// What an act look-up gives: its property row and its validity days.
struct ActLookup {
    std::span<const std::uint8_t> row;
    std::int32_t first_day = 0;
    std::int32_t last_day = 0;
};

struct GhsAnswer {
    std::array<char, 5> ghs{'9', '9', '9', '9', '\0'};
    std::int32_t high = 999;
    std::int32_t low = 0;
};

using common::row_byte;

// The bytes of table files read once and shared, read-only, by the table sets
// of several engines (engines grouping at once on several threads, each with
// its own TableSet). A file is read again only when the file of its path on
// disk is no longer the one read (device, inode, size, modification time);
// the bytes handed out before stay valid for whoever holds them, and go when
// the last table set lets them go. Safe to use from several threads at once.
class TableFileCache {
public:
    // The bytes of the file at `path` as it is on disk now; null when it
    // cannot be read (see common::FileInMemory::open).
    std::shared_ptr<const common::FileInMemory> read(const std::string& path);

private:
    std::mutex mutex_;
    std::map<std::string, std::weak_ptr<const common::FileInMemory>, std::less<>> files_;
};

// The loaded table files of one directory.
class TableSet {
public:
    // Files are read through `cache` from then on, instead of by this set
    // alone; null reads them alone again. Set before the first open().
    void share_files(std::shared_ptr<TableFileCache> cache) { cache_ = std::move(cache); }

    // Opens, in the fixed order, each table of `dir` that is not open yet and
    // compares the versions of actecara, ccamcara and diag10cr with the tree
    // table's. Returns ok, or the status of the first failure, after closing
    // the tables. When `dir` differs from the directory of the open tables,
    // all of them, ccamcara.tab included, are closed first.
    TableStatus open(std::string_view dir) {
        // Nothing loaded or closed since every table of this directory was
        // found loaded and of one version: the usual call of a run, answered
        // here in the caller rather than through a call.
        if (checked_ && dir == dir_) return TableStatus::ok;
        return open_again(dir);
    }
    // Closes ghsinfo, arbredec, actecara and diag10cr; ccamcara stays loaded.
    void close_tables();
    // Closes all five (another directory, or the library is unloaded).
    void close_all();
    // Compares each loaded file with the file of its name on disk (device,
    // inode, size, modification time). When one differs, the whole set is
    // closed, ccamcara.tab included, so that the next open() loads the set
    // on disk; when a file is gone, or every file is the same, the set stays
    // in use. A generator run calls this at its start, since the tables stay
    // loaded from one run to the next. True when the set was closed.
    bool close_if_changed_on_disk();

    bool is_open() const;
    // The reference version (of arbredec.tab), two characters.
    std::string_view version() const;

    // Row widths of the open set.
    std::size_t act_row_width() const;
    std::size_t diag_row_width() const;   // h, half of the pair width
    std::size_t check_row_width() const;  // w3
    std::size_t exclusion_width() const;  // w4

    DiagLookup lookup_diagnosis(std::string_view code, char sex) const;
    ActLookup lookup_ccam_act(std::string_view code) const;
    // The same for each code of `codes`, `width` characters each, into the
    // element of `out` of its rank: a stay's whole array in one call.
    void lookup_diagnoses(std::string_view codes, std::size_t width, char sex, std::span<DiagLookup> out) const;
    void lookup_ccam_acts(std::string_view codes, std::size_t width, std::span<ActLookup> out) const;
    // nullopt when the code is not found (its row is then all zero and the
    // act is never valid: validity 0 and 0).
    std::optional<ActLookup> lookup_cdam_act(std::string_view code) const;
    std::size_t tree_node_count() const { return tree_nodes_.size(); }
    // Every node of the tree section, decoded (empty when it is not open).
    std::span<const TreeNode> tree_nodes() const { return tree_nodes_; }
    // The GHM text (ghm_text) of the first_child number of each node, made
    // when the tree is decoded: the walk writes that of its leaf.
    std::span<const std::array<char, 4>> tree_ghm_texts() const { return tree_ghm_texts_; }
    // nullopt for a node beyond the tree section. Defined here: the walk reads
    // a node at every step, and inlined the node stays in registers.
    std::optional<TreeNode> read_tree_node(std::uint32_t n) const {
        if (n >= tree_nodes_.size()) return std::nullopt;
        return tree_nodes_[n];
    }
    // The bitmap of list `list`; all zero beyond the section.
    std::span<const std::uint8_t> read_exclusion_row(std::uint32_t list) const;
    // The GHS of a GHM; a section width of 0 records the general code 3.
    GhsAnswer find_ghs_record(int cmd_number, std::uint16_t ghm_number, CodeLists& codes) const;

private:
    struct OpenTable {
        // Immutable once read; shared with other sets through a cache.
        std::shared_ptr<const common::FileInMemory> file;
        TableImage image;  // spans into the file's bytes
        bool loaded = false;
    };
    // The GHS answer of one (major category, GHM number) key: that of the
    // first record of the file with the key.
    struct GhsKey {
        std::uint32_t key = 0;     // major category << 16 | GHM number
        std::uint32_t record = 0;  // the first record of the file with that key
        GhsAnswer answer;
    };

    // open() for a directory not checked yet, or whose set changed since.
    TableStatus open_again(std::string_view dir);
    // Loads each table that is not loaded yet and compares the versions.
    TableStatus load_missing_tables();
    // Reads dir_ + name and validates it; on any fault the table stays closed.
    TableStatus load(OpenTable& t, const TableFileShape& shape);
    // Whether a table that this call read has changed on disk since.
    bool read_tables_changed() const;
    void close_table(OpenTable& t);  // clears checked_
    // Builds ghs_index_ from the open ghsinfo.tab.
    void index_ghs_records();
    // Decodes the nodes of the open arbredec.tab into tree_nodes_.
    void decode_tree_nodes();

    // The records of an index-plus-records section (diag10cr.tab,
    // ccamcara.tab) decoded at load, with the records each index value names:
    // a look-up reads neither the index nor a record's bytes again.
    template <class Record>
    struct RecordIndex {
        struct Range {
            std::uint16_t first = 0;
            std::uint16_t end = 0;  // first >= end: no record
        };
        std::vector<Range> ranges;     // one per index value
        std::vector<Record> records;  // in file order
        void clear() {
            ranges = {};
            records = {};
        }
    };
    RecordIndex<DiagRecord> diag_index_;
    RecordIndex<CcamRecord> ccam_index_;
    // Build them from the open files, with the packed indexes below.
    void index_diag_records();
    void index_ccam_records();
    // Every code a record can be found by, in the one spelling that needs no
    // case or blank handling (upper-case letters, digits written out, every
    // suffix character counted), as its characters packed into one integer,
    // with the record that the search of the index range finds for it: a
    // stay's codes, written that way, are found by one probe. A code written
    // otherwise, or not in the file, is searched for as before.
    PackedIndex diag_codes_;  // six characters
    // What each record of diag10cr.tab gives (its pair of diagnosis rows,
    // its check row, its exclusion link) and what a code not found gets,
    // located when the file is loaded, with the row widths: a look-up only
    // picks the row of the sex.
    struct DiagRows {
        const std::uint8_t* pair = nullptr;
        const std::uint8_t* check = nullptr;
        std::uint16_t exclusion_bit = 0;
        std::uint16_t exclusion_list = 0;
    };
    std::vector<DiagRows> diag_rows_;  // one per record of diag_index_
    DiagRows diag_rows_not_found_;
    std::size_t diag_row_half_ = 0;
    std::size_t check_width_ = 0;
    PackedIndex ccam_codes_;  // eight characters
    // The look-ups themselves, inlined into the calls for one code and for
    // a stay's array.
    [[gnu::always_inline]] inline DiagLookup diagnosis_of(std::string_view code, char sex) const;
    // The record a code finds (null, or -1, for none): by its packed
    // spelling, else by the search of its index range.
    [[gnu::always_inline]] inline std::int64_t diag_record_of(std::string_view code) const;  // -1: none
    [[gnu::always_inline]] inline const CcamRecord* ccam_record_of(std::string_view code) const;
    [[gnu::always_inline]] inline ActLookup ccam_act_of(std::string_view code) const;

    std::shared_ptr<TableFileCache> cache_;  // null: files read by this set alone
    std::string dir_;
    OpenTable ghs_, tree_, cdam_, ccam_, diag_;
    // The files read by the current open(), each with the file it was.
    struct ReadFile {
        std::string_view name;
        common::FileIdentity identity;
    };
    std::array<ReadFile, kTableFiles.size()> read_now_{};
    std::size_t read_count_ = 0;
    // The keys of ghsinfo.tab, each once with the answer of its first record
    // in file order (sorted by key)...
    std::vector<GhsKey> ghs_index_;
    // ... and each with its entry of ghs_index_ in a flat table: a GHS
    // look-up is one probe instead of a scan of the file.
    PackedIndex ghs_keys_;
    // The nodes of the open arbredec.tab, decoded when it is loaded (empty
    // when it is not): the walk reads one at every step.
    std::vector<TreeNode> tree_nodes_;
    std::vector<std::array<char, 4>> tree_ghm_texts_;  // one per node
    // True once open() has found every table of dir_ loaded and of one
    // version; any table loaded or closed since clears it. A call on the same
    // directory then has nothing to load or compare.
    bool checked_ = false;
};

}  // namespace vq9
