/*
 * Draws synthetic stays from a seed and writes them as fixed-width RUM lines, together with the
 * grouping the demo tables give them. A weighted scenario fills a Plan, draft_stay turns it into a
 * Draft of typed fields, and that one Draft feeds both the grouping model and the text, so the two
 * agree. Generator::next runs these steps for one stay at a time on a shared 64-bit random state.
 * The order and number of draws are therefore part of the output: adding, dropping or moving a
 * draw changes what follows for the same seed. The functions taking RUM texts go the other way,
 * parsing them into a Draft for the same model.
 */
#include "tools/rssgen/rssgen.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <span>
#include <stdexcept>

#include "common/dates.h"
#include "common/fixed_field.h"
#include "engine/rum.h"
#include "engine/rum_layout.h"
#include "engine/table_format.h"

namespace rssgen {

namespace {

// The layout of the RUM texts a stay is written in.
const vq9::TextLayout& layout_of(Classification c, bool ccam) {
    // The two versions number their layouts in opposite order: CCAM has the higher number in 8.9
    // (008) and the lower one in 9 (011). rum_version must keep the same pairing.
    if (c == Classification::v89) return ccam ? vq9::kText008 : vq9::kText007;
    return ccam ? vq9::kText011 : vq9::kText012;
}


// A small generator of its own (splitmix64): the standard distributions may
// differ between library versions, and the same seed must give the same file
// everywhere.
class Random {
public:
    // Holds a reference to the caller's state, so a Random built anew for each stay carries on
    // where the last one stopped.
    explicit Random(std::uint64_t& state) : s_(state) {}
    std::uint64_t next() {
        // The state itself only advances by a fixed step; the lines below mix a copy of it. The
        // unsigned overflow is intended.
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n), n > 0.
    std::uint32_t below(std::uint32_t n) {
        // Multiplies a 64-bit draw by n and keeps the high half, which is below n without a
        // modulo. A draw of 2^63 with n = 6 gives 3.
        return static_cast<std::uint32_t>((static_cast<unsigned __int128>(next()) * n) >> 64);
    }
    // Uniform in [lo, hi].
    int between(int lo, int hi) {
        // Both ends can come out: between(0, 3) calls below(4). Requires lo <= hi. Equal bounds
        // still use up one draw.
        return lo + static_cast<int>(below(static_cast<std::uint32_t>(hi - lo + 1)));
    }
    // The top 53 bits become a double in [0, 1), so p = 0 never succeeds and p = 1 always does. A
    // draw is consumed in both cases.
    bool chance(double p) { return static_cast<double>(next() >> 11) * 0x1.0p-53 < p; }
    template <class T>
    T pick(std::initializer_list<T> items) {
        // Items are equally likely, so repeating one raises its odds: among {"S720", "M169",
        // "M545", "M545"}, M545 comes up half the time.
        return items.begin()[below(static_cast<std::uint32_t>(items.size()))];
    }

private:
    std::uint64_t& s_;
};

// ---------------------------------------------------------------------------
// What a scenario asks for, before dates, modes and units are drawn.

struct Range {
    int lo = 0;
    int hi = 0;
};

// The defaults describe an ordinary adult stay, so a scenario sets only what differs. The codes
// are views of string literals, which the Plan can hold without owning them.
struct Plan {
    std::string_view dp;
    std::vector<Act> acts;        // on the main RUM
    std::vector<int> counts;      // realisations of each of `acts`; 1 when not given
    Range los{1, 5};              // length of stay in days
    Range age{20, 90};            // years
    bool infant = false;          // age given in days instead
    Range age_days{0, 0};
    char sex = 0;                 // '1', '2', or 0 to draw
    int sessions = 0;             // a session stay: one RUM
    // Kept apart from sessions because dialysis may leave that count at 0 and must still be
    // drafted as a session stay, with its act and its fixed modes.
    bool session_stay = false;
    Act session_act = Act::haemodialysis;
    bool session_act_given = true;
    int weight = -1;              // grams; -1 leaves the field blank
    int igs = 0;
    double death_share = 0.02;
    bool multi = true;            // may be spread over several RUMs
    // It also puts the same DP on all RUMs of the stay, fixes the entry mode at 8 and rules out a
    // related diagnosis.
    bool newborn = false;         // newborn diagnoses as DAs, no warnings
    bool adult_das = true;
    std::string_view unit_type = "  ";
    std::string_view second_type = "  ";
    std::string_view other_unit_type = "  ";
};

using Fill = void (*)(Random&, Plan&);

void appendectomy(Random& r, Plan& p) {
    p.dp = r.pick<std::string_view>({"K358", "K359"});
    p.acts = {Act::appendectomy};
    p.los = {1, 6};
    p.age = {8, 88};
}
void hernia(Random& r, Plan& p) {
    p.dp = r.pick<std::string_view>({"K409", "K429"});
    p.acts = {Act::hernia_repair};
    p.los = {0, 4};
    p.age = {20, 90};
}
void cholecystectomy(Random&, Plan& p) {
    p.dp = "K801";
    p.acts = {Act::cholecystectomy};
    p.los = {1, 7};
    p.age = {25, 90};
}
void gastroenteritis(Random& r, Plan& p) {
    p.dp = r.pick<std::string_view>({"A09", "K529"});
    p.los = {1, 6};
    p.age = {2, 95};
}
void endoscopy(Random& r, Plan& p) {
    p.dp = r.pick<std::string_view>({"K922", "K801"});
    p.acts = {Act::endoscopy};
    p.los = {0, 5};
    p.age = {30, 95};
}
void digestive_medical(Random& r, Plan& p) {
    p.dp = r.pick<std::string_view>({"K922", "K650", "K801", "K358"});
    p.los = {1, 10};
    p.age = {18, 95};
}
void hypertension(Random&, Plan& p) {
    p.dp = "I10";
    p.los = {1, 5};
    p.age = {35, 95};
}
void infarction(Random& r, Plan& p) {
    p.dp = r.pick<std::string_view>({"I219", "I214"});
    p.los = {3, 14};
    p.age = {40, 95};
    p.death_share = 0.15;
    if (r.chance(0.3)) p.acts = {Act::echocardiography};
}
// The two branches give severity scores that do not overlap, 31 to 60 and 0 to 30. The low one
// straddles the threshold of 15 that supplements89 applies to adults.
void heart_failure(Random& r, Plan& p) {
    p.dp = r.pick<std::string_view>({"I500", "I501"});
    p.los = {3, 20};
    p.age = {50, 98};
    if (r.chance(0.3)) {
        p.igs = r.between(31, 60);
        p.unit_type = "02";
        p.acts = {Act::ventilation, Act::monitoring};
    } else {
        p.igs = r.between(0, 30);
    }
}
void catheterisation(Random& r, Plan& p) {
    p.dp = r.pick<std::string_view>({"I219", "I214", "I480"});
    p.acts = {Act::catheterisation};
    p.los = {1, 6};
    p.age = {40, 90};
}
void coronary_bypass(Random& r, Plan& p) {
    p.dp = r.pick<std::string_view>({"I219", "I214"});
    p.acts = {Act::coronary_bypass, Act::monitoring};
    if (r.chance(0.5)) p.acts.push_back(Act::transfusion);
    p.los = {6, 20};
    p.age = {45, 85};
    p.igs = r.between(10, 40);
    p.other_unit_type = "01";
}
void circulatory_other(Random&, Plan& p) {
    p.dp = "I480";
    p.los = {1, 6};
    p.age = {40, 95};
}
void hip_fracture(Random& r, Plan& p) {
    p.dp = r.pick<std::string_view>({"S720", "S721"});
    p.acts = {Act::hip_replacement};
    p.los = {5, 20};
    p.age = {60, 100};
}
void knee_surgery(Random& r, Plan& p) {
    p.dp = r.pick<std::string_view>({"M171", "M169"});
    p.acts = {Act::knee_arthroscopy};
    p.los = {0, 4};
    p.age = {25, 85};
}
void musculoskeletal_medical(Random& r, Plan& p) {
    p.dp = r.pick<std::string_view>({"S720", "M169", "M545", "M545"});
    p.los = {0, 8};
    p.age = {20, 95};
}
void back_surgery(Random&, Plan& p) {
    p.dp = "M545";
    p.acts = {Act::knee_arthroscopy};
    p.los = {1, 5};
    p.age = {30, 80};
}
void newborn(Random& r, Plan& p) {
    // Of twenty values, 11 give Z380, 4 P599, 2 P071, 2 P220 and 1 P969.
    const int kind = r.between(0, 19);
    p.dp = kind < 11 ? "Z380" : kind < 15 ? "P599" : kind < 17 ? "P071" : kind < 19 ? "P220" : "P969";
    p.infant = true;
    p.age_days = {0, 3};
    // The weight range depends on the diagnosis just chosen, so dp has to be set first. P071 takes
    // 800 to 2400 g and Z380 takes 2600 to 4300 g.
    p.weight = p.dp == "P071" ? r.between(800, 2400) : p.dp == "Z380" ? r.between(2600, 4300)
                                                                      : r.between(1300, 4200);
    p.los = {2, 8};
    p.newborn = true;
    p.adult_das = false;
    p.death_share = 0.0;
    p.other_unit_type = r.pick<std::string_view>({"06", "06", "05", "04"});
}
void palliative(Random& r, Plan& p) {
    p.dp = "Z515";
    p.los = {2, 30};
    p.age = {40, 98};
    p.death_share = 0.5;
    // Three times in ten the code 08 stands in the first unit type, three times in ten in the
    // second, and otherwise in neither.
    const int kind = r.between(0, 9);
    if (kind < 3) p.unit_type = "08";
    else if (kind < 6) p.second_type = "08";
}
void cosmetic(Random& r, Plan& p) {
    p.dp = r.pick<std::string_view>({"Z410", "Z411"});
    if (r.chance(0.7)) p.acts = {Act::skin_graft};
    p.los = {0, 2};
    p.age = {20, 70};
    p.death_share = 0.0;
}
void observation(Random&, Plan& p) {
    p.dp = "Z038";
    p.los = {0, 2};
    p.age = {1, 90};
}
void transplant(Random&, Plan& p) {
    p.dp = "N185";
    p.acts = {Act::kidney_transplant, Act::ventilation, Act::monitoring};
    p.los = {6, 25};
    p.age = {20, 70};
    p.unit_type = "01";
    p.death_share = 0.0;
}
// Shared by the session scenarios. It leaves los alone, since draft_stay derives the length of a
// session stay from the number of sessions. Turning multi off keeps the stay to one RUM.
void session(Plan& p, std::string_view dp, Act act, int sessions) {
    p.dp = dp;
    p.session_stay = true;
    p.session_act = act;
    p.sessions = sessions;
    p.multi = false;
    p.adult_das = false;
    p.death_share = 0.0;
    p.age = {18, 90};
}
void dialysis(Random& r, Plan& p) {
    // Now and then a single session coded without a session count.
    session(p, "Z491", Act::haemodialysis, r.chance(0.2) ? 0 : r.between(4, 13));
}
void chemotherapy(Random& r, Plan& p) { session(p, "Z511", Act::chemotherapy, r.between(1, 6)); }
void radiotherapy(Random& r, Plan& p) {
    session(p, "Z510", Act::radiotherapy, r.chance(0.3) ? 1 : r.between(5, 20));
}
void transfusion(Random& r, Plan& p) { session(p, "Z513", Act::transfusion, r.between(1, 3)); }
void other_session(Random& r, Plan& p) { session(p, "Z5188", Act::monitoring, r.between(1, 4)); }
void unrelated_surgery(Random& r, Plan& p) {
    // An operating act that belongs to another category than the diagnosis.
    switch (r.between(0, 2)) {
        case 0: p.dp = "I10"; p.acts = {Act::hip_replacement}; break;
        case 1: p.dp = "K922"; p.acts = {Act::coronary_bypass}; break;
        default: p.dp = "M545"; p.acts = {Act::cholecystectomy}; break;
    }
    p.los = {0, 6};
}
void organ_removal(Random& r, Plan& p) {
    p.dp = r.pick<std::string_view>({"K801", "I219"});
    static constexpr Act kRemovals[] = {
        Act::liver_removal, Act::liver_removal_2, Act::liver_removal_3, Act::kidney_removal,
        Act::kidney_removal_2, Act::kidney_removal_3, Act::heart_removal, Act::heart_removal_2,
        Act::heart_removal_3, Act::lung_removal, Act::intestine_removal, Act::pancreas_removal};
    const int n = r.between(1, 4);
    // Drawn with replacement, so a stay may carry the same removal twice. The RUM then lists two
    // acts, whose counts supplements89 adds under one code.
    for (int i = 0; i < n; ++i) p.acts.push_back(kRemovals[r.below(std::size(kRemovals))]);
    p.los = {1, 3};
    p.age = {18, 70};
    p.death_share = 0.0;
}
void tree_error(Random& r, Plan& p) {
    // The six cases are equally likely; the number in each case's remark is the return code it
    // aims at. They break one condition at a time on purpose, so a change to a diagnosis, age,
    // weight or session count here can move the stay to another leaf.
    switch (r.between(0, 5)) {
        case 0: p.dp = r.pick<std::string_view>({"R69", "E86", "J189"}); break;  // 21
        case 1:  // 22: a session diagnosis over several days without sessions
            p.dp = "Z491";
            p.los = {2, 10};
            p.multi = false;
            break;
        case 2: session(p, "K358", Act::haemodialysis, r.between(2, 6)); break;  // 26
        case 3:  // 27: dialysis sessions without a dialysis act
            session(p, "Z491", Act::echocardiography, r.between(2, 6));
            break;
        case 4:  // 24: a newborn diagnosis for an infant of a few months
            p.dp = "Z380";
            p.infant = true;
            p.age_days = {40, 300};
            p.weight = r.between(4000, 8000);
            p.newborn = true;
            p.adult_das = false;
            p.los = {1, 4};
            break;
        // Plan::weight stays at -1, which rum_text writes as blanks and facts_of reads as 0.
        default:  // 25: a newborn without a weight
            p.dp = "P599";
            p.infant = true;
            p.age_days = {0, 3};
            p.newborn = true;
            p.adult_das = false;
            p.los = {2, 6};
            break;
    }
}

// Version 8.9 only: stays for the kidney and tumour branches, heart surgery
// with ventilation, and acts of the fixed lists of the GHS step.
void kidney(Random& r, Plan& p) {
    p.dp = r.pick<std::string_view>({"N170", "N189"});
    p.los = {2, 15};
    p.age = {30, 90};
    if (r.chance(0.6)) {
        p.acts = {r.pick({Act::listed_haemodialysis, Act::peritoneal_dialysis, Act::haemodialysis})};
        // counts runs parallel to acts by position. An act beyond its end gets a count of 1.
        p.counts = {r.between(1, 6)};
    }
}
void tumour(Random& r, Plan& p) {
    p.dp = r.pick<std::string_view>({"C61", "C509"});
    p.los = {0, 10};
    p.age = {35, 90};
    if (r.chance(0.6)) {
        p.acts = {r.pick({Act::radiotherapy_1, Act::radiotherapy_2, Act::radiotherapy_3})};
        p.counts = {r.between(1, 5)};
    }
}
void heart_surgery_ventilated(Random& r, Plan& p) {
    p.dp = r.pick<std::string_view>({"I219", "I214"});
    p.acts = {Act::coronary_bypass, Act::mechanical_ventilation};
    p.counts = {1, r.between(1, 5)};
    if (r.chance(0.5)) {
        // When an act is appended to a plan that has counts, its count is appended too, so that
        // the positions keep matching.
        p.acts.push_back(Act::cardioversion);
        p.counts.push_back(1);
    }
    p.los = {6, 30};
    p.age = {45, 85};
    p.igs = r.between(5, 40);
}
void radiotherapy_elsewhere(Random& r, Plan& p) {
    // A radiotherapy act in a GHM outside the radiotherapy list.
    p.dp = r.pick<std::string_view>({"I10", "M545"});
    p.acts = {r.pick({Act::radiotherapy_1, Act::radiotherapy_2, Act::radiotherapy_3})};
    p.counts = {r.between(1, 3)};
    p.los = {1, 5};
    p.age = {30, 90};
}

// The weight is relative to the sum of its table, not a percentage: the table for version 9 adds
// up to 107, so a weight of 8 means 8 stays in 107. The longer table for 8.9 adds up to 121.
struct Scenario {
    unsigned weight;
    Fill fill;
};

constexpr Scenario kScenarios[] = {
    {8, appendectomy}, {6, hernia}, {4, cholecystectomy}, {6, gastroenteritis},
    {4, endoscopy}, {4, digestive_medical}, {5, hypertension}, {5, infarction},
    {5, heart_failure}, {4, catheterisation}, {3, coronary_bypass}, {3, circulatory_other},
    {5, hip_fracture}, {4, knee_surgery}, {4, musculoskeletal_medical}, {2, back_surgery},
    {6, newborn}, {3, palliative}, {2, cosmetic}, {1, observation}, {1, transplant},
    {6, dialysis}, {4, chemotherapy}, {3, radiotherapy}, {2, transfusion}, {1, other_session},
    {2, unrelated_surgery},
    {1, organ_removal}, {3, tree_error},
};

// Version 8.9: the same, and the stays that only its tree classifies.
constexpr Scenario kScenarios89[] = {
    {8, appendectomy}, {6, hernia}, {4, cholecystectomy}, {6, gastroenteritis},
    {4, endoscopy}, {4, digestive_medical}, {5, hypertension}, {5, infarction},
    {5, heart_failure}, {4, catheterisation}, {3, coronary_bypass}, {3, circulatory_other},
    {5, hip_fracture}, {4, knee_surgery}, {4, musculoskeletal_medical}, {2, back_surgery},
    {6, newborn}, {3, palliative}, {2, cosmetic}, {1, observation}, {1, transplant},
    {6, dialysis}, {4, chemotherapy}, {3, radiotherapy}, {2, transfusion}, {1, other_session},
    {2, unrelated_surgery},
    {1, organ_removal}, {3, tree_error},
    {5, kidney}, {4, tumour}, {3, heart_surgery_ventilated}, {2, radiotherapy_elsewhere},
};

Fill draw_scenario(Random& r, Classification c) {
    const std::span<const Scenario> scenarios =
        c == Classification::v89 ? std::span<const Scenario>(kScenarios89) : std::span<const Scenario>(kScenarios);
    unsigned total = 0;
    for (const Scenario& s : scenarios) total += s.weight;
    // Walks the table, taking off weights until x falls inside one. With x = 9, the first weight
    // of 8 leaves 1, which is below 6, so hernia is chosen.
    unsigned x = r.below(total);
    for (const Scenario& s : scenarios) {
        if (x < s.weight) return s.fill;
        x -= s.weight;
    }
    // Not reached, since x starts below the sum of the same weights; it gives the function a
    // result on every path.
    return scenarios[0].fill;
}

// ---------------------------------------------------------------------------
// The stay with every field drawn, before it is written as text.

struct DraftAct {
    Act act;
    int count = 1;
    int day = 0;  // day number of the act, 0 for a blank date
};

struct DraftRum {
    std::string dp, dr;
    std::vector<std::string> das, dads;
    std::vector<DraftAct> acts;
    int duration = 0;
    // Day numbers, so that a duration is a plain difference; date_text turns them into calendar
    // dates for the text.
    int entry_day = 0, exit_day = 0;
    char entry_mode = '8', provenance = ' ', exit_mode = '8', destination = ' ';
    std::string unit, unit_type = "  ", second_type = "  ";
    int igs = 0;
    // The other fields keep their correct values when a fault is set. rum_text writes the wrong
    // value in place of the right one, and the model goes by this flag.
    Fault fault = Fault::none;
};

// The RUMs stand in the order of the stay, and there is at least one: the code below uses front()
// and back() without testing for an empty list.
struct Draft {
    char sex = '1';
    common::Date birth;
    int sessions = 0;
    int weight = -1;
    std::string_view postal;
    std::vector<DraftRum> rums;
};

constexpr std::string_view kPostalCodes[] = {
    "75012", "75015", "69003", "13001", "13008", "33000", "59000", "31000", "67000",
    "44000", "35000", "2A004", "2B123", "97411", "51100", "87000",
};

// Clamped so that the result fills exactly two characters: 7 gives "07" and 120 gives "99".
std::string two_digits(int n) {
    char t[8];
    std::snprintf(t, sizeof t, "%02d", std::clamp(n, 0, 99));
    return t;
}

// Day, month and year without separators: 5 March 2021 becomes "05032021".
std::string date_text(const common::Date& d) {
    char t[16];
    std::snprintf(t, sizeof t, "%02d%02d%04d", d.day, d.month, d.year);
    return t;
}
std::string date_text(int day_number) { return date_text(common::date_of_day_number(day_number)); }

// Associated diagnoses of an adult stay: mostly none, else a mix of plain
// codes and complications of both levels, and now and then an external cause.
void draw_adult_das(Random& r, char sex, std::string_view dp, std::vector<std::string>& out) {
    // Four draws in ten give no associated diagnosis, three give one, two give two and one gives
    // three.
    const int n = r.pick({0, 0, 0, 0, 1, 1, 1, 2, 2, 3});
    for (int i = 0; i < n; ++i) {
        std::string_view code;
        const int kind = r.between(0, 19);
        // Out of twenty, 10 take the first list, 7 the second and 3 the last.
        if (kind < 10) {
            code = r.pick<std::string_view>({"E119", "I10", "Z7580", "W19", "V892", "N185"});
            // The code goes with the sex of the stay, so no sex warning arises here. The opposite
            // pairing is added on purpose near the end of draft_stay.
            if (kind == 0) code = sex == '1' ? "N40" : "N951";
        } else if (kind < 17) {
            code = r.pick<std::string_view>({"I500", "I501", "I480", "K922", "E86", "J189", "D62"});
        } else {
            code = r.pick<std::string_view>({"K650", "N179", "T814", "E43"});
        }
        // A code equal to the RUM's own DP is dropped, so fewer than n may come out. The same code
        // can still be added twice.
        if (code != dp) out.emplace_back(code);
    }
}

// Splits the length of stay over the RUMs. The main RUM (the one with the
// scenario's acts) gets the strictly longest unit, so that it is the stay's
// main RUM whatever the other units' diagnoses.
std::vector<int> split_durations(Random& r, int los, int rums, int main) {
    // The other units get at most (los - 1) / rums days and the main one gets the rest. With 10
    // days over 3 RUMs, the others have at most 3 each and the main RUM at least 4. Several RUMs
    // need los >= 1, which draft_stay ensures; with a single RUM nothing is drawn and it takes the
    // whole stay.
    std::vector<int> d(static_cast<std::size_t>(rums), 0);
    int rest = los;
    for (int i = 0; i < rums; ++i) {
        if (i == main) continue;
        d[static_cast<std::size_t>(i)] = r.between(0, (los - 1) / rums);
        rest -= d[static_cast<std::size_t>(i)];
    }
    d[static_cast<std::size_t>(main)] = rest;
    return d;
}

// Modes of entry and exit: allowed pairs only, and chained between units by a
// transfer inside the establishment ("6" with "1").
void draw_modes(Random& r, const Plan& p, Draft& d) {
    DraftRum& first = d.rums.front();
    // For an ordinary stay, seven draws in ten enter by mode 8, two by mode 7 and one by mode 6.
    // Session and newborn stays use up the draw but enter by mode 8 regardless.
    const int entry = r.between(0, 9);
    if (p.session_stay || p.newborn || entry < 7) {
        first.entry_mode = '8';
        first.provenance = p.session_stay || p.newborn ? ' ' : r.pick({' ', ' ', '5', '7'});
    } else if (entry < 9) {
        first.entry_mode = '7';
        first.provenance = r.pick({'1', '2', '3', '4'});
    } else {
        first.entry_mode = '6';
        first.provenance = r.pick({'2', '3', '4'});
    }
    // Ties the exit of each RUM to the entry of the next. The first entry and the last exit are
    // outside the chain and are set separately, so a single RUM gets both of those and no
    // transfer.
    for (std::size_t i = 0; i + 1 < d.rums.size(); ++i) {
        d.rums[i].exit_mode = '6';
        d.rums[i].destination = '1';
        d.rums[i + 1].entry_mode = '6';
        d.rums[i + 1].provenance = '1';
    }
    DraftRum& last = d.rums.back();
    const int exit = r.between(0, 19);
    // Death is tested before the exit draw is used and leaves the destination blank. Otherwise a
    // session stay leaves by mode 8, and other stays do so in 16 draws of 20, by mode 7 in 3 and
    // by mode 6 in 1.
    if (r.chance(p.death_share)) {
        last.exit_mode = '9';
        last.destination = ' ';
    } else if (p.session_stay || exit < 16) {
        last.exit_mode = '8';
        last.destination = p.session_stay ? ' ' : r.pick({' ', ' ', ' ', '7'});
    } else if (exit < 19) {
        last.exit_mode = '7';
        last.destination = r.pick({'1', '2', '3', '4'});
    } else {
        last.exit_mode = '6';
        last.destination = r.pick({'2', '3', '4'});
    }
}

common::Date draw_birth(Random& r, const Plan& p, int entry_day) {
    // Infants are placed by an exact number of days before entry, as the newborn conditions depend
    // on days.
    if (p.infant) return common::date_of_day_number(entry_day - r.between(p.age_days.lo, p.age_days.hi));
    const common::Date entry = common::date_of_day_number(entry_day);
    // Days stop at 28 so that any month is valid. Only the years are subtracted, so the real age
    // can be one less than drawn: entry on 1 March 2020 with a draw of 18 and a birthday of 15
    // June gives 17. The model works out the age from the dates again, so this does no harm.
    return common::Date{r.between(1, 28), r.between(1, 12), entry.year - r.between(p.age.lo, p.age.hi)};
}

// Draws every field of a stay of at most `max_rums` RUMs.
Draft draft_stay(Random& r, const Options& o, const Plan& p, int max_rums, bool ccam) {
    Draft d;
    d.sex = p.sex != 0 ? p.sex : r.pick({'1', '2'});
    d.postal = kPostalCodes[r.below(std::size(kPostalCodes))];
    d.weight = p.weight;
    d.sessions = p.sessions;

    int los = r.between(p.los.lo, p.los.hi);
    // Several sessions spread over at least as many days as there are sessions, up to 28; one
    // session or none makes a same-day stay. This replaces the length drawn above, but that draw
    // is still used up.
    if (p.session_stay) los = p.sessions > 1 ? r.between(p.sessions, 28) : 0;
    int rums = 1;
    // The number of RUMs is at most los + 1, so a one-day stay has two at most. The share is drawn
    // only if a split is possible at all, which makes the sequence of draws depend on the plan.
    if (p.multi && los >= 1 && max_rums > 1 && r.chance(o.multi_rum_share))
        rums = r.between(2, std::min(max_rums, los + 1));
    const int main = r.between(0, rums - 1);
    const std::vector<int> durations = split_durations(r, los, rums, main);

    // Entry between 2019 and 2023: after every act's first day of validity,
    // before today, and after the retired act's last day.
    int day = r.between(common::day_number("01012019"), common::day_number("31122023"));
    // The birth date is set back from the first entry, before day moves on with the units.
    d.birth = draw_birth(r, p, day);
    const bool main_is_z = !p.dp.empty() && p.dp.front() == 'Z';
    for (int i = 0; i < rums; ++i) {
        DraftRum u;
        u.duration = durations[static_cast<std::size_t>(i)];
        u.entry_day = day;
        u.exit_day = day + u.duration;
        // The next unit starts on the day this one ends, so the durations add up to los.
        day = u.exit_day;
        char unit[8];
        // Neighbouring units can draw the same number by chance. Under version 8.9 they are then
        // merged like those given one unit on purpose, because the model compares the numbers
        // themselves.
        std::snprintf(unit, sizeof unit, "%04d", r.between(1001, 1040));
        u.unit = unit;
        if (i == main) {
            u.dp = std::string(p.dp);
            u.unit_type = std::string(p.unit_type);
            u.second_type = std::string(p.second_type);
            u.igs = p.igs;
            for (std::size_t k = 0; k < p.acts.size(); ++k)
                u.acts.push_back(DraftAct{p.acts[k], k < p.counts.size() ? p.counts[k] : 1});
            // The count follows the number of sessions, but is at least 1, so a session stay
            // without a session count still shows its act once.
            if (p.session_stay && p.session_act_given)
                u.acts.push_back(DraftAct{p.session_act, std::max(p.sessions, 1)});
            if (!p.newborn && !p.session_stay && r.chance(0.1)) {
                const std::string_view dr = r.pick<std::string_view>({"E119", "I10", "N185"});
                // A related diagnosis equal to the DP is left out, so slightly fewer than one RUM
                // in ten has one.
                if (dr != p.dp) u.dr = std::string(dr);
            }
        } else {
            // Another unit: the same diagnosis, or (when the main one is not a
            // Z code, so that the main unit keeps its place) one of another kind.
            u.dp = main_is_z || p.newborn || r.chance(0.5)
                       ? std::string(p.dp)
                       : std::string(r.pick<std::string_view>({"I10", "E119", "J189", "I480", "M545", "K922"}));
            u.unit_type = std::string(p.other_unit_type);
            if (r.chance(0.3))
                u.acts.push_back(DraftAct{r.pick({Act::echocardiography, Act::monitoring, Act::transfusion})});
        }
        if (p.adult_das) draw_adult_das(r, d.sex, u.dp, u.das);
        if (p.newborn && u.dp != "P220" && r.chance(0.2)) u.das.emplace_back("P220");
        if (r.chance(0.1)) u.dads.emplace_back(r.pick<std::string_view>({"Z921", "Z880", "Y831"}));
        for (DraftAct& a : u.acts) {
            if (a.count == 0) a.count = 1;
            // Nine CCAM acts in ten get a date within their unit. For CdAM the day stays 0, and no
            // draw is made, as the left operand already settles the test.
            a.day = ccam && r.chance(0.9) ? r.between(u.entry_day, u.exit_day) : 0;
        }
        d.rums.push_back(std::move(u));
    }
    // Now and then a warning the checks raise without blocking the stay.
    if (!p.newborn && !p.session_stay && r.chance(0.03)) {
        DraftRum& u = d.rums[static_cast<std::size_t>(main)];
        switch (r.between(0, 2)) {
            // These extras come after the loop that dates the acts, so they bring their own date.
            // The withdrawn act leads to warning 74. The retired one, dated years after its last
            // valid day, gives 78, or 74 under version 8.9. A diagnosis of the other sex gives 92.
            case 0: u.acts.push_back(DraftAct{Act::withdrawn, 1, ccam ? u.entry_day : 0}); break;
            case 1:
                if (ccam) {
                    u.acts.push_back(DraftAct{Act::retired, 1, u.entry_day});
                    break;
                }
                // The retired act concerns CCAM validity, so a CdAM stay takes the mismatched
                // diagnosis instead.
                [[fallthrough]];
            default: u.das.emplace_back(d.sex == '1' ? "N951" : "N40"); break;
        }
    }
    // Comes last because the chain of modes needs the complete list of RUMs.
    draw_modes(r, p, d);
    return d;
}

// ---------------------------------------------------------------------------
// The grouping the demo tables give a draft, derived as the engine derives it.

std::string six(std::string_view code) {
    // Cuts or pads to six characters, "I10" to "I10" plus three blanks, so that codes of different
    // lengths compare on equal terms.
    std::string s(code.substr(0, 6));
    s.resize(6, ' ');
    return s;
}

bool is_operating(const ActDef& a) { return (a.row.b0 & 128) != 0; }

// The main RUM among RUMs first to last: operated units first, then units
// whose principal diagnosis is not a Z code; within a group the longest unit,
// the last of equal ones with a related diagnosis (or the last when none has
// one).
std::size_t main_rum(const std::vector<DraftRum>& rums, std::size_t first, std::size_t last) {
    // Starts above the worst group, 4, so the first RUM examined is taken. Both bounds are
    // inclusive.
    int best_group = 5;
    std::size_t best = first;
    for (std::size_t i = first; i <= last; ++i) {
        const DraftRum& u = rums[i];
        bool operated = false;
        for (const DraftAct& a : u.acts) operated = operated || is_operating(act_def(a.act));
        const bool z = !u.dp.empty() && common::to_upper(u.dp.front()) == 'Z';
        // 1 is operated without a Z code, 2 operated with one, 3 not operated without a Z code and
        // 4 not operated with one. A lower group wins whatever the durations.
        const int group = operated ? (z ? 2 : 1) : (z ? 4 : 3);
        if (group < best_group) {
            best_group = group;
            best = i;
        } else if (group == best_group) {
            const DraftRum& kept = rums[best];
            // On equal durations the later RUM wins, unless it lacks a related diagnosis that the
            // kept one has. With three equal units and a DR on the second alone, the second
            // replaces the first and the third does not replace it.
            if (u.duration > kept.duration ||
                (u.duration == kept.duration && !(common::is_blank(u.dr) && !common::is_blank(kept.dr))))
                best = i;
        }
    }
    return best;
}
// Needs at least one RUM, as the last index is size() - 1.
std::size_t main_rum(const Draft& d) { return main_rum(d.rums, 0, d.rums.size() - 1); }

// Version 8.9: runs of consecutive RUMs of one unit become one RUM, a copy of
// the run's main RUM with the entry of its first member and the exit of its
// last; the other members' principal and related diagnoses count as
// associated ones, and the acts of every member are the merged RUM's.
Draft merge_units(const Draft& d) {
    Draft m = d;
    m.rums.clear();
    // Only neighbours merge: units A, A, B, A give three RUMs, because the last A does not join
    // the first two.
    for (std::size_t first = 0; first < d.rums.size();) {
        std::size_t last = first;
        while (last + 1 < d.rums.size() && d.rums[last + 1].unit == d.rums[first].unit) ++last;
        const std::size_t main = main_rum(d.rums, first, last);
        // Starting from a copy keeps the main RUM's diagnoses, severity score and unit types. The
        // other members' severity scores are lost in the merge.
        DraftRum u = d.rums[main];
        u.entry_day = d.rums[first].entry_day;
        u.entry_mode = d.rums[first].entry_mode;
        u.provenance = d.rums[first].provenance;
        u.exit_day = d.rums[last].exit_day;
        u.exit_mode = d.rums[last].exit_mode;
        u.destination = d.rums[last].destination;
        u.duration = std::min(u.exit_day - u.entry_day, 999);
        // The copied acts are cleared because the loop below adds those of all members, the main
        // RUM included; otherwise its acts would count twice.
        u.acts.clear();
        for (std::size_t i = first; i <= last; ++i) {
            if (i != main) {
                u.das.push_back(d.rums[i].dp);
                // A member without a related diagnosis adds an empty code here; retained_diagnoses
                // filters it out.
                u.das.push_back(d.rums[i].dr);
                u.das.insert(u.das.end(), d.rums[i].das.begin(), d.rums[i].das.end());
            }
            u.acts.insert(u.acts.end(), d.rums[i].acts.begin(), d.rums[i].acts.end());
        }
        m.rums.push_back(std::move(u));
        first = last + 1;
    }
    return m;
}

// Goes by the first letter alone, U to Y. An empty code counts as no external cause and has to be
// caught by the blank test.
bool external_cause(std::string_view code) {
    const char c = code.empty() ? ' ' : common::to_upper(code.front());
    return c >= 'U' && c <= 'Y';
}

// The retained diagnoses: the main DP and DR, the other DPs, then every other
// diagnosis that is not a duplicate, blank or an external cause.
std::vector<std::string> retained_diagnoses(const Draft& d, std::size_t m) {
    // Position matters to the readers of this list: index 0 is the main DP, index 1 its DR, and
    // the associated entries start at 2.
    std::vector<std::string> list;
    const auto listed = [&](const std::string& c) { return std::find(list.begin(), list.end(), c) != list.end(); };
    const DraftRum& main = d.rums[m];
    list.push_back(six(main.dp));
    // A DR that repeats the DP becomes a blank entry instead of being skipped, since
    // associated_has expects the DR at index 1.
    list.push_back(six(main.dr) == six(main.dp) ? six("") : six(main.dr));
    for (std::size_t i = 0; i < d.rums.size(); ++i)
        if (i != m && !listed(six(d.rums[i].dp))) list.push_back(six(d.rums[i].dp));
    for (std::size_t i = 0; i < d.rums.size(); ++i) {
        std::vector<std::string> after;
        // The main RUM's own DR is already at index 1, so only the DRs of the other RUMs join the
        // associated entries.
        if (i != m) after.push_back(six(d.rums[i].dr));
        for (const std::string& da : d.rums[i].das) after.push_back(six(da));
        for (const std::string& c : after)
            if (!listed(c) && !external_cause(c) && !common::is_blank(c)) list.push_back(c);
    }
    return list;
}

bool excludes(const DiagDef& da, std::uint8_t bit) {
    // 0 marks both "no bit" and the end of an exclusion list. Without the first test, a code with
    // no bit would match the padding and seem excluded.
    return bit != 0 && (da.excludes[0] == bit || da.excludes[1] == bit);
}

// The associated-diagnosis test of the tree with its exclusions.
bool associated_has(const std::vector<std::string>& list, std::uint8_t mask) {
    // Looks for one associated entry whose level is in the mask and which neither the DP nor the
    // DR excludes. The mask 3 accepts levels 1 and 2, the mask 2 only the severe ones.
    const DiagDef* dp = find_diagnosis(list[0]);
    const DiagDef* dr = find_diagnosis(list[1]);
    // A DP that is unknown or has no bit gives 0, and then the first entry of a fitting level
    // decides, whatever the DR would exclude.
    const std::uint8_t b1 = dp != nullptr ? dp->exclusion_bit : 0;
    const std::uint8_t b2 = dr != nullptr && !common::is_blank(list[1]) ? dr->exclusion_bit : 0;
    for (std::size_t e = 2; e < list.size(); ++e) {
        const DiagDef* da = find_diagnosis(list[e]);
        if (da == nullptr || (da->severity & mask) == 0) continue;
        if (b1 == 0) return true;  // no exclusions for this DP
        if (da->excludes[0] == 0 || (!excludes(*da, b1) && !excludes(*da, b2))) return true;
    }
    return false;
}

// The age in years and days as the checks compute it from the first entry.
void age_of(const common::Date& birth, int entry_day, int& years, int& days) {
    const common::Date e = common::date_of_day_number(entry_day);
    years = e.year - birth.year;
    days = 0;
    // Works on the difference of calendar years. From 2 up, the age is in years, less one before
    // the birthday, and days is 0. Below that, the days decide: born 20 December 2020 and entered
    // 5 January 2021 gives 0 years and 16 days, while 435 days gives 1 year and 0 days.
    if (years > 1) {
        if (e.month < birth.month || (e.month == birth.month && e.day < birth.day)) --years;
        return;
    }
    const int n = std::min(entry_day - common::day_number(birth), 999);
    if (n < 366) {
        years = 0;
        days = n;
    }
}

bool valid_act(const ActDef& a) { return !a.retired; }

TreeFacts facts_of(const Draft& d, const std::vector<std::string>& list) {
    TreeFacts f;
    // An unknown DP leaves the category at 0, the value for none.
    if (const DiagDef* dp = find_diagnosis(list[0]); dp != nullptr) {
        f.dp_category = dp->category;
        f.dp_subcategory = dp->subcategory;
        f.dp_group89 = dp->group89;
    }
    const DraftRum& first = d.rums.front();
    const DraftRum& last = d.rums.back();
    f.sessions = d.sessions;
    const bool same_day = first.entry_day == last.exit_day;
    f.sessions_given = d.sessions != 0;
    f.same_day_no_sessions = same_day && d.sessions == 0;
    // Start true and are cleared by the first operating act of another kind. With no operating act
    // they would remain true, so they are combined with any_operating at the end.
    bool all_dig = true, all_circ = true, all_ortho = true;
    for (const DraftRum& u : d.rums) {
        for (const DraftAct& a : u.acts) {
            const ActDef& def = act_def(a.act);
            // An act past its validity contributes nothing to the tree facts; it shows up through
            // warnings_of instead.
            if (!valid_act(def)) continue;
            if (is_operating(def)) {
                f.any_operating = true;
                all_dig = all_dig && (def.row.b1 & 1) != 0;
                all_circ = all_circ && (def.row.b1 & 2) != 0;
                all_ortho = all_ortho && (def.row.b1 & 4) != 0;
            }
            f.endoscopy = f.endoscopy || (def.row.b1 & 8) != 0;
            f.catheterisation = f.catheterisation || (def.row.b1 & 16) != 0;
            f.transplant = f.transplant || (def.row.b2 & 1) != 0;
            f.dialysis = f.dialysis || (def.row.b27 & 64) != 0;
            f.radiotherapy89 = f.radiotherapy89 || (def.row.b3 & 1) != 0;
            f.ventilation89 = f.ventilation89 || (def.row.b3 & 2) != 0;
        }
        // The length is the sum of the unit durations, each capped at 999, while the severity
        // score is the highest of the stay.
        f.length_of_stay += std::min(u.duration, 999);
        f.igs = std::max(f.igs, u.igs);
    }
    f.all_operating_digestive = f.any_operating && all_dig;
    f.all_operating_circulatory = f.any_operating && all_circ;
    f.all_operating_orthopaedic = f.any_operating && all_ortho;
    f.complication = associated_has(list, kComplication | kSevereComplication);
    f.severe_complication = associated_has(list, kSevereComplication);
    age_of(d.birth, first.entry_day, f.age_years, f.age_days);
    // A blank weight, held as -1, counts as 0 in the tree.
    f.weight = std::max(d.weight, 0);
    f.exit_mode = last.exit_mode - '0';
    return f;
}

// Class of a warning for the choice of the return code (only the warnings a
// draft can raise).
int warning_class(int code) {
    // A lower class takes precedence when the return code is chosen in expected_grouping.
    switch (code) {
        case 68: case 87: return 1;
        case 74: case 78: return 2;
        case 92: return 3;
        default: return 9;
    }
}

// The warnings the checks raise on a draft.
std::vector<int> warnings_of(const Draft& d, bool ccam, Classification c) {
    // The same warning may be listed more than once. That has no effect, because the caller keeps
    // a single code by rank.
    std::vector<int> w;
    for (const DraftRum& u : d.rums) {
        if (const DiagDef* dp = find_diagnosis(u.dp); dp != nullptr) {
            if ((dp->validity & 2) != 0) w.push_back(68);
            if (dp->review) w.push_back(87);
        }
        for (const std::string& da : u.das) {
            const DiagDef* def = find_diagnosis(da);
            if (def == nullptr) continue;
            if ((d.sex == '1' && def->sex == SexOnly::female) || (d.sex == '2' && def->sex == SexOnly::male))
                w.push_back(92);
        }
        for (const DraftAct& a : u.acts) {
            const ActDef& def = act_def(a.act);
            // Withdrawal is tested first, so one act raises at most one of the two warnings.
            // Validity dates are tested for CCAM acts only.
            if ((def.row.b16 & 2) != 0) w.push_back(74);
            // Version 8.9 reports an act outside its validity as 74.
            else if (ccam && def.retired) w.push_back(c == Classification::v89 ? 74 : 78);
        }
    }
    return w;
}

int blocking_code(Fault f) {
    // The length and version faults concern the line rather than a field and give 0 here, so
    // expected_grouping goes on to the tree with the draft's values. Stay::has_line_fault lets a
    // caller tell such stays apart.
    switch (f) {
        case Fault::blank_dp: return 40;
        case Fault::bad_sex: return 17;
        case Fault::bad_entry: return 21;
        case Fault::bad_entry_mode: return 25;
        default: return 0;
    }
}

StayGrouping expected_grouping(const Draft& d, bool ccam, Classification c) {
    int blocking = 0;
    for (const DraftRum& u : d.rums) {
        const int c = blocking_code(u.fault);
        // The lowest blocking code of the stay wins: a blank DP (40) in one RUM and a bad sex (17)
        // in another give 17.
        if (c != 0 && (blocking == 0 || c < blocking)) blocking = c;
    }
    if (blocking != 0) return StayGrouping{"90Z00Z", blocking};
    // The checks see the RUMs as given; the classification of version 8.9
    // sees them merged.
    const Draft classified = c == Classification::v89 ? merge_units(d) : d;
    // The index refers to the merged RUMs, so it may be used with classified but not with d.
    const std::size_t m = main_rum(classified);
    const std::vector<std::string> list = retained_diagnoses(classified, m);
    const Grouping g = demo_tree(facts_of(classified, list), c);
    // A return code from the leaf outranks the warnings, which come into play when the tree ends
    // without one.
    if (g.return_code != 0) return StayGrouping{g.ghm, g.return_code};
    // 0 means nothing chosen yet. Then the lowest class wins, and the lowest code within it: 74
    // with 87 gives 87 (class 1 before 2), and 68 with 87 gives 68.
    int chosen = 0;
    for (int w : warnings_of(d, ccam, c))
        if (chosen == 0 || warning_class(w) < warning_class(chosen) ||
            (warning_class(w) == warning_class(chosen) && w < chosen))
            chosen = w;
    return StayGrouping{g.ghm, chosen};
}

// Version 8.9: the fixed lists of the GHS step, searched as texts.
namespace lists89 {
// The separators keep a six-character GHM from matching across two neighbouring entries in a
// substring search.
constexpr std::string_view kDialysisGhms = "11M05V*11M05W*24Z01Z*24M21Z";
constexpr std::string_view kRadiotherapyGhms =
    "17K03Z*17K04Z*17M05Z*24Z03Z*24Z04Z*24Z05Z*24Z06Z*24Z07Z*27Z02Z*27Z03Z";
constexpr std::string_view kIntensiveCareGhms =
    "05C02Z*05C03V*05C03W*05C04V*05C04W*05C05V*05C05W*05C06V*05C06W*05C07Z*05C09Z*04C01S*06C02Z*05M14Z*22Z02Z*"
    "22C02Z";
// The CdAM list comes first and the CCAM list second. Both have the same type, so the compiler
// would not notice if an initialiser swapped them.
struct ByKind {
    std::string_view cdam, ccam;
    std::string_view of(bool ccam_acts) const { return ccam_acts ? ccam : cdam; }
};
// These entries have no separators, which works as long as a searched code has the same length and
// shape as they do: a letter and three digits, or eight characters with the phase. The starred
// CCAM lists further down hold seven characters, without the phase.
constexpr ByKind kDialysis{"N122N123N163N164N185", "JVJF0010JVJF0030JVJF0040JVJF0080"};
constexpr ByKind kRadiotherapy1{"C060C062C064C066C069C071", "AANL0010AANL0020AZNL0010QZNL0010ZZNL0450ZZNL0460ZZNL0470"};
constexpr ByKind kRadiotherapy2{
    "C022C023C025C026C028C029C032C033C035C036C038C039C041C042C044C045C047C048C050C051C053C054",
    "ZZNL0230ZZNL0240ZZNL0260ZZNL0300ZZNL0310ZZNL0320ZZNL0330ZZNL0340ZZNL0350ZZNL0390ZZNL0400ZZNL0420ZZNL0430"
    "ZZNL0440"};
constexpr ByKind kRadiotherapy3{
    "C021C024C027C030C031C034C037C040C043C046C049C052C067C096",
    "ZZNL0200ZZNL0210ZZNL0220ZZNL0250ZZNL0270ZZNL0280ZZNL0290ZZNL0360ZZNL0370ZZNL0380ZZNL0410"};
constexpr ByKind kVentilation{"D170D171", "GLLD015*"};
constexpr ByKind kQualifying{
    "D101D106D108D110D111D112D113D127D150D151D154D172",
    "ABQP001*DCJB001*DCJB002*DERP004*DERP005*DFNF001*DKMD001*DKMD002*EQCF001*EQLF002*EQLF003*EQMF002*EQMF003*"
    "EQMP001*EQQP004*EQQP013*FEJF001*FEJF002*FELF003*FELF004*FELF005*FELF012*GLJF001*GLJF002*GLLD001*GLLD003*"
    "GLLD004*GLLD007*GLLD008*GLLD009*GLLD010*GLLD011*GLLD012*GLLP004*GLQP015*JVJB002*JVJF002*JVJF003*JVJF005*"
    "JVJF006*JVJF007*"};
bool in(std::string_view list, std::string_view item) { return list.find(item) != std::string_view::npos; }
}  // namespace lists89

std::string_view code_in(const DraftAct& a, bool ccam) {
    const ActDef& def = act_def(a.act);
    return ccam ? def.ccam : def.cdam;
}

// Version 8.9: the supplements of variant 1 of a clean stay grouped in `ghm`.
Supplements89 supplements89(const Draft& d, bool ccam, std::string_view ghm) {
    using namespace lists89;
    Supplements89 s;
    // The retained acts: valid ones, one entry per code with the counts summed.
    std::vector<std::pair<std::string_view, int>> retained;
    for (const DraftRum& u : d.rums)
        for (const DraftAct& a : u.acts) {
            if (!valid_act(act_def(a.act))) continue;
            const std::string_view code = code_in(a, ccam);
            const auto same = std::find_if(retained.begin(), retained.end(), [&](const auto& r) { return r.first == code; });
            // Occurrences of one code are added up across the whole stay and stop at 99; a count
            // of 0 is taken as 1.
            if (same != retained.end()) same->second = std::min(same->second + std::max(a.count, 1), 99);
            else retained.emplace_back(code, std::max(a.count, 1));
        }
    for (const auto& [code, count] : retained) {
        // Dialysis acts count only outside the listed dialysis GHMs, and the three radiotherapy
        // counts follow the same rule with their own list.
        if (!in(kDialysisGhms, ghm) && in(kDialysis.of(ccam), code)) s.dialysis_acts += count;
        if (!in(kRadiotherapyGhms, ghm)) {
            if (in(kRadiotherapy1.of(ccam), code)) s.act_count_1 += count;
            if (in(kRadiotherapy2.of(ccam), code)) s.act_count_2 += count;
            if (in(kRadiotherapy3.of(ccam), code)) s.act_count_3 += count;
        }
    }
    // Intensive care: each qualifying RUM adds the duration of its merged
    // unit, once per unit; a stay marked with no day counts 1.
    const int cmd = (ghm[0] - '0') * 10 + (ghm[1] - '0');
    const bool listed = cmd != 15 && cmd != 24 && cmd != 26 && cmd != 27 && in(kIntensiveCareGhms, ghm);
    int years = 0, days = 0;
    age_of(d.birth, d.rums.front().entry_day, years, days);
    bool marked = false;
    // The index of the last run already counted, starting at a value that no run can have.
    std::size_t counted_first = d.rums.size();
    for (std::size_t first = 0; first < d.rums.size();) {
        std::size_t last = first;
        while (last + 1 < d.rums.size() && d.rums[last + 1].unit == d.rums[first].unit) ++last;
        // With listed false the body is skipped for all RUMs, so no day is counted and the stay is
        // not marked.
        for (std::size_t i = first; i <= last && listed; ++i) {
            const DraftRum& u = d.rums[i];
            bool qualifies = false;
            int ventilations = 0;
            for (const DraftAct& a : u.acts) {
                const std::string_view code = code_in(a, ccam).substr(0, ccam ? 7 : 4);
                // Ventilation adds up over the acts of one RUM, and more than 2 qualifies: counts
                // of 2 and 1 reach it at the second act. Acts are taken in order, and a later act
                // of any kind still sees the total. Either way the patient must be under 16 at
                // entry or the RUM's severity score at least 15.
                if (in(kVentilation.of(ccam), code)) ventilations += std::max(a.count, 1);
                if ((in(kQualifying.of(ccam), code) || ventilations > 2) && (years < 16 || u.igs >= 15)) qualifies = true;
            }
            if (!qualifies) continue;
            marked = true;
            // A second qualifying RUM in the same run adds nothing, as the run's full span, from
            // its first entry to its last exit, is already in.
            if (counted_first != first) {
                s.rea_days += std::min(d.rums[last].exit_day - d.rums[first].entry_day, 999);
                counted_first = first;
            }
        }
        first = last + 1;
    }
    // A qualifying unit entered and left on the same day spans 0 days, hence the minimum of 1.
    if (marked && s.rea_days == 0) s.rea_days = 1;
    for (const DraftRum& u : d.rums) {
        s.stay_length += std::min(u.duration, 999);
        s.has_z7580 = s.has_z7580 || u.dp == "Z7580" || u.dr == "Z7580" ||
                      std::find(u.das.begin(), u.das.end(), "Z7580") != u.das.end();
    }
    s.stay_length = std::min(s.stay_length, 999);
    // draw_modes never gives mode 0, so among the stays built here this is true only for those
    // parsed from texts.
    s.entry_exit_zero = d.rums.front().entry_mode == '0' && d.rums.back().exit_mode == '0';
    s.died = d.rums.back().exit_mode == '9';
    const Draft merged = merge_units(d);
    // A view into merged, which therefore has to stay alive until the comparison below.
    const std::string_view main_dp = merged.rums[main_rum(merged)].dp;
    s.z410 = main_dp.substr(0, 4) == "Z410" || main_dp.substr(0, 4) == "Z411";
    return s;
}

// The draft of a stay from its RUM texts, for stays written by hand: the
// fields the model reads, every code known to the demo.
std::string code_of(std::string_view field) {
    // Undoes the blank padding of the text, so that parsed codes compare equal to literals such as
    // Z7580.
    std::string c(field.substr(0, 6));
    while (!c.empty() && c.back() == ' ') c.pop_back();
    return c;
}

const ActDef& act_of_code(std::string_view code, bool ccam) {
    // Searches the 8.9 acts for both versions, as that list also covers what version 9 has. The
    // code must match in full; an unknown one throws.
    for (const ActDef& a : demo_acts(Classification::v89))
        if ((ccam ? a.ccam : a.cdam) == code && !code.empty()) return a;
    throw std::invalid_argument("no demo act " + std::string(code));
}

Draft draft_of_texts(const std::vector<std::string>& texts, Classification c, bool& ccam) {
    if (texts.empty()) throw std::invalid_argument("a stay has at least one RUM");
    // The format is read from the first text and its layout is then applied to all of them.
    const std::string_view version = common::field(texts.front(), 9, 3);
    const vq9::TextLayout* l = c == Classification::v89 ? vq9::find_format(vq9::kFormats89, version)
                                                        : vq9::find_format(vq9::kFormats9, version);
    if (l == nullptr) throw std::invalid_argument("no RUM format " + std::string(version));
    ccam = l->acts == vq9::ActKind::ccam;
    const char one = 0;
    // Gives a zero character when the field comes back empty, so a short text is not read past its
    // end.
    const auto at = [&](std::string_view t, common::Field f) { return common::field(t, f).empty() ? one : t[f.pos]; };
    Draft d;
    // Sex, birth date, sessions and weight belong to the stay and are taken from the first RUM
    // alone.
    const std::string_view first = texts.front();
    d.sex = at(first, l->sex);
    d.birth = common::split_date(common::field(first, l->birth_date));
    d.sessions = common::leading_number(common::field(first, l->sessions));
    const std::string_view weight = common::field(first, l->weight);
    d.weight = common::is_blank(weight) ? -1 : common::leading_number(weight);
    for (const std::string& text : texts) {
        const std::string_view t = text;
        DraftRum u;
        u.dp = code_of(common::field(t, l->dp));
        u.dr = code_of(common::field(t, l->dr));
        u.unit = std::string(common::field(t, l->unit));
        u.entry_day = common::day_number(common::field(t, l->entry_date));
        u.exit_day = common::day_number(common::field(t, l->exit_date));
        u.duration = std::min(u.exit_day - u.entry_day, 999);
        u.entry_mode = at(t, l->entry_mode);
        u.provenance = at(t, l->provenance);
        u.exit_mode = at(t, l->exit_mode);
        u.destination = at(t, l->destination);
        u.igs = common::leading_number(common::field(t, l->igs));
        const vq9::RumCounts counts{common::leading_number(common::field(t, l->da_count)),
                                    common::leading_number(common::field(t, l->dad_count)),
                                    common::leading_number(common::field(t, l->act_count))};
        // Walks the variable part in the order rum_text writes it: associated diagnoses,
        // documentary ones, then acts. The two must change together.
        std::size_t pos = l->fixed_length;
        for (int i = 0; i < counts.da + counts.dad; ++i, pos += vq9::kTextDiagWidth) {
            // One loop reads both kinds of diagnosis: with counts of 2 and 1, the first two codes
            // go to das and the third to dads.
            std::string code = code_of(common::field(t, pos, vq9::kTextDiagWidth));
            (i < counts.da ? u.das : u.dads).push_back(std::move(code));
        }
        for (int i = 0; i < counts.acts; ++i, pos += l->act_zone) {
            const std::string_view zone = common::field(t, pos, l->act_zone);
            const ActDef& a = act_of_code(common::field(zone, l->act_code), ccam);
            u.acts.push_back(DraftAct{a.act, common::leading_number(common::field(zone, l->act_realisations))});
        }
        d.rums.push_back(std::move(u));
    }
    return d;
}

// ---------------------------------------------------------------------------
// Writing the text.

// Writes `text` into the field, cut or padded with blanks; a field the
// layout does not hold is left alone.
void put(std::string& s, common::Field f, std::string_view text) {
    // Tested first, because the marker is no real position to write at. The value is brought to
    // the exact field width, so the text keeps its length and later fields do not shift.
    if (f.pos == vq9::kNotHeld) return;
    std::string v(text.substr(0, f.len));
    v.resize(f.len, ' ');
    s.replace(f.pos, f.len, v);
}

std::string zone(std::string_view code, std::size_t width) {
    std::string s(code.substr(0, width));
    s.resize(width, ' ');
    return s;
}

// A RUM text in the layout `l`. Version 9 writes the weight at entry on the
// first RUM only; version 8.9 on every RUM, as the merging of units keeps
// the fields of a run's main RUM, which need not be the stay's first.
std::string rum_text(const Options& o, const Draft& d, const DraftRum& u, std::size_t index,
                     const vq9::TextLayout& l, bool weight_on_every_rum, std::uint32_t rss) {
    // Starts as blanks over the whole fixed part, so a field that is not written stays blank. The
    // diagnosis and act zones are appended after it.
    std::string t(l.fixed_length, ' ');
    char rss_text[16];
    // Keeps the last seven digits so that the field cannot overflow: 4294967295 is written as
    // 4967295.
    std::snprintf(rss_text, sizeof rss_text, "%07u", rss % 10000000u);
    put(t, l.finess, o.finess);
    put(t, l.version, u.fault == Fault::version ? std::string_view("013") : l.code);
    put(t, l.rss, rss_text);
    put(t, l.birth_date, date_text(d.birth));
    put(t, l.sex, u.fault == Fault::bad_sex ? std::string_view("3") : std::string_view(&d.sex, 1));
    put(t, l.unit, u.unit);
    put(t, l.unit_type, u.unit_type);
    put(t, l.second_type, u.second_type);
    std::string entry = date_text(u.entry_day);
    // Only day and month are replaced, so 05032021 becomes 31022021, a date that does not exist.
    if (u.fault == Fault::bad_entry) entry.replace(0, 4, "3102");  // 31 February
    put(t, l.entry_date, entry);
    put(t, l.entry_mode, std::string(1, u.fault == Fault::bad_entry_mode ? '5' : u.entry_mode));
    put(t, l.provenance, std::string(1, u.provenance));
    put(t, l.exit_date, date_text(u.exit_day));
    put(t, l.exit_mode, std::string(1, u.exit_mode));
    put(t, l.destination, std::string(1, u.destination));
    put(t, l.postal_code, d.postal);
    if ((index == 0 || weight_on_every_rum) && d.weight >= 0) {
        char w[8];
        std::snprintf(w, sizeof w, "%04d", std::min(d.weight, 9999));
        put(t, l.weight, w);
    }
    put(t, l.sessions, two_digits(d.sessions));
    // A reader finds the zones after the fixed part from these three counts, so they must equal
    // the numbers of entries appended below. Two digits allow 99 of each.
    put(t, l.da_count, two_digits(static_cast<int>(u.das.size())));
    put(t, l.dad_count, two_digits(static_cast<int>(u.dads.size())));
    put(t, l.act_count, two_digits(static_cast<int>(u.acts.size())));
    put(t, l.dp, u.fault == Fault::blank_dp ? std::string_view() : std::string_view(u.dp));
    put(t, l.dr, u.dr);
    char igs[8];
    std::snprintf(igs, sizeof igs, "%03d", std::clamp(u.igs, 0, 999));
    put(t, l.igs, igs);
    for (const std::string& da : u.das) t += zone(da, vq9::kTextDiagWidth);
    for (const std::string& dad : u.dads) t += zone(dad, vq9::kTextDiagWidth);
    const bool ccam = l.acts == vq9::ActKind::ccam;
    for (const DraftAct& a : u.acts) {
        const ActDef& def = act_def(a.act);
        std::string z(l.act_zone, ' ');
        if (a.day != 0) put(z, l.act_date, date_text(a.day));
        put(z, l.act_code, ccam ? def.ccam : def.cdam);
        // Activity 1 (never blank) and phase 0, where the zone has them.
        if (l.act_check_char != SIZE_MAX) z.replace(l.act_check_char, 2, "10");
        put(z, l.act_realisations, two_digits(a.count));
        t += z;
    }
    // One character more than the counts announce is enough to make the line length wrong.
    if (u.fault == Fault::length) t += ' ';
    return t;
}

// The three-character GHM number of a 12-character prefix: the type digit
// and the two-digit number of the GHM's ghm_number ("M04W" gives "304").
std::string short_ghm_number(std::string_view ghm6) {
    // Yields three characters in all cases: an unknown type letter becomes a blank, and a GHM of
    // fewer than five characters gets two blanks for its number.
    const std::size_t type = ghm6.size() > 2 ? vq9::kGhmTypeLetters.find(ghm6[2]) : std::string_view::npos;
    std::string n(1, type == std::string_view::npos ? ' ' : static_cast<char>('0' + type));
    n += ghm6.size() >= 5 ? ghm6.substr(3, 2) : std::string_view("  ");
    return n;
}

std::string prefix_text(const StayGrouping& g, Form form) {
    const bool v89 = classification_of(form) == Classification::v89;
    char rc[8];
    std::string p(v89 ? kClassificationVersion89 : kClassificationVersion);
    // With a two-character version, both shapes place the form code at offset 9: 2 + 2 + 3 + 2 in
    // the short prefix, 2 + 6 + 1 in the long one. rum_text_of relies on that offset. For 05M04W
    // with return code 0, the short form continues after the version with 05, 304 and 00.
    if (prefix_length(form) == kShortPrefixLength) {
        // Version, CMD, GHM number, two-digit return code, form.
        std::snprintf(rc, sizeof rc, "%02d", std::clamp(g.return_code, 0, 99));
        p += zone(g.ghm, 2);
        p += short_ghm_number(g.ghm);
        p += rc;
        p += form_code(form);
        return p;
    }
    std::snprintf(rc, sizeof rc, "%03d", std::clamp(g.return_code, 0, 999));
    p += zone(g.ghm, 6);
    p += ' ';
    p += form_code(form);
    p += rc;
    return p;
}

// The same stay coded with CdAM acts: acts without a CdAM code are dropped.
void keep_cdam_acts(Draft& d) {
    // Without this, rum_text would write such an act with a blank code.
    for (DraftRum& u : d.rums)
        std::erase_if(u.acts, [](const DraftAct& a) { return act_def(a.act).cdam.empty(); });
}

// A faulty RUM draws one of these six evenly. The last four spoil a field and have a blocking
// code; the first two spoil the line itself.
constexpr Fault kFaults[] = {Fault::length, Fault::version, Fault::blank_dp,
                             Fault::bad_sex, Fault::bad_entry, Fault::bad_entry_mode};

}  // namespace

std::string_view form_code(Form f) {
    switch (f) {
        case Form::ccam: return "011";
        case Form::cdam: return "012";
        case Form::ccam_grouped: return "111";
        case Form::cdam_grouped: return "112";
        case Form::cdam89: return "007";
        case Form::ccam89: return "008";
        case Form::cdam89_short: return "107";
        case Form::ccam89_short: return "108";
        case Form::cdam89_grouped: return "109";
        case Form::ccam89_grouped: return "110";
    }
    return "011";
}

bool form_of_code(std::string_view code, Form& out) {
    // Tries the forms by number, so the enumerators must run from 0 to kFormCount - 1 without
    // gaps. When no code matches, out is left untouched.
    for (std::size_t i = 0; i < kFormCount; ++i) {
        const Form f = static_cast<Form>(i);
        if (form_code(f) == code) {
            out = f;
            return true;
        }
    }
    return false;
}

bool is_grouped(Form f) { return prefix_length(f) != 0; }
bool is_ccam(Form f) {
    return f == Form::ccam || f == Form::ccam_grouped || f == Form::ccam89 || f == Form::ccam89_short ||
           f == Form::ccam89_grouped;
}
Classification classification_of(Form f) {
    // Depends on the order of the enumerators: cdam89 and whatever follows it belong to version
    // 8.9. A new version 9 form has to be placed before it.
    return static_cast<std::size_t>(f) >= static_cast<std::size_t>(Form::cdam89) ? Classification::v89
                                                                                  : Classification::v9;
}
std::string_view rum_version(Form f) {
    // The version written inside the RUM text, which a grouped form shares with its ungrouped one:
    // 111 carries 011 texts after the prefix.
    if (classification_of(f) == Classification::v89) return is_ccam(f) ? "008" : "007";
    return is_ccam(f) ? "011" : "012";
}
std::size_t prefix_length(Form f) {
    switch (f) {
        case Form::ccam_grouped: case Form::cdam_grouped: case Form::cdam89_grouped: case Form::ccam89_grouped:
            return kPrefixLength;
        case Form::cdam89_short: case Form::ccam89_short: return kShortPrefixLength;
        default: return 0;
    }
}

void validate(const Options& o) {
    // Written as a negated range so that a NaN, for which both comparisons are false, is rejected
    // too.
    if (!(o.faulty_share >= 0.0 && o.faulty_share <= 1.0))
        throw std::invalid_argument("faulty share must lie between 0 and 1");
    if (!(o.multi_rum_share >= 0.0 && o.multi_rum_share <= 1.0))
        throw std::invalid_argument("multi-RUM share must lie between 0 and 1");
    if (!(o.regrouped_share >= 0.0 && o.regrouped_share <= 1.0))
        throw std::invalid_argument("regrouped share must lie between 0 and 1");
    if (!(o.same_unit_share >= 0.0 && o.same_unit_share <= 1.0))
        throw std::invalid_argument("same-unit share must lie between 0 and 1");
    if (o.max_rums < 1 || o.max_rums > 25)
        throw std::invalid_argument("RUMs per stay must lie between 1 and 25");
    if (o.forms.empty()) throw std::invalid_argument("at least one record form is needed");
    if (o.finess.size() != 9) throw std::invalid_argument("a FINESS number has nine characters");
    // Longer, or with a line end, it would read as a data line.
    if (o.header.size() >= 65 || o.header.find_first_of("\r\n") != std::string::npos)
        throw std::invalid_argument("a header line has fewer than 65 characters and no line end");
}

bool Stay::has_fault(Fault f) const {
    return std::any_of(records.begin(), records.end(), [f](const Record& r) { return r.fault == f; });
}
bool Stay::has_line_fault() const { return has_fault(Fault::length) || has_fault(Fault::version); }
bool Stay::clean() const {
    return std::all_of(records.begin(), records.end(), [](const Record& r) { return r.fault == Fault::none; });
}

Generator::Generator(const Options& o)
    : o_(o), state_(o.seed), left_(o.rum_count), next_rss_(o.first_rss) {
    // Throws on bad options, so a Generator that exists has at least one form and a usable RUM
    // limit. Note that left_ counts lines, not stays.
    validate(o_);
}

bool Generator::next(Stay& out) {
    if (left_ == 0) return false;
    Random r(state_);
    // Callers pass the same Stay again and again; the reset drops the records and flags of the
    // previous one.
    out = Stay{};
    out.form = o_.forms[r.below(static_cast<std::uint32_t>(o_.forms.size()))];
    out.rss = next_rss_++;
    const bool ccam = is_ccam(out.form);
    const Classification c = classification_of(out.form);

    Plan plan;
    draw_scenario(r, c)(r, plan);
    // Limits the stay to the lines still owed, so the file ends on exactly the requested number:
    // with 2 left and a maximum of 4, at most 2 RUMs are drawn. The minimum is taken in 64 bits,
    // before narrowing to int.
    const int max_rums = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(o_.max_rums), left_));
    Draft d = draft_stay(r, o_, plan, max_rums, ccam);
    // Must come before expected_grouping, which may count only the acts that the text will carry.
    if (!ccam) keep_cdam_acts(d);
    // Version 8.9 merges consecutive RUMs of one unit: stay in the unit of the
    // RUM before now and then.
    if (c == Classification::v89)
        for (std::size_t i = 1; i < d.rums.size(); ++i)
            if (r.chance(o_.same_unit_share)) d.rums[i].unit = d.rums[i - 1].unit;

    // The first stay stays clean, so that the file's first line is always
    // of a known form (a generator refuses a file whose first line is not).
    for (DraftRum& u : d.rums)
        if (!first_ && r.chance(o_.faulty_share)) u.fault = kFaults[r.below(std::size(kFaults))];
    first_ = false;

    // Computed once acts, units and faults are final, since each of them can change the result.
    out.expected = expected_grouping(d, ccam, c);
    const bool clean = std::all_of(d.rums.begin(), d.rums.end(), [](const DraftRum& u) { return u.fault == Fault::none; });
    if (c == Classification::v89 && clean) out.supplements89 = supplements89(d, ccam, out.expected.ghm);
    out.prefix = out.expected;
    // The expected grouping stays untouched; only the prefix is given a different GHM.
    if (is_grouped(out.form) && r.chance(o_.regrouped_share)) {
        // Another GHM, as an earlier grouping that disagrees would give:
        // one whose four characters after the category differ.
        const auto ghms = demo_ghms(c);
        const std::string_view four = std::string_view(out.expected.ghm).substr(2);
        // A draw whose last four characters equal the expected ones is rejected: for 05M04W,
        // another GHM ending in M04W will not do. After eight misses the prefix keeps the expected
        // GHM and regrouped stays false.
        for (int tries = 0; tries < 8 && !out.regrouped; ++tries) {
            const std::string_view other = ghms[r.below(static_cast<std::uint32_t>(ghms.size()))];
            if (other.substr(2) == four) continue;
            out.prefix = StayGrouping{std::string(other), 0};
            out.regrouped = true;
        }
    }
    const std::string prefix = is_grouped(out.form) ? prefix_text(out.prefix, out.form) : std::string();
    const vq9::TextLayout& layout = layout_of(c, ccam);
    for (std::size_t i = 0; i < d.rums.size(); ++i) {
        const std::string text = rum_text(o_, d, d.rums[i], i, layout, c == Classification::v89, out.rss);
        out.records.push_back(Record{prefix + text, d.rums[i].fault});
    }
    // Cannot fall below zero, because max_rums was limited to left_ above.
    left_ -= out.records.size();
    return true;
}

Summary write_rss(const Options& o, std::ostream& out) {
    Generator g(o);
    Stay s;
    Summary sum;
    // The header is no RUM line, so it is missing from the summary counts.
    if (!o.header.empty()) {
        out.write(o.header.data(), static_cast<std::streamsize>(o.header.size()));
        out.put('\n');
    }
    while (g.next(s)) {
        ++sum.stays;
        for (const Record& rec : s.records) {
            out.write(rec.line.data(), static_cast<std::streamsize>(rec.line.size()));
            out.put('\n');
            ++sum.records;
            if (rec.fault != Fault::none) ++sum.faulty;
            ++sum.per_form[static_cast<std::size_t>(s.form)];
        }
        // Tested after each stay, so that a long run stops soon after a write fails.
        if (!out) throw std::runtime_error("the RSS output could not be written");
    }
    // Buffered bytes may fail only now, so the state is tested once more after the flush.
    out.flush();
    if (!out) throw std::runtime_error("the RSS output could not be written");
    return sum;
}

std::string_view rum_text_of(std::string_view line) {
    Form f;
    // The form is read at offset 9, where a grouped line has its own form code and a plain RUM
    // text its version, so a plain line comes back whole. The result is a view into the caller's
    // line.
    if (form_of_code(common::field(line, 9, 3), f) && is_grouped(f) && line.size() >= prefix_length(f))
        return line.substr(prefix_length(f));
    return line;
}

StayGrouping expected_grouping_of(const std::vector<std::string>& rum_texts, Classification c) {
    bool ccam = false;
    // Sets ccam from the format found in the first text, so it must run before the model is
    // called.
    const Draft d = draft_of_texts(rum_texts, c, ccam);
    return expected_grouping(d, ccam, c);
}

Supplements89 supplements89_of(const std::vector<std::string>& rum_texts) {
    bool ccam = false;
    const Draft d = draft_of_texts(rum_texts, Classification::v89, ccam);
    // The GHM lives in a temporary that lasts until the end of this full expression, long enough
    // for the view passed to supplements89.
    return supplements89(d, ccam, expected_grouping(d, ccam, Classification::v89).ghm);
}

std::vector<std::vector<std::string>> stays_as_rum_texts(const Options& o) {
    std::vector<std::vector<std::string>> stays;
    Generator g(o);
    Stay s;
    while (g.next(s)) {
        std::vector<std::string> texts;
        // The prefix is stripped, so the texts can go straight into the functions above whatever
        // form the stay was drawn in. All stays are held in memory at once.
        for (const Record& rec : s.records) texts.emplace_back(rum_text_of(rec.line));
        stays.push_back(std::move(texts));
    }
    return stays;
}

}  // namespace rssgen
