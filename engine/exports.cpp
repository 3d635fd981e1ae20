// The exported entries of libvq9. The module object holds every piece of
// state; it is destroyed when the library is unloaded, which closes every
// table file it holds.
#include <tuple>

#include "engine/module_engine.h"
#include "engine/result.h"
#include "engine/rum_layout.h"
#include "engine/vq9.h"

// The widths that the C interface states, tied to the engine's own.
static_assert(vq9::kRecord9.width == VQ9_RUM_RECORD_WIDTH);
static_assert(vq9::kMaxRums == VQ_MAX_RUMS);
static_assert(vq9::kRumAreaSize == sizeof(grp_result::rum_errors) / sizeof(int32_t));
static_assert(vq9::kTreeListSize == sizeof(grp_result::tree_codes) / sizeof(int32_t));
static_assert(vq9::kGeneralListSize == sizeof(grp_result::general_codes) / sizeof(int32_t));
static_assert(sizeof(grp_result::cmd) == std::tuple_size_v<decltype(vq9::GroupOutcome::cmd)> + 1);
static_assert(sizeof(grp_result::ghm) == std::tuple_size_v<decltype(vq9::GroupOutcome::ghm)> + 1);
static_assert(sizeof(ghs_result::ghs) == std::tuple_size_v<decltype(vq9::GhsOutcome::ghs)> + 1);

extern "C" {
VQ_API char rumin[VQ_MAX_RUMS][VQ9_RUM_RECORD_WIDTH] = {};
VQ_API int32_t lgacte = 0;
VQ_API int32_t _igs = 0;
}

namespace {

vq9::ModuleEngine& module_engine() {
    static vq9::ModuleEngine engine(vq9::EngineBuild::library, vq9::Published{rumin, &lgacte, &_igs});
    return engine;
}

}  // namespace

extern "C" VQ_API int32_t grp(grp_input in, grp_result* res, ghs_result* ghs, stay_info* info) {
    return module_engine().group(in, res, ghs, info);
}

extern "C" VQ_API void free_ptr(void) { module_engine().free_ptr(); }
