// The merging of consecutive RUMs of one medical unit, the step that version
// 8.9 runs after the checks and before the main RUM: the classification then
// sees one unit stay per visit to a unit.
#include "engine89/merge.h"

#include <algorithm>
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

// Cuts the stay's records into runs of one unit, in stay order.
std::vector<Group> groups_of(const Stay& stay) {
    const RecordLayout& rec = stay.rec();
    std::vector<Group> groups;
    for (int i = 0; i < stay.rum_count; ++i) {
        const std::string_view unit = common::field(stay.record(i), rec.unit);
        if (!groups.empty() && common::field(stay.record(groups.back().last), rec.unit) == unit)
            groups.back().last = i;
        else
            groups.push_back(Group{i, i});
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

// The merged record of a group of several RUMs, whose main member is `main`.
std::string merged_record(const Stay& stay, const Group& g, int main) {
    const RecordLayout& rec = stay.rec();
    std::string merged(stay.record(main).substr(0, rec.width));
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
    return merged;
}

// Swaps diagnosis entries a and b of the stay array, their look-ups with them.
void swap_diagnoses(Stay& stay, std::size_t a, std::size_t b) {
    if (a == b) return;
    for (std::size_t k = 0; k < vq9::kDiagWidth; ++k)
        std::swap(stay.diags[a * vq9::kDiagWidth + k], stay.diags[b * vq9::kDiagWidth + k]);
    std::swap(stay.diag_info[a], stay.diag_info[b]);
}

}  // namespace

void merge_units(Stay& stay) {
    const int n = std::min(stay.rum_count, static_cast<int>(stay.records.size()));
    // The stay arrays cover every record (build_stay_arrays); a stay whose
    // arrays do not, or of a single RUM, has nothing to merge.
    if (n < 2 || stay.first_diag.size() < static_cast<std::size_t>(n) + 1 ||
        stay.first_act.size() < static_cast<std::size_t>(n) + 1 ||
        stay.diag_info.size() * vq9::kDiagWidth != stay.diags.size())
        return;
    const std::vector<Group> groups = groups_of(stay);
    if (groups.size() == static_cast<std::size_t>(n)) return;  // no two neighbours share a unit

    // The main member of each group, by the main-RUM rule over its members.
    vq9::set_unit_days(stay);
    std::vector<std::string> records;
    records.reserve(groups.size());
    std::vector<std::int32_t> first_diag, first_act;
    first_diag.reserve(groups.size() + 1);
    first_act.reserve(groups.size() + 1);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        for (int i = group.first; i <= group.last; ++i)
            stay.group_of[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(g);
        const auto first = static_cast<std::size_t>(group.first);
        first_diag.push_back(stay.first_diag[first]);
        first_act.push_back(stay.first_act[first]);
        if (group.first == group.last) {
            records.emplace_back(stay.record(group.first));
            continue;
        }
        const int main = vq9::main_rum_among(stay, group.first, group.last);
        records.push_back(merged_record(stay, group, main));
        // The group's diagnoses begin with the main member's DP and DR; the
        // other members' DP and DR count as DAs of the merged RUM.
        const auto dp_first = static_cast<std::size_t>(stay.first_diag[first]);
        const auto dp_main = static_cast<std::size_t>(stay.first_diag[static_cast<std::size_t>(main)]);
        swap_diagnoses(stay, dp_first, dp_main);
        swap_diagnoses(stay, dp_first + 1, dp_main + 1);
    }
    first_diag.push_back(stay.first_diag[static_cast<std::size_t>(n)]);
    first_act.push_back(stay.first_act[static_cast<std::size_t>(n)]);

    // The dates of each merged RUM: the entry of its first member, the exit
    // of its last.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto first = static_cast<std::size_t>(groups[g].first);
        const auto last = static_cast<std::size_t>(groups[g].last);
        stay.entry_date[g] = stay.entry_date[first];
        stay.entry_day[g] = stay.entry_day[first];
        stay.exit_date[g] = stay.exit_date[last];
        stay.exit_day[g] = stay.exit_day[last];
    }
    for (std::size_t g = groups.size(); g < static_cast<std::size_t>(n); ++g) {
        stay.entry_date[g] = common::Date{};
        stay.entry_day[g] = 0;
        stay.exit_date[g] = common::Date{};
        stay.exit_day[g] = 0;
    }

    stay.drop_records();
    for (std::string& r : records) stay.add_record().assign(r);
    stay.rum_count = static_cast<int>(groups.size());
    stay.first_diag = std::move(first_diag);
    stay.first_act = std::move(first_act);
    stay.unit_days.clear();
    stay.operated.clear();
}

}  // namespace vq89
