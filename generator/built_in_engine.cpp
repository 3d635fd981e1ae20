#include "generator/built_in_engine.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/fixed_field.h"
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
    engine_.tables().close_if_changed_on_disk();  // a set kept from an earlier run may be outdated
    return true;
}

// The internal records the RSA writer reads: those the engine published,
// one per RUM it kept (after the merging of units in version 8.9). A stay
// that stopped before the engine published them would otherwise show the
// RUMs of the previous stay, so its own texts are converted here.
// Inline in group(), its one caller.
inline std::span<const std::string_view> BuiltInEngine::records_of(std::int32_t returned,
                                                                   std::span<const char* const> rums) {
    // At most VQ_MAX_RUMS texts come here (group() keeps to them), one view each.
    const std::size_t count = std::min(rums.size(), records_.size());
    if (!records_published(returned)) return converted_records(rums.first(count));
    const std::size_t width = engine_.rules().record.width;
    const std::int32_t kept = grouping_.result.rum_count;
    const std::size_t n = kept >= 1 && static_cast<std::size_t>(kept) <= count ? static_cast<std::size_t>(kept) : count;
    const char* record = published_.rumin;
    for (std::size_t i = 0; i < n; ++i, record += width) records_[i] = std::string_view(record, width);
    return {records_.data(), n};
}

const EngineOutput& BuiltInEngine::group(std::span<const char* const> rums) {
    const std::size_t n = std::min<std::size_t>(rums.size(), VQ_MAX_RUMS);
    const vq9::Published& vars = published_;
    *vars.igs = 0;
    // The version and the main RUM are written only by a stay that gets that
    // far: what an earlier stay left must not show for this one.
    grouping_.result.classif_version.fill('\0');
    grouping_.result.classif_version_set = false;
    grouping_.result.main_rum_set = false;
    const vq9::StayInput stay{rums.first(n), table_dir_, kVariant};
    std::int32_t returned = 0;
    try {
        returned = engine_.group(stay, grouping_);
    } catch (const std::bad_alloc&) {
        returned = engine_.fail_out_of_memory(grouping_);
    }
    output_ = EngineOutput{.returned = returned,
                           .grouping = &grouping_,
                           .records = records_of(returned, rums.first(n)),
                           .act_code_length = *vars.lgacte,
                           .highest_igs = *vars.igs};
    return output_;
}

// Out of line: the stays that come here are few.
std::span<const std::string_view> BuiltInEngine::converted_records(std::span<const char* const> rums) {
    const vq9::VersionRules& rules = engine_.rules();
    converted_.resize(rums.size());
    for (std::size_t i = 0; i < rums.size(); ++i) {
        const std::string_view text = rums[i] != nullptr ? std::string_view(rums[i]) : std::string_view{};
        // A text of no accepted format converts as the version's last one.
        const vq9::TextLayout* layout = nullptr;
        for (const vq9::TextLayout* l : rules.formats)
            if (common::field(text, l->version) == l->code) layout = l;
        vq9::convert_rum_into(layout != nullptr ? *layout : *rules.formats.back(), rules.record, rules.conversion, text,
                              converted_[i]);
        records_[i] = converted_[i];
    }
    return {records_.data(), rums.size()};
}

// The two lists of the stay values are dropped (freed, unless the engine's
// build keeps them in its own storage), then the stay goes back to the engine.
void BuiltInEngine::release() noexcept {
    engine_.drop_lists(grouping_);
    engine_.release_stay();
}

}  // namespace korval
