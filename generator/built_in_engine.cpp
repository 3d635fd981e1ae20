#include "generator/built_in_engine.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/rum.h"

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
    // The directory the grp entry takes: the generator keeps to its field.
    if (table_dir.size() >= VQ_TABLE_DIR_SIZE) return false;
    table_dir_.assign(table_dir);
    engine_.engine().tables().close_if_changed_on_disk();  // a set kept from an earlier run may be outdated
    return true;
}

const EngineOutput& BuiltInEngine::group(std::span<const char* const> rums) {
    const std::size_t n = std::min<std::size_t>(rums.size(), VQ_MAX_RUMS);
    const vq9::Published& vars = engine_.published();
    *vars.igs = 0;
    // The version and the main RUM are written only by a stay that gets that
    // far: what an earlier stay left must not show for this one.
    grouping_.result.classif_version.fill('\0');
    grouping_.result.classif_version_set = false;
    grouping_.result.main_rum_set = false;
    const vq9::StayInput stay{rums.first(n), table_dir_, kVariant};
    std::int32_t returned = 0;
    try {
        returned = engine_.engine().group(stay, grouping_);
    } catch (const std::bad_alloc&) {
        returned = engine_.engine().fail_out_of_memory(grouping_);
    }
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

// The engine built in leaves the two lists of the stay values to its
// caller; the rest of the stay goes back to the engine.
void BuiltInEngine::release() noexcept {
    std::free(grouping_.stay.diag_list);
    std::free(grouping_.stay.act_list);
    grouping_.stay.diag_list = nullptr;
    grouping_.stay.act_list = nullptr;
    engine_.free_ptr();
}

}  // namespace korval
