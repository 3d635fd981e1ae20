#include "generator/built_in_engine.h"

#include <cstdlib>
#include <cstring>

#include "engine/rum.h"
#include "generator/c_records.h"

namespace korval {

namespace {

// The GHS variant of the current generators.
constexpr std::int32_t kVariant = 1;

// Engine values of a stay that stopped before its internal records were
// published in rumin: RUMs of different format versions (2), no storage (3),
// tables that cannot be opened (8).
bool records_published(std::int32_t returned) { return returned != 2 && returned != 3 && returned != 8; }

}  // namespace

bool BuiltInEngine::use_tables(std::string_view table_dir) {
    if (table_dir.size() >= sizeof input_.table_dir) return false;
    std::memcpy(input_.table_dir, table_dir.data(), table_dir.size());
    input_.table_dir[table_dir.size()] = '\0';
    engine_.engine().tables().close_if_changed_on_disk();  // a set kept from an earlier run may be outdated
    return true;
}

const EngineOutput& BuiltInEngine::group(std::span<const char* const> rums) {
    const std::size_t n = std::min<std::size_t>(rums.size(), VQ_MAX_RUMS);
    // grp reads the texts only; the entries past the stay are left as they
    // are, since it reads the first rum_count of them and no more.
    for (std::size_t i = 0; i < n; ++i) input_.rum[i] = const_cast<char*>(rums[i]);
    input_.rum_count = static_cast<std::int32_t>(n);
    input_.variant = kVariant;
    const vq9::Published& vars = engine_.published();
    *vars.igs = 0;
    // A version left by an earlier stay must not show for this one.
    std::memset(res_.classif_version, 0, sizeof res_.classif_version);
    const std::int32_t returned = engine_.group(input_, &res_, &ghs_, &info_);
    read_c_records(res_, ghs_, info_, grouping_);
    output_ = EngineOutput{.returned = returned,
                           .grouping = &grouping_,
                           .records = records_of(returned, rums.first(n)),
                           .act_code_length = *vars.lgacte,
                           .highest_igs = *vars.igs};
    return output_;
}

// The internal records the RSA writer reads. A stay that stopped before the
// engine published them would otherwise show the RUMs of the previous stay,
// so its own texts are converted here.
std::span<const std::string_view> BuiltInEngine::records_of(std::int32_t returned,
                                                            std::span<const char* const> rums) {
    records_.clear();
    if (records_published(returned)) {
        for (std::size_t i = 0; i < rums.size(); ++i) records_.emplace_back(engine_.rumin(static_cast<int>(i)), VQ9_RUM_RECORD_WIDTH);
        return records_;
    }
    converted_.clear();
    for (const char* rum : rums) converted_.push_back(vq9::convert_rum(rum != nullptr ? rum : ""));
    for (const std::string& rec : converted_) records_.emplace_back(rec);
    return records_;
}

// The engine built in leaves the two lists of stay_info to its caller; the
// rest of the stay goes back through free_ptr.
void BuiltInEngine::release() noexcept {
    std::free(info_.diag_list);
    std::free(info_.act_list);
    info_.diag_list = nullptr;
    info_.act_list = nullptr;
    grouping_.stay.diag_list = nullptr;
    grouping_.stay.act_list = nullptr;
    engine_.free_ptr();
}

}  // namespace korval
