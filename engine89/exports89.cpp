// The exported entries of libvq89. The module object holds every piece of
// state; it is destroyed when the library is unloaded, which closes every
// table file and hands back the storage of the last stay.
//
// There is no release entry. A call's stay arrays and the two lists of
// stay_info, which the library keeps in its own storage, stay readable until
// the next call, which empties them (the lists zeroed) and builds its stay
// into the same storage (one stay's worth at most); a call with rum_count 0
// hands the storage back, and so does unloading. A failed call has emptied
// them at once. Nothing is ever freed through the caller's stay_info, which
// the caller may pass to another engine in between (the private generator
// gives one record to both engines).
#include "engine89/module_engine89.h"
#include "engine89/vq89.h"

extern "C" {
VQ_API char rumin[VQ_MAX_RUMS][VQ89_RUM_RECORD_WIDTH] = {};
VQ_API int32_t lgacte = 0;
VQ_API int32_t _igs = 0;
}

namespace {

// The stay's arrays and lists are kept in the library and reused from stay
// to stay.
constexpr vq9::BuildBehaviour kLibrary{.reuses_stay_storage = true, .keeps_lists = true};

struct Module {
    vq89::ModuleEngine engine{kLibrary, vq9::Published{&rumin[0][0], &lgacte, &_igs}};
};

Module& module() {
    static Module m;
    return m;
}

}  // namespace

extern "C" VQ_API int32_t grp(grp_input in, grp_result* res, ghs_result* ghs, stay_info* info) {
    Module& m = module();
    // The last call's stay ends here.
    m.engine.release_stay();
    return m.engine.group(in, res, ghs, info);
}
