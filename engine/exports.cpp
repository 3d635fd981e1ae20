// The exported entries of libvq9. The module object holds every piece of
// state; it is destroyed when the library is unloaded, which closes every
// table file it holds.
#include "engine/module_engine.h"
#include "engine/vq9.h"

extern "C" {
VQ_API char rumin[VQ_MAX_RUMS][VQ9_RUM_RECORD_WIDTH] = {};
VQ_API int32_t lgacte = 0;
VQ_API int32_t _igs = 0;
}

namespace {

// free_ptr ends the stay: its arrays and the two stay_info lists, which the
// library keeps in its own storage, are emptied (the lists zeroed) and kept
// for the next stay (one stay's worth at most, handed back by the release
// call and at unload), so that a call allocates nothing. The unit entries are
// filled for every stay.
constexpr vq9::BuildBehaviour kLibrary{.reuses_stay_storage = true, .keeps_lists = true};

struct Module {
    vq9::ModuleEngine engine{kLibrary, vq9::Published{&rumin[0][0], &lgacte, &_igs}};
    // The stay_info record given to the last grp call, whose list fields
    // free_ptr clears; null once done.
    stay_info* last_info = nullptr;
};

Module& module() {
    static Module m;
    return m;
}

// Clears the list fields of the remembered record and forgets it. The lists
// are the library's own storage, zeroed by free_ptr: nothing is freed here,
// whatever the record holds now.
void forget_lists(Module& m) {
    if (m.last_info == nullptr) return;
    m.last_info->diag_list = nullptr;
    m.last_info->act_list = nullptr;
    m.last_info = nullptr;
}

}  // namespace

extern "C" VQ_API int32_t grp(grp_input in, grp_result* res, ghs_result* ghs, stay_info* info) {
    Module& m = module();
    // The record is remembered for free_ptr, and its lists cleared.
    m.last_info = info;
    if (info != nullptr) {
        info->diag_count = 0;
        info->diag_list = nullptr;
        info->act_count = 0;
        info->act_list = nullptr;
    }
    const int32_t code = m.engine.group(in, res, ghs, info);
    // A failed call has released the stay itself, and its lists are null.
    if (m.engine.grouping().failed && in.rum_count > 0) m.last_info = nullptr;
    return code;
}

extern "C" VQ_API void free_ptr(void) {
    Module& m = module();
    m.engine.free_ptr();
    forget_lists(m);
}
