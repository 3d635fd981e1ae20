// The exported entries of libvq89. The module object holds every piece of
// state; it is destroyed when the library is unloaded, which closes every
// table file and frees what the last call allocated.
//
// There is no release entry. The two lists of stay_info a call allocates are
// freed at the start of the next call, at a call with rum_count 0 and when
// the library is unloaded; a failed call has freed them at once. The stay
// arrays are emptied at the start of the next call and kept for it (one
// stay's worth at most), handed back by a call with rum_count 0 and at
// unload. The lists are reclaimed through the module's own
// record of what it allocated, never through the caller's stay_info, which
// the caller may pass to another engine in between (the private generator
// gives one record to both engines).
#include <cstdlib>

#include "engine89/module_engine89.h"
#include "engine89/vq89.h"

extern "C" {
VQ_API char rumin[VQ_MAX_RUMS][VQ89_RUM_RECORD_WIDTH] = {};
VQ_API int32_t lgacte = 0;
VQ_API int32_t _igs = 0;
}

namespace {

// The stay's arrays are emptied and reused from stay to stay.
constexpr vq9::BuildBehaviour kLibrary{.reuses_stay_storage = true};

// The lists the last call handed to its caller.
struct OwnedLists {
    char* diag_list = nullptr;
    char* act_list = nullptr;

    void take(const vq9::StayValues& v) {
        diag_list = v.diag_list;
        act_list = v.act_list;
    }
    void free_all() {
        std::free(diag_list);
        std::free(act_list);
        diag_list = nullptr;
        act_list = nullptr;
    }
};

struct Module {
    vq89::ModuleEngine engine{kLibrary, vq9::Published{&rumin[0][0], &lgacte, &_igs}};
    OwnedLists lists;

    ~Module() { lists.free_all(); }
    // What the last call allocated goes back.
    void reclaim() {
        lists.free_all();
        engine.release_stay();
    }
};

Module& module() {
    static Module m;
    return m;
}

}  // namespace

extern "C" VQ_API int32_t grp(grp_input in, grp_result* res, ghs_result* ghs, stay_info* info) {
    Module& m = module();
    m.reclaim();
    const int32_t code = m.engine.group(in, res, ghs, info);
    // Lists handed to a record are the library's until the next call (a
    // failed call made none; without a record they are already freed).
    if (in.rum_count > 0 && info != nullptr) m.lists.take(m.engine.grouping().stay);
    return code;
}
