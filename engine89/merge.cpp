// The merging of consecutive RUMs of one medical unit, the step that version
// 8.9 runs after the checks and before the main RUM: the classification then
// sees one unit stay per visit to a unit.
#include "engine89/merge.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/fixed_field.h"

namespace vq89 {

namespace {

using vq9::RecordLayout;
using vq9::Stay;

// A run of consecutive RUMs of one unit: records first to last.
struct Group {
    int first = 0;
    int last = 0;
};

// The runs of a stay, in stay order; a stay has at most kMaxRums records.
struct Groups {
    std::array<Group, vq9::kMaxRums> at{};
    std::size_t count = 0;
};

// Cuts the first `n` records (at most kMaxRums) into runs of one unit.
Groups groups_of(const Stay& stay, int n) {
    const RecordLayout& rec = stay.rec();
    Groups groups;
    for (int i = 0; i < n; ++i) {
        const std::string_view unit = common::field(stay.record(i), rec.unit);
        if (groups.count > 0 && common::field(stay.record(groups.at[groups.count - 1].last), rec.unit) == unit)
            groups.at[groups.count - 1].last = i;
        else
            groups.at[groups.count++] = Group{i, i};
    }
    return groups;
}

// A count written in a two-character field: a sum above 99 is written "99",
// the most the field holds, rather than its two low digits, which would
// state a smaller count (the engine itself takes its counts from its index
// arrays, never from these characters).
void put_count(std::string& record, common::SizedField<2> at, std::int64_t count) {
    const auto shown = static_cast<std::uint32_t>(std::clamp<std::int64_t>(count, 0, 99));
    common::write_fixed(record.data() + at.pos, at.len, shown);
}

// Writes into `merged` the merged record of a group of several RUMs, whose
// main member is `main`. `merged` is none of the stay's records.
void write_merged_record(const Stay& stay, const Group& g, int main, std::string& merged) {
    const RecordLayout& rec = stay.rec();
    merged.assign(stay.record(main).substr(0, rec.width));
    merged.resize(rec.width, ' ');
    // Entry date, mode of entry and provenance of the first member; exit
    // date, mode of exit and destination of the last.
    const std::string_view first = stay.record(g.first);
    const std::string_view last = stay.record(g.last);
    const std::size_t entry_begin = rec.entry_date.pos;
    const std::size_t entry_end = rec.provenance.pos + rec.provenance.len;
    const std::size_t exit_begin = rec.exit_date.pos;
    const std::size_t exit_end = rec.destination.pos + rec.destination.len;
    merged.replace(entry_begin, entry_end - entry_begin, first.substr(entry_begin, entry_end - entry_begin));
    merged.replace(exit_begin, exit_end - exit_begin, last.substr(exit_begin, exit_end - exit_begin));
    std::int64_t da = 0;
    std::int64_t acts = 0;
    for (int i = g.first; i <= g.last; ++i) {
        const auto r = static_cast<std::size_t>(i);
        // The stay arrays hold each member's diagnoses (DP, DR, DAs) and acts.
        da += stay.first_diag[r + 1] - stay.first_diag[r] - 2 + (i == main ? 0 : 2);
        acts += stay.first_act[r + 1] - stay.first_act[r];
    }
    put_count(merged, rec.da_count, da);
    put_count(merged, rec.act_count, acts);
}

// Swaps diagnosis entries a and b of the stay array, their look-ups with them.
void swap_diagnoses(Stay& stay, std::size_t a, std::size_t b) {
    if (a == b) return;
    for (std::size_t k = 0; k < vq9::kDiagWidth; ++k)
        std::swap(stay.diags[a * vq9::kDiagWidth + k], stay.diags[b * vq9::kDiagWidth + k]);
    std::swap(stay.diag_info[a], stay.diag_info[b]);
}

// A string for a merged record while the stay's records are read: a spare
// record's storage when there is one, handed back by the destructor when the
// spares have room for it. A destructor must not allocate: the spares may
// have grown to their capacity meanwhile (keep_records), and a lack of
// storage there would end the process; the string then frees its buffer.
class ScratchRecord {
public:
    explicit ScratchRecord(Stay& stay) : stay_(stay) {
        if (!stay.spare_records.empty()) {
            text_ = std::move(stay.spare_records.back());
            stay.spare_records.pop_back();
        }
    }
    ~ScratchRecord() {
        if (stay_.spare_records.size() == stay_.spare_records.capacity()) return;
        text_.clear();
        stay_.spare_records.push_back(std::move(text_));
    }
    ScratchRecord(const ScratchRecord&) = delete;
    ScratchRecord& operator=(const ScratchRecord&) = delete;

    std::string& text() { return text_; }

private:
    Stay& stay_;
    std::string text_;
};

// Keeps the first `count` records; the others become spares.
void keep_records(Stay& stay, std::size_t count) {
    for (std::size_t i = count; i < stay.records.size(); ++i) {
        stay.records[i].clear();
        stay.spare_records.push_back(std::move(stay.records[i]));  // a moved string keeps its buffer
    }
    stay.records.resize(std::min(count, stay.records.size()));
}

}  // namespace

void merge_units(Stay& stay) {
    const int n = std::min(stay.rum_count, static_cast<int>(stay.records.size()));
    // The stay arrays cover every record (build_stay_arrays); a stay whose
    // arrays do not, or of a single RUM, has nothing to merge.
    if (n < 2 || n > vq9::kMaxRums || stay.first_diag.size() < static_cast<std::size_t>(n) + 1 ||
        stay.first_act.size() < static_cast<std::size_t>(n) + 1 ||
        stay.diag_info.size() * vq9::kDiagWidth != stay.diags.size())
        return;
    const Groups groups = groups_of(stay, n);
    if (groups.count == static_cast<std::size_t>(n)) return;  // no two neighbours share a unit

    // The main member of each group, by the main-RUM rule over its members.
    // Record g of the result is written over record g, which no group from
    // g on reads (each group's members come after the groups before it).
    vq9::set_unit_days(stay);
    ScratchRecord merged(stay);
    std::array<std::int32_t, vq9::kMaxRums + 1> first_diag{}, first_act{};
    for (std::size_t g = 0; g < groups.count; ++g) {
        const Group& group = groups.at[g];
        for (int i = group.first; i <= group.last; ++i)
            stay.group_of[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(g);
        const auto first = static_cast<std::size_t>(group.first);
        first_diag[g] = stay.first_diag[first];
        first_act[g] = stay.first_act[first];
        if (group.first == group.last) {
            if (g != first) stay.records[g].assign(stay.records[first]);
            continue;
        }
        const int main = vq9::main_rum_among(stay, group.first, group.last);
        write_merged_record(stay, group, main, merged.text());
        stay.records[g].assign(merged.text());
        // The group's diagnoses begin with the main member's DP and DR; the
        // other members' DP and DR count as DAs of the merged RUM.
        const auto dp_first = static_cast<std::size_t>(stay.first_diag[first]);
        const auto dp_main = static_cast<std::size_t>(stay.first_diag[static_cast<std::size_t>(main)]);
        swap_diagnoses(stay, dp_first, dp_main);
        swap_diagnoses(stay, dp_first + 1, dp_main + 1);
    }
    first_diag[groups.count] = stay.first_diag[static_cast<std::size_t>(n)];
    first_act[groups.count] = stay.first_act[static_cast<std::size_t>(n)];

    // The dates of each merged RUM: the entry of its first member, the exit
    // of its last.
    for (std::size_t g = 0; g < groups.count; ++g) {
        const auto first = static_cast<std::size_t>(groups.at[g].first);
        const auto last = static_cast<std::size_t>(groups.at[g].last);
        stay.entry_date[g] = stay.entry_date[first];
        stay.entry_day[g] = stay.entry_day[first];
        stay.exit_date[g] = stay.exit_date[last];
        stay.exit_day[g] = stay.exit_day[last];
    }
    for (std::size_t g = groups.count; g < static_cast<std::size_t>(n); ++g) {
        stay.entry_date[g] = common::Date{};
        stay.entry_day[g] = 0;
        stay.exit_date[g] = common::Date{};
        stay.exit_day[g] = 0;
    }

    keep_records(stay, groups.count);
    stay.rum_count = static_cast<int>(groups.count);
    // Within the arrays' storage: they held n + 1 values.
    stay.first_diag.assign(first_diag.begin(), first_diag.begin() + static_cast<std::ptrdiff_t>(groups.count) + 1);
    stay.first_act.assign(first_act.begin(), first_act.begin() + static_cast<std::ptrdiff_t>(groups.count) + 1);
    stay.unit_days.clear();
    stay.operated.clear();
}

}  // namespace vq89
