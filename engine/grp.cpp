// The steps of one grouping call, in their fixed order, and the two failure
// fills. The steps themselves live in their own modules.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "common/dates.h"
#include "engine/checks.h"
#include "engine/engine.h"
#include "engine/ghs.h"
#include "engine/rum_codes.h"
#include "engine/trace.h"
#include "engine/tree.h"

namespace vq9 {

namespace {

// A code as the return code field keeps it. Codes come from the tables (a
// byte) or the fixed lists, so they have three digits at most.
std::int32_t field_code(std::int32_t code) { return std::clamp(code, 0, 999); }

// The single-day marker: entry mode "8" on the first RUM, exit mode "8" on the
// last, and every RUM in a unit of type "07".
bool single_day_marker(const Stay& stay) {
    const RecordLayout& rec = stay.rec();
    const std::string_view first = stay.record(0);
    const std::string_view last = stay.record(stay.rum_count - 1);
    if (common::field(first, rec.entry_mode) != "8") return false;
    if (common::field(last, rec.exit_mode) != "8") return false;
    for (int i = 0; i < stay.rum_count; ++i)
        if (common::field(stay.record(i), rec.unit_type) != "07") return false;
    return true;
}

}  // namespace

void clear_ghs(GhsOutcome& ghs) {
    // Plain numbers and characters: zeroed as bytes, then the text of no GHS,
    // rather than built whole and copied. The unit entries beyond those
    // filled for earlier stays are zero already: a stay of one RUM zeroes
    // one entry rather than every one.
    static_assert(std::is_trivially_copyable_v<GhsOutcome>);
    std::memset(static_cast<void*>(&ghs), 0, offsetof(GhsOutcome, units));
    const auto filled = static_cast<std::size_t>(std::clamp<std::int32_t>(ghs.units_filled, 0, kMaxRums));
    for (std::size_t k = 0; k < filled; ++k) ghs.units[k] = UnitEntry{};  // a few entries: no library call
    ghs.rea_days = 0;
    ghs.units_filled = 0;
    ghs.ghs = {'9', '9', '9', '9'};
}

std::int32_t Engine::fail(std::int32_t code, const char (&ghm)[5], Grouping& out) {
    stay_.drop_records();
    GroupOutcome& res = out.result;
    res.cmd = {'9', '0'};
    std::memcpy(res.ghm.data(), ghm, res.ghm.size());
    res.return_code = field_code(code);
    res.rum_count = codes_.rum_count();
    clear_ghs(out.ghs);
    // Lists made by this call before it failed (grp cleared them on entry)
    // belong to nobody now.
    drop_lists(out);
    out.stay = StayValues{};
    out.stay.age_years = stay_.age_years;
    out.stay.age_days = stay_.age_days;
    out.failed = true;
    codes_.copy_to(res);
    release_stay();
    return code;
}

std::int32_t Engine::rum_failure(std::int32_t code, Grouping& out) { return fail(code, "Z00Z", out); }

std::int32_t Engine::general_failure(std::int32_t code, Grouping& out) { return fail(code, "Z03Z", out); }

std::int32_t Engine::fail_out_of_memory(Grouping& out) {
    codes_.record_general(kCodeNoStorage);
    return general_failure(kCodeNoStorage, out);
}

void Engine::close() {
    tables_.close_tables();
    stay_.release();  // the storage kept between stays goes back too
    stay_empty_ = true;
    lists_.release();
}

std::int32_t Engine::group(const StayInput& in, Grouping& out) {
    out.result.main_rum_set = false;
    out.result.classif_version_set = false;
    out.stay.diag_list = nullptr;
    out.stay.act_list = nullptr;
    out.failed = false;
    return group_stay(in, out);
}

void Engine::publish_records() {
    const std::size_t width = rules_.record.width;
    for (int i = 0; i < stay_.rum_count; ++i)
        std::memcpy(out_.rumin + static_cast<std::size_t>(i) * width,
                    stay_.records[static_cast<std::size_t>(i)].data(), width);
}

std::int32_t Engine::group_stay(const StayInput& in, Grouping& out) {
    const int n = std::clamp(static_cast<int>(in.rums.size()), 1, kMaxRums);
    GroupOutcome& res = out.result;

    // Step 2.
    codes_.reset(n, &res);  // the area and the tree list kept in the result itself
    if (!stay_empty_) stay_.clear();
    stay_empty_ = false;
    stay_.trace = in.trace;
    if (in.trace != nullptr) in.trace->clear();
    stay_.rum_count = n;
    stay_.rums_given = n;

    // Step 3: format versions, lengths, conversion.
    stay_.records.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const char* p = in.rums[static_cast<std::size_t>(i)];
        const std::string_view text = p != nullptr ? std::string_view(p) : std::string_view();
        const Field version = kText011.version;  // at the same place in every format
        if (i > 0 && common::field(text, version) != common::field(stay_.texts.back(), version)) {
            codes_.record_rum(kCodeMixedVersions, i);
            return rum_failure(kCodeMixedVersions, out);
        }
        const TextLayout* format = format_of(rules_.formats, text);
        stay_.format = format;
        stay_.kind = format != nullptr ? format->acts : ActKind::none;
        stay_.lgacte = act_code_length(stay_.kind);
        *out_.lgacte = stay_.lgacte;
        const RumCounts counts = format != nullptr ? read_counts(*format, text) : RumCounts{};
        if (format == nullptr || static_cast<std::int64_t>(text.size()) != length_from_counts(*format, counts)) {
            codes_.record_rum(kCodeFormatOrLength, i);
            return rum_failure(kCodeFormatOrLength, out);
        }
        stay_.group_of[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(i);
        read_rum(stay_, *format, text, counts);
    }

    // Step 4: the tables.
    if (const TableStatus s = tables_.open(in.table_dir); s != TableStatus::ok) {
        const auto code = static_cast<std::int32_t>(s);
        codes_.record_general(code);
        return general_failure(code, out);
    }
    // Two characters: copied one by one rather than by a library call.
    const std::string_view version = tables_.version();
    static_assert(std::tuple_size_v<decltype(res.classif_version)> == 2);
    res.classif_version = {version.size() > 0 ? version[0] : '\0', version.size() > 1 ? version[1] : '\0'};
    res.classif_version_set = true;

    // Step 5: the stay arrays, published in rumin.
    build_stay_arrays(stay_);
    publish_records();

    // Step 6.
    look_up_codes(stay_, tables_);

    // Step 7.
    check_stay(stay_, codes_, clock_.today());
    if (const std::int32_t blocking = codes_.smallest_blocking(); blocking != 0)
        return rum_failure(blocking, out);

    // Step 8, and the version's step before the main RUM.
    const bool single_day = rules_.single_day_marker && single_day_marker(stay_);
    if (rules_.before_main_rum != nullptr && n > 1) {
        rules_.before_main_rum(stay_);
        publish_records();
    }

    // Steps 9 and 10.
    stay_.main_rum = choose_main_rum(stay_);
    res.main_rum = stay_.main_rum;
    res.main_rum_set = true;
    build_retained_diags(stay_, stay_.main_rum);
    build_act_list(stay_);

    // Step 11.
    StayFacts facts = derive_facts(stay_);
    if (stay_.trace != nullptr) note_stay(*stay_.trace, stay_, facts, single_day);
    const TreeOutcome leaf = walk_tree(stay_, tables_, facts, single_day, codes_, res, *out_.igs);
    res.rum_count = stay_.rum_count;
    codes_.copy_to(res);
    fill_stay_info(stay_, std::min(facts.length_of_stay, kMaxDuration), out.stay,
                   build_.keeps_lists ? &lists_ : nullptr);
    clear_ghs(out.ghs);
    rules_.ghs_step(GhsInputs{stay_, tables_, leaf, facts, res, out.stay, in.variant, build_}, codes_,
                    out.ghs);

    // Step 12.
    stay_.drop_records();
    const std::int32_t code = codes_.choose_return_code(rules_.unit_type_warning_class);
    if (code != 0) res.return_code = field_code(code);
    return code;
}

std::optional<std::int32_t> group_entry(Engine& engine, Grouping& out, const char* const* rums,
                                        std::int32_t rum_count, std::string_view table_dir,
                                        std::int32_t variant) noexcept {
    // A negative count is taken as 0, the release request.
    const int n = std::clamp<int>(rum_count, 0, kMaxRums);
    if (n == 0) {
        engine.close();
        return std::nullopt;
    }
    const StayInput stay{std::span<const char* const>(rums, static_cast<std::size_t>(n)), table_dir, variant};
    try {
        return engine.group(stay, out);
    } catch (...) {  // only std::bad_alloc is expected
        return engine.fail_out_of_memory(out);
    }
}

void Engine::drop_lists(Grouping& out) {
    if (!build_.keeps_lists) {
        std::free(out.stay.diag_list);
        std::free(out.stay.act_list);
    }
    out.stay.diag_list = nullptr;
    out.stay.act_list = nullptr;
}

void Engine::release_stay() {
    // Where the build reuses the storage (every library and generator), the
    // stay and the lists the engine keeps are only emptied (the lists zeroed)
    // and the next stay is built into the same storage:
    // one stay's worth at most, handed back by the release call or when the
    // engine goes. Otherwise every buffer goes back to the allocator. In
    // both, nothing of the stay can be read afterwards.
    if (build_.reuses_stay_storage) {
        stay_.clear();
        lists_.clear();
    } else {
        stay_.release();
        lists_.release();
    }
    stay_empty_ = true;
}

}  // namespace vq9
