// The stay as the classification sees it: the converted RUMs, the stay's
// diagnosis and act arrays with what the tables say of each code, the unit
// durations, the main RUM and the retained lists. Rebuilt by each grp call.
//
// Between calls the engine empties the stay with clear(), which keeps the
// capacity of its arrays and record strings: the next stay is built into the
// same storage instead of allocating it again. Every array is emptied, so
// nothing of an earlier stay can be read. release() hands the storage back
// (the release call, a build that does not reuse it).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/dates.h"
#include "engine/rum.h"
#include "engine/result.h"
#include "engine/tables.h"
#include "engine/version_rules.h"

namespace vq9 {

struct Trace;

inline constexpr std::int32_t kMaxDuration = 999;

// One value per RUM of the stay, in the stay object itself rather than on the
// heap: a stay has at most kMaxRums RUMs, and these are set on every stay.
// clear() zeroes what was set, so nothing of a stay can be read afterwards.
template <typename T>
class PerRum {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Sets the first n values (at most kMaxRums) to `value`; the others are zero.
    void assign(std::size_t n, T value) {
        clear();
        size_ = std::min<std::size_t>(n, kMaxRums);
        for (std::size_t i = 0; i < size_; ++i) values_[i] = value;
    }
    void clear() {
        // The values of a stay are plain numbers and views, whose zero value
        // is all zero bytes: only the ones set are zeroed, in one go.
        static_assert(std::is_trivially_copyable_v<T>);
        if (size_ != 0) std::memset(static_cast<void*>(values_.data()), 0, size_ * sizeof(T));
        size_ = 0;
    }
    // Adds a value after the others; a stay has no more than kMaxRums RUMs,
    // so that one more is never asked for (and would not be kept).
    void push_back(T value) {
        if (size_ < values_.size()) values_[size_++] = value;
    }
    const T& back() const { return values_[size_ - 1]; }
    T& operator[](std::size_t i) { return values_[i]; }
    const T& operator[](std::size_t i) const { return values_[i]; }
    const T* begin() const { return values_.data(); }
    const T* end() const { return values_.data() + size_; }

private:
    std::array<T, kMaxRums> values_{};
    std::size_t size_ = 0;
};

struct Stay {
    // The rules of the engine's classification version: set when the engine
    // is made, kept by clear() and release().
    const VersionRules* rules = &kVersion9Rules;
    // The RUM format of the stay (every RUM has the first one's), set when
    // its RUMs are read; null before.
    const TextLayout* format = nullptr;
    int rum_count = 0;
    ActKind kind = ActKind::none;
    std::int32_t lgacte = 4;                 // act code length: 8 CCAM, 4 CdAM
    PerRum<std::string_view> texts;         // the RUM texts given to grp
    // The DA, DAD and act counts of each text, read once when the text is
    // read (read_rum); a stay built otherwise may leave them out.
    PerRum<RumCounts> text_counts;
    // The number of RUMs given to grp; rum_count is the number of records
    // from the step before the main RUM on (8.9: the merged RUMs).
    int rums_given = 0;
    // For each RUM given, the index of the record it became part of (8.9:
    // its merged group; otherwise itself).
    std::array<std::int8_t, kMaxRums> group_of{};
    std::vector<std::string> records;        // their internal records
    // Record strings of earlier stays, emptied, whose storage add_record
    // hands out again.
    std::vector<std::string> spare_records;

    std::string diags;                       // 6 characters per diagnosis
    std::vector<std::int32_t> first_diag;    // per RUM, then the total at [n]
    std::string acts;                        // lgacte characters per act
    std::string act_counts;                  // 2 characters per act
    std::vector<std::int32_t> first_act;     // per RUM, then the total at [n]

    std::vector<DiagLookup> diag_info;       // one per diagnosis
    std::vector<ActLookup> act_info;         // one per act

    // Day numbers of each RUM's entry and exit dates, set by build_stay_arrays
    // and read by the main-RUM choice and the act validity (a stay has at
    // most 25 RUMs, so no allocation is needed).
    std::array<std::int32_t, kMaxRums> entry_day{};
    std::array<std::int32_t, kMaxRums> exit_day{};
    // The same dates split into day, month and year, for the date checks.
    std::array<common::Date, kMaxRums> entry_date{};
    std::array<common::Date, kMaxRums> exit_date{};
    // How many entries of the four arrays above build_stay_arrays wrote; the
    // others are zero, so that clear() has only these to reset.
    std::size_t dated_rums = 0;
    PerRum<std::int32_t> unit_days;  // per RUM, at most 999
    PerRum<std::uint8_t> operated;   // per RUM
    int main_rum = 0;
    std::vector<std::int32_t> retained_diags;  // indices into diags
    std::vector<std::int32_t> retained_acts;   // indices into acts

    std::int32_t age_years = 0;
    std::int32_t age_days = 0;

    // Where the steps note what they do, for the caller that asked (null
    // otherwise); set by each call, reset by clear() and release().
    Trace* trace = nullptr;

    std::size_t diag_count() const { return diags.size() / kDiagWidth; }
    std::size_t act_count() const { return act_counts.size() / 2; }
    std::string_view diag(std::size_t i) const {
        return std::string_view(diags).substr(i * kDiagWidth, kDiagWidth);
    }
    std::string_view act(std::size_t i) const {
        const auto w = static_cast<std::size_t>(lgacte);
        return std::string_view(acts).substr(i * w, w);
    }
    std::string_view act_count_text(std::size_t i) const {
        return std::string_view(act_counts).substr(i * 2, 2);
    }
    std::string_view record(int rum) const { return records[static_cast<std::size_t>(rum)]; }
    // The layout of the records.
    const RecordLayout& rec() const { return rules->record; }
    // The RUM whose act range holds act `i`; -1 when `i` is beyond the last act.
    int rum_of_act(std::size_t i) const;

    // A new, empty record at the end of `records`, with the storage of a
    // spare one when there is one.
    std::string& add_record();
    // Empties `records`, keeping the strings' storage as spares (at once
    // when there is none: the stay is emptied once more when it ends).
    void drop_records() {
        if (!records.empty()) drop_held_records();
    }

    // Empties every array and resets every value, keeping the storage. A
    // member added to Stay must be reset here too.
    void clear();
    // Frees every array (capacity included).
    void release();

private:
    void drop_held_records();
};

// Reads RUM text `text` of layout `format` into the stay, after its other
// texts: the text, its counts (those read_counts gives) and its internal
// record, converted by the conversion of the stay's rules.
void read_rum(Stay& stay, const TextLayout& format, std::string_view text, const RumCounts& counts);

// Exit day number minus entry day number of an internal record of layout
// `rec`, at most 999.
std::int32_t unit_duration(const RecordLayout& rec, std::string_view record);

// Gathers the diagnoses and acts of the converted records into the stay arrays
// and sizes the look-up arrays.
void build_stay_arrays(Stay& stay);

// Looks every diagnosis up (with the first RUM's sex) and every act (CdAM or
// CCAM table by lgacte).
void look_up_codes(Stay& stay, const TableSet& tables);

// Sets the unit durations and operated-unit flags of every record.
void set_unit_days(Stay& stay);
// The main RUM among records `first` to `last` by the main-RUM rule, from the
// durations and flags set_unit_days set.
int main_rum_among(const Stay& stay, int first, int last);
// Sets unit durations and operated-unit flags and returns the main RUM.
int choose_main_rum(Stay& stay);

// Builds retained_diags for main RUM `m`; may blank the main RUM's DR in diags.
void build_retained_diags(Stay& stay, int m);

// Fills the ages, the length of stay and the two lists of `info`. The lists are
// built into `kept` when given; otherwise they are allocated with malloc: they
// cross the C interface, and whoever takes them from the result frees them
// with free.
void fill_stay_info(const Stay& stay, std::int32_t stay_length, StayValues& info,
                    KeptLists* kept = nullptr);

}  // namespace vq9
