/*
 * Turns the fields of a RUM into one fixed-width text for tests of code that reads by column.
 * Fields are cut or padded, so a value of the wrong length does not move its neighbours. The lists
 * follow the fixed part, and a grouped record puts a 15-character header before the same text.
 */
#include "tests/support/rum_builder.h"

#include <cstdio>

namespace testsupport {

namespace {

// `s` cut or padded with blanks to `width`.
std::string fit(const std::string& s, std::size_t width) {
    std::string out = s.substr(0, width);
    out.resize(width, ' ');
    return out;
}

std::string two_digits(std::size_t n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02zu", n);
    return buf;
}

}  // namespace

std::string Rum::text() const {
    // Version 012 alone writes the cdam list; the act count must come from the list that is
    // written.
    const bool ccam = version != "012";
    const std::size_t acts = ccam ? ccam_acts.size() : cdam_acts.size();
    std::string t;
    t += fit(finess, 9);
    t += fit(version, 3);
    t += fit(rss, 7);
    t += fit(filler20, 20);
    t += fit(birth_date, 8);
    t += fit(sex, 1);
    t += fit(unit, 4);
    t += fit(unit_type, 2);
    t += fit(second_type, 2);
    t += fit(filler57, 1);
    t += fit(entry_date, 8);
    t += fit(entry_mode, 1);
    t += fit(provenance, 1);
    t += fit(exit_date, 8);
    t += fit(exit_mode, 1);
    t += fit(destination, 1);
    t += fit(postal_code, 5);
    t += fit(weight, 4);
    t += fit(sessions, 2);
    // A count left empty follows its list; a given one is kept, even if it disagrees.
    t += da_count.empty() ? two_digits(das.size()) : fit(da_count, 2);
    t += dad_count.empty() ? two_digits(dads.size()) : fit(dad_count, 2);
    t += act_count.empty() ? two_digits(acts) : fit(act_count, 2);
    t += fit(dp, 8);
    t += fit(dr, 8);
    t += fit(igs, 3);
    t += fit(filler114, 15);
    // The fixed part ends at 128 characters, so the first list item starts at column 129.
    for (const auto& d : das) t += fit(d, 8);
    for (const auto& d : dads) t += fit(d, 8);
    if (ccam) {
        for (const auto& a : ccam_acts)
            t += fit(a.date, 8) + fit(a.code, 8) + fit(a.check, 1) + fit(a.rest, 7) + fit(a.count, 2);
    } else {
        for (const auto& a : cdam_acts) t += fit(a.code, 4) + fit(a.count, 2);
    }
    return t;
}

std::string grouped(const std::string& classif_version, const std::string& ghm6,
                    const std::string& return_code, const Rum& rum) {
    const std::string form = rum.version == "012" ? "112" : "111";
    return fit(classif_version, 2) + fit(ghm6, 6) + " " + form + fit(return_code, 3) + rum.text();
}

}  // namespace testsupport
