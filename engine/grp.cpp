// The steps of one grouping call, in their fixed order, and the two failure
// fills. The steps themselves live in their own modules.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/dates.h"
#include "engine/checks.h"
#include "engine/engine.h"
#include "engine/ghs.h"
#include "engine/tree.h"

namespace vq9 {

namespace {

// Copies a NUL-terminated text that fits into a field of `size` characters.
template <std::size_t N, std::size_t M>
void write_text(char (&to)[N], const char (&text)[M]) {
    static_assert(M <= N);
    std::memcpy(to, text, M);
}

// Writes a code with "%03d". Codes come from the tables (a byte) or the fixed
// lists, so they have three digits.
void write_code(char (&to)[4], std::int32_t code) {
    common::write_fixed(to, 3, static_cast<std::uint32_t>(std::clamp(code, 0, 999)));
    to[3] = '\0';
}

// The single-day marker: entry mode "8" on the first RUM, exit mode "8" on the
// last, and every RUM in a unit of type "07".
bool single_day_marker(const Stay& stay) {
    const std::string_view first = stay.record(0);
    const std::string_view last = stay.record(stay.rum_count - 1);
    if (common::field(first, rum_rec::kEntryMode) != "8") return false;
    if (common::field(last, rum_rec::kExitMode) != "8") return false;
    for (int i = 0; i < stay.rum_count; ++i)
        if (common::field(stay.record(i), rum_rec::kUnitType) != "07") return false;
    return true;
}

}  // namespace

void clear_ghs(ghs_result& ghs) {
    std::memset(&ghs, 0, sizeof ghs);
    std::memcpy(ghs.ghs, "9999", 5);
}

std::int32_t Engine::fail(std::int32_t code, const char* ghm, grp_result& res, ghs_result& ghs,
                          stay_info* info) {
    stay_.drop_records();
    write_text(res.cmd, "90");
    std::memcpy(res.ghm, ghm, sizeof res.ghm);
    write_code(res.return_code, code);
    res.rum_count = codes_.rum_count();
    clear_ghs(ghs);
    if (info != nullptr) {
        info->age_years = stay_.age_years;
        info->age_days = stay_.age_days;
        info->stay_length = 0;
        info->diag_count = 0;
        info->act_count = 0;
        info->diag_list = nullptr;
        info->act_list = nullptr;
    }
    codes_.copy_to(res);
    free_ptr();
    return code;
}

std::int32_t Engine::rum_failure(std::int32_t code, grp_result& res, ghs_result& ghs,
                                 stay_info* info) {
    return fail(code, "Z00Z", res, ghs, info);
}

std::int32_t Engine::general_failure(std::int32_t code, grp_result& res, ghs_result& ghs,
                                     stay_info* info) {
    return fail(code, "Z03Z", res, ghs, info);
}

std::int32_t Engine::fail_out_of_memory(grp_result* res, ghs_result* ghs, stay_info* info) {
    codes_.record_general(kCodeNoStorage);
    grp_result scratch_res{};
    ghs_result scratch_ghs{};
    return general_failure(kCodeNoStorage, res ? *res : scratch_res, ghs ? *ghs : scratch_ghs, info);
}

std::int32_t Engine::group(const grp_input& in, grp_result* res_ptr, ghs_result* ghs_ptr,
                           stay_info* info_ptr) {
    // Step 1: the RUM count and the stay_info record. A negative count is
    // taken as 0, the release request.
    const int n = std::clamp<int>(in.rum_count, 0, VQ_MAX_RUMS);
    if (build_ == EngineBuild::library) {
        last_info_ = info_ptr;
        if (info_ptr != nullptr) {
            info_ptr->diag_count = 0;
            info_ptr->diag_list = nullptr;
            info_ptr->act_count = 0;
            info_ptr->act_list = nullptr;
        }
    }
    if (n == 0) {
        tables_.close_tables();
        stay_.release();  // the storage kept between stays goes back too
        return 0;
    }
    if (res_ptr == nullptr || ghs_ptr == nullptr || info_ptr == nullptr)
        return group_with_scratch(in, n, res_ptr, ghs_ptr, info_ptr);
    return group_stay(in, n, *res_ptr, *ghs_ptr, info_ptr);
}

// The contract asks for valid pointers; a caller that breaks it gets its
// results dropped rather than a crash. Kept out of line so that the scratch
// records are zeroed only on this path: zeroing them on every call costs as
// much as a good part of the checks.
[[gnu::noinline]] std::int32_t Engine::group_with_scratch(const grp_input& in, int n,
                                                          grp_result* res_ptr, ghs_result* ghs_ptr,
                                                          stay_info* info_ptr) {
    grp_result scratch_res{};
    ghs_result scratch_ghs{};
    stay_info scratch_info{};
    const std::int32_t code =
        group_stay(in, n, res_ptr != nullptr ? *res_ptr : scratch_res,
                   ghs_ptr != nullptr ? *ghs_ptr : scratch_ghs, info_ptr != nullptr ? info_ptr : &scratch_info);
    // Nobody owns the lists of the scratch record (null when it was not used).
    std::free(scratch_info.diag_list);
    std::free(scratch_info.act_list);
    return code;
}

std::int32_t Engine::group_stay(const grp_input& in, int n, grp_result& res, ghs_result& ghs,
                                stay_info* info) {
    // Step 2.
    codes_.reset(n);
    stay_.clear();
    stay_.rum_count = n;

    // Step 3: format versions, lengths, conversion.
    stay_.texts.reserve(static_cast<std::size_t>(n));
    stay_.records.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const char* p = in.rum[i];
        const std::string_view text = p != nullptr ? std::string_view(p) : std::string_view();
        const std::string_view version = common::field(text, rum_text::kVersion);
        if (i > 0 && version != common::field(stay_.texts.back(), rum_text::kVersion)) {
            codes_.record_rum(2, i);
            return rum_failure(2, res, ghs, info);
        }
        const ActKind kind = act_kind(version);
        stay_.kind = kind;
        stay_.lgacte = act_code_length(kind);
        *out_.lgacte = stay_.lgacte;
        if (kind == ActKind::none ||
            static_cast<std::int64_t>(text.size()) != expected_length(text)) {
            codes_.record_rum(59, i);
            return rum_failure(59, res, ghs, info);
        }
        stay_.texts.push_back(text);
        convert_rum_into(text, stay_.add_record());
    }

    // Step 4: the tables.
    const std::string_view dir(in.table_dir, strnlen(in.table_dir, sizeof in.table_dir));
    if (const TableStatus s = tables_.open(dir); s != TableStatus::ok) {
        const auto code = static_cast<std::int32_t>(s);
        codes_.record_general(code);
        return general_failure(code, res, ghs, info);
    }
    const std::string_view version = tables_.version();
    std::memcpy(res.classif_version, version.data(), std::min<std::size_t>(version.size(), 2));
    res.classif_version[2] = '\0';

    // Step 5: the stay arrays, published in rumin.
    build_stay_arrays(stay_);
    for (int i = 0; i < n; ++i)
        std::memcpy(out_.rumin[i], stay_.records[static_cast<std::size_t>(i)].data(), rum_rec::kWidth);

    // Step 6.
    look_up_codes(stay_, tables_);

    // Step 7.
    check_stay(stay_, codes_, clock_.today());
    if (const std::int32_t blocking = codes_.smallest_blocking(); blocking != 0)
        return rum_failure(blocking, res, ghs, info);

    // Steps 8 to 10.
    const bool single_day = single_day_marker(stay_);
    stay_.main_rum = choose_main_rum(stay_);
    res.main_rum = stay_.main_rum;
    build_retained_diags(stay_, stay_.main_rum);
    build_act_list(stay_);

    // Step 11.
    StayFacts facts = derive_facts(stay_);
    const TreeOutcome leaf =
        walk_tree(stay_, tables_, facts, single_day, codes_, res, *out_.igs);
    res.rum_count = n;
    codes_.copy_to(res);
    fill_stay_info(stay_, std::min(facts.length_of_stay, kMaxDuration), *info);
    clear_ghs(ghs);
    determine_ghs(GhsInputs{stay_, tables_, leaf, facts, res, *info, in.variant, build_}, codes_,
                  ghs);

    // Step 12.
    stay_.drop_records();
    const std::int32_t code = codes_.choose_return_code();
    if (code != 0) write_code(res.return_code, code);
    return code;
}

void Engine::free_ptr() {
    // The exported free_ptr of libvq9 hands every per-stay buffer back to the
    // allocator, as its contract says. An engine built into a generator is
    // private to that library: there the stay is only emptied and the next
    // stay is built into the same storage (one stay's worth at most, freed by
    // the release call or when the library is unloaded). In both, nothing of
    // the stay can be read afterwards, and the two lists that cross the C
    // interface are freed here (library) or by the generator (built in).
    if (build_ == EngineBuild::library)
        stay_.release();
    else
        stay_.clear();
    if (build_ == EngineBuild::library && last_info_ != nullptr) {
        std::free(last_info_->diag_list);
        std::free(last_info_->act_list);
        last_info_->diag_list = nullptr;
        last_info_->act_list = nullptr;
        last_info_ = nullptr;
    }
}

}  // namespace vq9
