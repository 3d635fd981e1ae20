// The exported entries of libvq9. The module object holds every piece of
// state; it is destroyed when the library is unloaded, which closes every
// table file it holds.
#include <new>

#include "engine/engine.h"
#include "engine/vq9.h"

extern "C" {
VQ_API char rumin[VQ_MAX_RUMS][VQ9_RUM_RECORD_WIDTH] = {};
VQ_API int32_t lgacte = 0;
VQ_API int32_t _igs = 0;
}

namespace {

vq9::Engine& module_engine() {
    static vq9::Engine engine(vq9::EngineBuild::library, vq9::Published{rumin, &lgacte, &_igs});
    return engine;
}

}  // namespace

extern "C" VQ_API int32_t grp(grp_input in, grp_result* res, ghs_result* ghs, stay_info* info) {
    try {
        return module_engine().group(in, res, ghs, info);
    } catch (...) {  // only std::bad_alloc is expected
        return module_engine().fail_out_of_memory(res, ghs, info);
    }
}

extern "C" VQ_API void free_ptr(void) { module_engine().free_ptr(); }
