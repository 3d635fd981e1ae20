// Stay assembly: the stay's diagnosis and act arrays gathered from the
// converted RUMs, the look-up of every code, the main RUM, the retained
// diagnoses and the stay_info lists handed to the caller.
#include "engine/stay.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/dates.h"
#include "common/fixed_field.h"
#include "engine/diagnosis_ranges.h"
#include "engine/packed_index.h"
#include "engine/trace.h"

namespace vq9 {

using common::field;
using common::leading_number;

namespace {

constexpr std::string_view kBlankDiag = "      ";

// Copies the `width` characters of `text` at `pos` to `out`, which holds
// blanks: where the text is short the blanks stay, so that every entry has its
// full width whatever the input.
void copy_padded(char* out, std::string_view text, std::size_t pos, std::size_t width) {
    if (pos <= text.size() && width <= text.size() - pos) {
        std::memcpy(out, text.data() + pos, width);  // the whole field: the usual case
        return;
    }
    const std::string_view v = field(text, pos, width);
    std::memcpy(out, v.data(), v.size());
}

// A count (DA, acts) of an internal record.
[[gnu::always_inline]] inline std::size_t record_count(std::string_view rec, common::SizedField<2> count) {
    return static_cast<std::size_t>(leading_number(field(rec, count)));
}

// Number of RUMs to gather: the stay's count, never more than the records held
// nor than a stay can have.
std::size_t rums_to_gather(const Stay& stay) {
    return std::min({static_cast<std::size_t>(std::max(stay.rum_count, 0)), stay.records.size(),
                     static_cast<std::size_t>(kMaxRums)});
}

// Number of RUMs the stay arrays cover: the stay's count, never more than the
// records actually held, and 0 before the arrays are built.
std::size_t stay_rums(const Stay& stay) {
    const std::size_t n = rums_to_gather(stay);
    // The steps after build_stay_arrays read the index arrays at [n].
    if (stay.first_diag.size() < n + 1 || stay.first_act.size() < n + 1) return 0;
    return n;
}

// True when the act's property row marks an operating-room act: byte 0 bit
// 128 set and byte 23 bit 128 clear.
bool is_operating_act(const ActLookup& act) {
    return (row_byte(act.row, 0) & 128) != 0 && (row_byte(act.row, 23) & 128) == 0;
}

// True when two diagnosis texts are equal. Entries of the stay's array have
// kDiagWidth characters: those are compared as two words, without a library
// call (the retained list compares every code with every code kept).
[[gnu::always_inline]] inline bool same_diag(std::string_view a, std::string_view b) {
    static_assert(kDiagWidth == 6);
    if (a.size() != kDiagWidth || b.size() != kDiagWidth) return a == b;
    std::uint32_t a4 = 0, b4 = 0;
    std::uint16_t a2 = 0, b2 = 0;
    std::memcpy(&a4, a.data(), 4);
    std::memcpy(&b4, b.data(), 4);
    std::memcpy(&a2, a.data() + 4, 2);
    std::memcpy(&b2, b.data() + 4, 2);
    return a4 == b4 && a2 == b2;
}

// True when `code` equals the text of some entry of `list` (indices into the
// stay's diagnoses).
bool listed(const Stay& stay, const std::vector<std::int32_t>& list, std::string_view code) {
    for (const std::int32_t e : list)
        if (same_diag(stay.diag(static_cast<std::size_t>(e)), code)) return true;
    return false;
}


// A buffer from malloc for a list that crosses the C interface; std::bad_alloc
// when storage runs out, which grp turns into the general failure 3.
char* allocate_list(std::size_t bytes) {
    char* p = static_cast<char*>(std::malloc(bytes));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

// At most this many entries in diag_list: the retained diagnoses are all
// written, and the extra external-cause codes stop once the list holds 99
// entries. Beyond that point the count and the text of the list would no
// longer agree, so no extra code is added from there on.
constexpr std::size_t kMaxDiagEntriesWithExtras = 99;
constexpr std::size_t kMaxExtraCodes = 20;

}  // namespace

std::int32_t unit_duration(const RecordLayout& rec, std::string_view record) {
    const std::int32_t days = common::day_number(field(record, rec.exit_date)) -
                              common::day_number(field(record, rec.entry_date));
    return std::min(days, kMaxDuration);
}

int Stay::rum_of_act(std::size_t i) const {
    // first_act holds each RUM's first act, ascending, then the total.
    if (first_act.size() < 2 || i >= static_cast<std::size_t>(first_act.back())) return -1;
    // The RUM is the last one whose first act is at or before i.
    const auto after =
        std::upper_bound(first_act.begin(), first_act.end() - 1, static_cast<std::int32_t>(i));
    return static_cast<int>(after - first_act.begin()) - 1;
}

std::string& Stay::add_record() {
    if (spare_records.empty()) return records.emplace_back();
    records.push_back(std::move(spare_records.back()));
    spare_records.pop_back();
    return records.back();
}

void Stay::drop_held_records() {
    for (std::string& r : records) r.clear();
    // With no spare left (every stay of the same size or smaller than the
    // one before), the emptied records become the spares as they are.
    if (spare_records.empty()) {
        records.swap(spare_records);
        return;
    }
    for (std::string& r : records) spare_records.push_back(std::move(r));  // a moved string keeps its buffer
    records.clear();
}

void Stay::clear() {
    format = nullptr;
    rum_count = 0;
    rums_given = 0;
    group_of = {};
    kind = ActKind::none;
    lgacte = 4;
    texts.clear();
    text_counts.clear();
    drop_records();
    diags.clear();
    first_diag.clear();
    acts.clear();
    act_counts.clear();
    first_act.clear();
    diag_info.clear();
    act_info.clear();
    for (std::size_t i = 0; i < dated_rums; ++i) {
        entry_day[i] = 0;
        exit_day[i] = 0;
        entry_date[i] = common::Date{};
        exit_date[i] = common::Date{};
    }
    dated_rums = 0;
    unit_days.clear();
    operated.clear();
    main_rum = 0;
    retained_diags.clear();
    retained_acts.clear();
    age_years = 0;
    age_days = 0;
    trace = nullptr;
}

void Stay::release() {
    // Move-assigning an empty Stay hands every buffer back to the allocator.
    const VersionRules* const kept = rules;
    *this = Stay{};
    rules = kept;
}

namespace {

// The DA and act counts of a record of layout L: read in place, as the
// leading-digits reading of a two-character field gives them, from a record
// that holds its fixed part (every record the conversion makes).
template <const RecordLayout& L>
[[gnu::always_inline]] inline std::size_t record_count_of(std::string_view rec, common::SizedField<2> count) {
    if (rec.size() < L.width) return record_count(rec, count);
    return static_cast<std::size_t>(two_character_number(rec[count.pos], rec[count.pos + 1]));
}

// Copies the diagnoses and acts of a record of layout L that holds them all
// (the usual case) into the stay arrays, every entry at its fixed width; W is
// the act code width.
template <const RecordLayout& L, std::size_t W>
void gather_whole_record(const char* rec, std::size_t da, std::size_t acts, char* diag, char* act, char* count) {
    std::memcpy(diag, rec + L.dp.pos, kDiagWidth);
    std::memcpy(diag + kDiagWidth, rec + L.dr.pos, kDiagWidth);
    const char* at = rec + L.width;
    for (std::size_t k = 0; k < da; ++k, at += kDiagWidth) std::memcpy(diag + (2 + k) * kDiagWidth, at, kDiagWidth);
    for (std::size_t k = 0; k < acts; ++k, at += W + kActCountWidth) {
        std::memcpy(act + k * W, at, W);
        std::memcpy(count + k * kActCountWidth, at + W, kActCountWidth);
    }
}

// build_stay_arrays for records of layout L.
template <const RecordLayout& L>
void gather_stay_arrays(Stay& stay) {
    static constexpr const RecordLayout& layout = L;
    const std::size_t n = rums_to_gather(stay);
    const auto act_width = static_cast<std::size_t>(std::max(stay.lgacte, 0));

    // Each record's counts, read once; the totals first, so that each array
    // is allocated once at its final size.
    std::array<std::size_t, kMaxRums> da_of, acts_of;  // the first n set
    std::size_t total_diags = 0, total_acts = 0;
    for (std::size_t i = 0; i < n; ++i) {
        da_of[i] = record_count_of<L>(stay.records[i], layout.da_count);
        acts_of[i] = record_count_of<L>(stay.records[i], layout.act_count);
        total_diags += 2 + da_of[i];
        total_acts += acts_of[i];
    }
    // Filled with blanks at their final sizes, then written entry by entry.
    stay.diags.assign(total_diags * kDiagWidth, ' ');
    stay.acts.assign(total_acts * act_width, ' ');
    stay.act_counts.assign(total_acts * 2, ' ');
    stay.first_diag.assign(n + 1, 0);
    stay.first_act.assign(n + 1, 0);

    std::int32_t diag_total = 0, act_total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view rec = stay.records[i];
        const std::size_t da = da_of[i];
        const std::size_t acts = acts_of[i];

        stay.dated_rums = std::max(stay.dated_rums, i + 1);
        stay.entry_date[i] = common::split_date(field(rec, layout.entry_date));
        stay.exit_date[i] = common::split_date(field(rec, layout.exit_date));
        stay.entry_day[i] = common::day_number(stay.entry_date[i]);
        stay.exit_day[i] = common::day_number(stay.exit_date[i]);

        stay.first_diag[i] = diag_total;
        char* diag = stay.diags.data() + static_cast<std::size_t>(diag_total) * kDiagWidth;
        diag_total += static_cast<std::int32_t>(2 + da);
        stay.first_act[i] = act_total;
        const auto first = static_cast<std::size_t>(act_total);
        act_total += static_cast<std::int32_t>(acts);
        char* act = stay.acts.data() + first * act_width;
        char* count = stay.act_counts.data() + first * kActCountWidth;

        if (rec.size() >= layout.width + da * kDiagWidth + acts * (act_width + kActCountWidth)) {
            if (act_width == 8) {
                gather_whole_record<L, 8>(rec.data(), da, acts, diag, act, count);
                continue;
            }
            if (act_width == 4) {
                gather_whole_record<L, 4>(rec.data(), da, acts, diag, act, count);
                continue;
            }
        }
        // A record cut short: each entry copied as far as the record holds it.
        copy_padded(diag, rec, layout.dp.pos, kDiagWidth);
        copy_padded(diag + kDiagWidth, rec, layout.dr.pos, kDiagWidth);
        for (std::size_t k = 0; k < da; ++k)
            copy_padded(diag + (2 + k) * kDiagWidth, rec, layout.width + k * kDiagWidth, kDiagWidth);
        const std::size_t acts_at = layout.width + da * kDiagWidth;
        for (std::size_t k = 0; k < acts; ++k) {
            const std::size_t at = acts_at + k * (act_width + 2);
            copy_padded(act + k * act_width, rec, at, act_width);
            copy_padded(count + k * 2, rec, at + act_width, 2);
        }
    }
    stay.first_diag[n] = diag_total;
    stay.first_act[n] = act_total;

    // Look-up results start empty: an empty row reads as all zero bytes.
    stay.diag_info.assign(total_diags, DiagLookup{});
    stay.act_info.assign(total_acts, ActLookup{});
    // Durations and operated flags belong to the main-RUM choice, which sets them.
    stay.unit_days.clear();
    stay.operated.clear();
    stay.retained_diags.clear();
    stay.retained_diags.reserve(total_diags);
    stay.retained_acts.clear();
    stay.retained_acts.reserve(total_acts);
}

}  // namespace

void build_stay_arrays(Stay& stay) {
    with_record_layout(stay.rec(), [&](auto layout) { gather_stay_arrays<decltype(layout)::value>(stay); });
}

void look_up_codes(Stay& stay, const TableSet& tables) {
    const char sex = stay.records.empty() ? ' ' : common::char_at(stay.records[0], stay.rec().sex.pos);
    tables.lookup_diagnoses(stay.diags, kDiagWidth, sex, stay.diag_info);
    if (stay.lgacte != 4) {
        tables.lookup_ccam_acts(stay.acts, static_cast<std::size_t>(stay.lgacte), stay.act_info);
        return;
    }
    // A CdAM code that is not found keeps a zero row and the validity 0 to
    // 0, so it is never valid.
    for (std::size_t i = 0; i < stay.act_info.size(); ++i)
        stay.act_info[i] = tables.lookup_cdam_act(stay.act(i)).value_or(ActLookup{});
}

namespace {

// The bodies of set_unit_days and main_rum_among, inlined into
// choose_main_rum as well.
[[gnu::always_inline]] inline void unit_days_of(Stay& stay) {
    const std::size_t rums = stay_rums(stay);
    stay.unit_days.assign(rums, 0);
    stay.operated.assign(rums, 0);
    const std::size_t n = stay.unit_days.size();  // at most kMaxRums
    for (std::size_t i = 0; i < n; ++i) {
        stay.unit_days[i] = std::min(stay.exit_day[i] - stay.entry_day[i], kMaxDuration);
        const std::size_t end = static_cast<std::size_t>(stay.first_act[i + 1]);
        for (std::size_t a = static_cast<std::size_t>(stay.first_act[i]); a < end; ++a) {
            if (is_operating_act(stay.act_info[a])) {
                stay.operated[i] = 1;
                break;
            }
        }
    }
}

[[gnu::always_inline]] inline int main_among(const Stay& stay, int first, int last) {
    const int n = static_cast<int>(std::min(stay.unit_days.size(), stay.operated.size()));
    first = std::max(first, 0);
    last = std::min(last, n - 1);
    if (first == last && stay.trace == nullptr) return first;  // one RUM: the main one whatever its group
    // Groups by preference: operated with a DP outside chapter Z, operated
    // with a Z DP, not operated outside Z, not operated with a Z DP.
    constexpr int kGroups = 4;
    int kept[kGroups] = {-1, -1, -1, -1};
    for (int rum = first; rum <= last; ++rum) {
        const auto i = static_cast<std::size_t>(rum);
        const std::string_view dp = stay.diag(static_cast<std::size_t>(stay.first_diag[i]));
        const bool z = common::to_upper(dp[0]) == 'Z';
        const int group = (stay.operated[i] ? 0 : 2) + (z ? 1 : 0);
        int& k = kept[group];
        if (k < 0) {
            k = rum;
            continue;
        }
        const auto ku = static_cast<std::size_t>(k);
        if (stay.unit_days[i] > stay.unit_days[ku]) {
            k = rum;
        } else if (stay.unit_days[i] == stay.unit_days[ku]) {
            // Among equal durations the later RUM wins, except that a RUM
            // without a DR never displaces one that has a DR.
            const bool new_dr = !common::is_blank(stay.diag(static_cast<std::size_t>(stay.first_diag[i]) + 1));
            const bool kept_dr = !common::is_blank(stay.diag(static_cast<std::size_t>(stay.first_diag[ku]) + 1));
            if (new_dr || !kept_dr) k = rum;
        }
    }
    for (int g = 0; g < kGroups; ++g) {
        if (kept[g] < 0) continue;
        if (stay.trace != nullptr) stay.trace->main_group = g + 1;
        return kept[g];
    }
    return std::max(first, 0);
}

}  // namespace

void set_unit_days(Stay& stay) { unit_days_of(stay); }

int main_rum_among(const Stay& stay, int first, int last) { return main_among(stay, first, last); }

int choose_main_rum(Stay& stay) {
    unit_days_of(stay);
    return main_among(stay, 0, static_cast<int>(stay.unit_days.size()) - 1);
}

namespace {

// The diagnoses of the retained list as it is built: indices into the stay's
// array, with each code beside them as one integer (its characters packed,
// their count above them), so that two codes are equal exactly when their
// integers are and a code is compared with every one kept at the cost of
// one comparison each.
class RetainedList {
public:
    RetainedList(Stay& stay, std::size_t capacity) : stay_(stay), list_(stay.retained_diags) {
        list_.clear();
        list_.reserve(capacity);
        packed_ = capacity <= keys_.size();
    }
    [[gnu::always_inline]] void add(std::int32_t e) {
        if (packed_) keys_[list_.size()] = key_of(e);
        list_.push_back(e);
    }
    // Adds `e` unless its code is listed already.
    [[gnu::always_inline]] void add_if_new(std::int32_t e) {
        if (!packed_) {
            if (!listed(stay_, list_, stay_.diag(static_cast<std::size_t>(e)))) list_.push_back(e);
            return;
        }
        add_key_if_new(e, key_of(e));
    }
    // The same for an associated diagnosis, which is left out also when it
    // is blank or of chapters U to Y as written.
    [[gnu::always_inline]] void add_associated(std::int32_t e) {
        const std::string_view code = stay_.diag(static_cast<std::size_t>(e));
        if (is_u_to_y_code(code, LetterCase::as_written)) return;
        if (!packed_) {
            if (!common::is_blank(code) && !listed(stay_, list_, code)) list_.push_back(e);
            return;
        }
        const std::uint64_t key = key_of(e);
        // A whole entry is blank when its key is that of six blanks.
        if (key == kBlankEntry || ((key & kLengthBits) != kWholeEntry && common::is_blank(code))) return;
        add_key_if_new(e, key);
    }

private:
    [[gnu::always_inline]] void add_key_if_new(std::int32_t e, std::uint64_t key) {
        for (std::size_t k = 0; k < list_.size(); ++k)
            if (keys_[k] == key) return;
        keys_[list_.size()] = key;
        list_.push_back(e);
    }
    [[gnu::always_inline]] std::uint64_t key_of(std::int32_t e) const {
        const std::size_t at = static_cast<std::size_t>(e) * kDiagWidth;
        if (at <= stay_.diags.size() && kDiagWidth <= stay_.diags.size() - at)
            return pack_characters<kDiagWidth>(stay_.diags.data() + at) | kWholeEntry;
        const std::string_view code = stay_.diag(static_cast<std::size_t>(e));  // the last entry, cut short
        std::uint64_t v = std::uint64_t{code.size()} << 48;
        for (std::size_t i = 0; i < code.size(); ++i) v |= std::uint64_t{static_cast<unsigned char>(code[i])} << (8 * i);
        return v;
    }
    static constexpr std::uint64_t kWholeEntry = std::uint64_t{kDiagWidth} << 48;
    static constexpr std::uint64_t kLengthBits = std::uint64_t{0xFF} << 48;
    static constexpr std::uint64_t kBlankEntry = 0x202020202020ull | kWholeEntry;
    // Every entry of a stay of 25 RUMs with 99 associated diagnoses each; a
    // longer list (never built by build_stay_arrays) compares the texts.
    static constexpr std::size_t kMaxEntries = kMaxRums * (2 + 99);

    Stay& stay_;
    std::vector<std::int32_t>& list_;
    bool packed_ = false;
    std::array<std::uint64_t, kMaxEntries> keys_;  // the first list_.size() set
};

}  // namespace

void build_retained_diags(Stay& stay, int m) {
    const std::size_t n = stay_rums(stay);
    if (n == 0 || m < 0 || static_cast<std::size_t>(m) >= n) {
        stay.retained_diags.clear();
        return;
    }
    const auto mu = static_cast<std::size_t>(m);
    RetainedList list(stay, static_cast<std::size_t>(stay.first_diag[n]));

    const std::int32_t dp = stay.first_diag[mu];
    const std::int32_t dr = dp + 1;
    list.add(dp);
    // A DR that repeats the DP says nothing more: it is blanked, but keeps its
    // place (and its looked-up row) as entry 1.
    if (same_diag(stay.diag(static_cast<std::size_t>(dr)), stay.diag(static_cast<std::size_t>(dp))))
        stay.diags.replace(static_cast<std::size_t>(dr) * kDiagWidth, kDiagWidth, kBlankDiag);
    list.add(dr);

    for (std::size_t r = 0; r < n; ++r)
        if (r != mu) list.add_if_new(stay.first_diag[r]);

    for (std::size_t r = 0; r < n; ++r) {
        const std::int32_t begin = stay.first_diag[r] + (r == mu ? 2 : 1);
        for (std::int32_t e = begin; e < stay.first_diag[r + 1]; ++e) list.add_associated(e);
    }
}

void fill_stay_info(const Stay& stay, std::int32_t stay_length, StayValues& info, KeptLists* kept) {
    const std::size_t n = stay_rums(stay);
    info.age_years = stay.age_years;
    info.age_days = stay.age_days;
    info.stay_length = std::min(stay_length, kMaxDuration);

    // Extra external-cause codes: every V to Y diagnosis of the stay, each
    // listed once, after the retained diagnoses.
    std::size_t extras[kMaxExtraCodes];
    std::size_t extra_count = 0;
    const std::size_t retained = stay.retained_diags.size();
    const std::size_t diag_count = stay.diag_count();  // entries held whole
    for (std::size_t i = 0; i < diag_count; ++i) {
        // The first character alone decides; the entry is read only then.
        // Past the last extra code that fits, the next one found ends the search.
        const char first = stay.diags[i * kDiagWidth];
        if (!is_external_cause_code(std::string_view(&first, 1))) continue;
        if (extra_count == kMaxExtraCodes || retained + extra_count >= kMaxDiagEntriesWithExtras)
            break;
        const std::string_view code = stay.diag(i);
        // Entries are compared whole: codes that passed the checks hold no
        // letter after their first character, so a code can only occur in the
        // collected text at an entry boundary.
        bool seen = false;
        for (std::size_t k = 0; k < extra_count && !seen; ++k) seen = same_diag(stay.diag(extras[k]), code);
        if (!seen) extras[extra_count++] = i;
    }

    // Version 9 hands a CCAM stay's act zones over whole, as the RUM texts
    // hold them; otherwise the list holds the retained acts, code and count.
    const TextLayout* const format = stay.format;
    const bool text_zones = stay.rules->act_list_of_text_zones && stay.kind == ActKind::ccam &&
                            format != nullptr;
    const auto code_width = static_cast<std::size_t>(std::max(stay.lgacte, 0));
    std::size_t act_entries = 0;
    std::size_t act_entry_width = 0;
    if (!text_zones) {
        act_entries = stay.retained_acts.size();
        act_entry_width = code_width + kActCountWidth;
    } else {
        act_entries = n == 0 ? 0 : static_cast<std::size_t>(stay.first_act[n]);
        act_entry_width = format->act_zone;
    }

    const std::size_t diag_entries = retained + extra_count;
    const std::size_t diag_bytes = diag_entries * kDiagWidth + 1;
    const std::size_t act_bytes = act_entries * act_entry_width + 1;
    char* diag_list = nullptr;
    char* act_list = nullptr;
    if (kept != nullptr) {
        diag_list = kept->diags.take(diag_bytes);
        act_list = kept->acts.take(act_bytes);
    } else {
        diag_list = allocate_list(diag_bytes);
        act_list = static_cast<char*>(std::malloc(act_bytes));
        if (act_list == nullptr) {
            std::free(diag_list);
            throw std::bad_alloc();
        }
    }

    char* d = diag_list;
    for (const std::int32_t e : stay.retained_diags) {
        // Entries of the array are whole: copied from where they lie.
        const auto at = static_cast<std::size_t>(e) * kDiagWidth;
        const char* code = at + kDiagWidth <= stay.diags.size() ? stay.diags.data() + at
                                                                : stay.diag(static_cast<std::size_t>(e)).data();
        std::memcpy(d, code, kDiagWidth);
        d += kDiagWidth;
    }
    for (std::size_t k = 0; k < extra_count; ++k) {
        std::memcpy(d, stay.diag(extras[k]).data(), kDiagWidth);
        d += kDiagWidth;
    }
    *d = '\0';

    std::memset(act_list, ' ', act_entries * act_entry_width);
    if (!text_zones) {
        char* a = act_list;
        for (const std::int32_t x : stay.retained_acts) {
            const auto xu = static_cast<std::size_t>(x);
            std::memcpy(a, stay.act(xu).data(), code_width);
            const std::string_view count = stay.act_count_text(xu);
            std::memcpy(a + code_width, count == "  " ? "01" : count.data(), kActCountWidth);
            a += act_entry_width;
        }
    } else {
        for (std::size_t r = 0; r < n; ++r) {
            const std::string_view text = r < stay.texts.size() ? stay.texts[r] : std::string_view{};
            // The counts read with the text, or read here for a stay built without them.
            const RumCounts counts = r < stay.text_counts.size() ? stay.text_counts[r] : read_counts(*format, text);
            const std::size_t room = static_cast<std::size_t>(stay.first_act[r + 1] - stay.first_act[r]);
            const std::size_t zones = std::min(static_cast<std::size_t>(counts.acts), room);
            const auto zones_at = static_cast<std::size_t>(act_zone_start(*format, counts));
            const std::size_t zone_width = format->act_zone;
            char* a = act_list + static_cast<std::size_t>(stay.first_act[r]) * zone_width;
            // The zones follow each other in the text as in the list: one copy
            // when the text holds them all (every text of the length its
            // counts imply), else zone by zone as far as the text goes.
            if (zones_at <= text.size() && zones * zone_width <= text.size() - zones_at) {
                std::memcpy(a, text.data() + zones_at, zones * zone_width);
                continue;
            }
            for (std::size_t k = 0; k < zones; ++k) {
                const std::string_view zone = field(text, zones_at + k * zone_width, zone_width);
                std::memcpy(a + k * zone_width, zone.data(), zone.size());
            }
        }
    }
    act_list[act_entries * act_entry_width] = '\0';

    info.diag_count = static_cast<std::int32_t>(diag_entries);
    info.diag_list = diag_list;
    info.act_count = static_cast<std::int32_t>(act_entries);
    info.act_list = act_list;
}

}  // namespace vq9
