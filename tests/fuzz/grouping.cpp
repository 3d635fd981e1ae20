/*
 * Runs grp on private copies of the RUM texts, with the output records filled beforehand, and
 * holds the results to the library's contract before keeping them. The checked values and lists
 * are copied into an Outcome, then free_ptr releases the library's lists, so an Outcome outlives
 * the call and same_outcome can compare it with a later one. Two globals take part: _igs is reset
 * before the call, and lgacte, read after it, decides the width of an act entry.
 */
#include "tests/fuzz/grouping.h"

#include <cstdio>
#include <cstring>

#include "tests/fuzz/fuzz_support.h"

namespace fuzz {
namespace {

// Fills a record with a byte no field of the result ever holds, so that a
// text the call should have written but did not shows up as unterminated.
template <class Record>
void poison(Record& r) {
    // List pointers left unwritten become non-null this way, so they are not mistaken for an empty
    // list.
    std::memset(static_cast<void*>(&r), 0x5a, sizeof r);
}

bool terminated(const char* text, std::size_t width) {
    return std::memchr(text, '\0', width) != nullptr;
}

// A list of `count` entries of `width` characters followed by its NUL, the
// entries themselves free of NULs (they are copied from RUM texts).
void check_list(const char* list, int32_t count, std::size_t width, const char* what) {
    expect(count >= 0, what);
    // A null list is accepted only with a count of 0; a non-null list with that count must still
    // begin with a NUL.
    if (list == nullptr) {
        expect(count == 0, what);
        return;
    }
    // Three entries of 6 make 18: bytes 0 to 17 must not be NUL and byte 18 must be. The count is
    // known not to be negative here, which the conversion to size_t relies on.
    const std::size_t length = static_cast<std::size_t>(count) * width;
    expect(std::memchr(list, '\0', length) == nullptr, what);
    expect(list[length] == '\0', what);
}

}  // namespace

bool same_outcome(const Outcome& a, const Outcome& b) {
    // Takes arrays by reference, so sizeof covers the whole array and bytes after a NUL are
    // compared too.
    const auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    const grp_result& r = a.res;
    const grp_result& s = b.res;
    bool equal = a.returned == b.returned && r.rum_count == s.rum_count && same(r.cmd, s.cmd) &&
                 same(r.ghm, s.ghm) && same(r.return_code, s.return_code) &&
                 same(r.rum_errors, s.rum_errors) && same(r.tree_codes, s.tree_codes) &&
                 same(r.general_codes, s.general_codes);
    const ghs_result& g = a.ghs;
    const ghs_result& h = b.ghs;
    equal = equal && same(g.ghs, h.ghs) && g.high_days == h.high_days &&
            g.short_stay == h.short_stay && g.act_count_1 == h.act_count_1 &&
            g.act_count_2 == h.act_count_2 && g.act_count_3 == h.act_count_3 &&
            g.act_group_type == h.act_group_type && g.has_z7580 == h.has_z7580 &&
            g.entry_exit_zero == h.entry_exit_zero && g.unit_days_04 == h.unit_days_04 &&
            g.unit_days_05 == h.unit_days_05 && g.unit_days_06 == h.unit_days_06 &&
            g.dialysis_acts == h.dialysis_acts;
    // Entries past the RUM count are compared as well; those the call leaves alone hold the same
    // poison in both outcomes.
    for (int k = 0; k < VQ_MAX_RUMS && equal; ++k)
        equal = g.units[k].igs_qualified == h.units[k].igs_qualified &&
                same(g.units[k].unit_type, h.units[k].unit_type) &&
                g.units[k].unit_days == h.units[k].unit_days;
    return equal && a.age_years == b.age_years && a.age_days == b.age_days &&
           a.stay_length == b.stay_length && a.diags == b.diags && a.acts == b.acts;
}

Outcome group_and_check(const std::vector<std::string>& rums, int32_t rum_count,
                        const std::string& table_dir, int32_t variant) {
    grp_input in{};
    // The engine may keep pointers into the texts only for the call: copies
    // of exactly their length, so that a read past a NUL is caught.
    std::vector<std::vector<char>> copies;
    for (std::size_t i = 0; i < rums.size() && i < VQ_MAX_RUMS; ++i) {
        copies.emplace_back(rums[i].begin(), rums[i].end());
        copies.back().push_back('\0');
    }
    // The engine gets pointers into copies, which therefore has to stay alive and unchanged until
    // grp returns. Slots without a text stay null from the zeroed input.
    for (std::size_t i = 0; i < copies.size(); ++i) in.rum[i] = copies[i].data();
    // Strictly less, because the copy below also takes the terminating NUL.
    expect(table_dir.size() < VQ_TABLE_DIR_SIZE, "table directory too long for grp_input");
    std::memcpy(in.table_dir, table_dir.c_str(), table_dir.size() + 1);
    in.rum_count = rum_count;
    in.variant = variant;

    grp_result res;
    ghs_result ghs;
    stay_info info;
    poison(res);
    poison(ghs);
    poison(info);
    // A global of the library: resetting it gives each call compared by same_outcome the same
    // starting value.
    _igs = 0;
    const int32_t returned = grp(in, &res, &ghs, &info);
    // Has to come before the lists are copied below: it establishes that they end in a NUL, which
    // the string assignments depend on.
    check_grouping(returned, rum_count, res, ghs, info);
    Outcome out;
    out.returned = returned;
    out.res = res;
    out.ghs = ghs;
    out.age_years = info.age_years;
    out.age_days = info.age_days;
    out.stay_length = info.stay_length;
    // Copied before free_ptr gives the list up. A null list leaves the string empty, so it
    // compares equal to an empty list.
    if (info.diag_list != nullptr) out.diags = info.diag_list;
    if (info.act_list != nullptr) out.acts = info.act_list;
    free_ptr();
    // free_ptr takes no argument yet must clear the pointers in this local record, so it has to be
    // called while info still exists.
    expect(info.diag_list == nullptr && info.act_list == nullptr,
           "free_ptr leaves the lists of the last stay_info set");
    return out;
}

void check_grouping(int32_t returned, int32_t rum_count, const grp_result& res,
                    const ghs_result& ghs, const stay_info& info) {
    expect(returned >= 0 && returned <= 999, "grp returns a value outside 0 to 999");
    // With 28 as rum_count the result must say 25; with 3 it must say 3.
    expect(res.rum_count == (rum_count > VQ_MAX_RUMS ? VQ_MAX_RUMS : rum_count),
           "rum_count of the result is not the capped count");
    expect(terminated(res.cmd, sizeof res.cmd), "cmd not NUL-terminated");
    expect(terminated(res.ghm, sizeof res.ghm), "ghm not NUL-terminated");
    expect(terminated(res.return_code, sizeof res.return_code), "return_code not NUL-terminated");
    // A returned 7 must be written as "007". For 0 the text is only required to be terminated.
    if (returned != 0) {
        char text[8];
        std::snprintf(text, sizeof text, "%03d", static_cast<int>(returned));
        expect(std::strcmp(text, res.return_code) == 0, "return_code differs from the value returned");
    }
    expect(res.rum_errors[0] == res.rum_count, "rum_errors[0] is not the RUM count");

    expect(ghs.ghs[4] == '\0', "ghs text not NUL-terminated");
    for (int k = 0; k < 4; ++k)
        expect(ghs.ghs[k] >= '0' && ghs.ghs[k] <= '9', "ghs text not four digits");

    // Checked before the width is chosen below, where anything other than 8 would be taken as 4.
    expect(lgacte == 4 || lgacte == 8, "lgacte neither 4 nor 8 after a call with RUMs");
    check_list(info.diag_list, info.diag_count, 6, "diag_list does not hold diag_count codes");
    // Two acts fill 52 characters when lgacte is 8 and 12 when it is 4.
    check_list(info.act_list, info.act_count, lgacte == 8 ? 26 : 6,
               "act_list does not hold act_count entries");
}

}  // namespace fuzz
