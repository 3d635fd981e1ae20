// The exported entries of libvq9i: each instance is a module engine of its
// own with its own published variables; every instance reads its table files
// through one cache of the library, so that the instances of one directory
// share the bytes of its files.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "engine/module_engine.h"
#include "engine/vq9i.h"

namespace {

// The stay storage is emptied and reused from stay to stay (an instance
// groups stay after stay); the unit entries are filled as libvq9 fills them.
constexpr vq9::BuildBehaviour kInstanceBuild{.reuses_stay_storage = true};

// The cache of the table files every instance reads through. Held by each
// instance too, so that it outlives the last one whatever the order in which
// the library's statics go.
std::shared_ptr<vq9::TableFileCache> shared_cache() {
    static const auto cache = std::make_shared<vq9::TableFileCache>();
    return cache;
}

}  // namespace

struct vq9i_engine {
    explicit vq9i_engine(std::string dir) : table_dir(std::move(dir)) {}
    std::string table_dir;
    vq9::ModuleEngine module{kInstanceBuild};
    vq9::Grouping grouping;
};

namespace {

void set_status(int32_t* status, int32_t value) {
    if (status != nullptr) *status = value;
}

// Hands the stay's result to the caller's records, as libvq9's grp does.
void write_records(vq9i_engine& e, grp_result* res, ghs_result* ghs, stay_info* info) {
    if (res != nullptr) vq9::write_grp_result(e.grouping.result, *res);
    if (ghs != nullptr) vq9::write_ghs_result(e.grouping.ghs, *ghs);
    if (info != nullptr)
        vq9::write_stay_info(e.grouping.stay, *info);
    else
        e.module.engine().drop_lists(e.grouping);
    // The lists are the caller's now: the result no longer points at them.
    e.grouping.stay.diag_list = nullptr;
    e.grouping.stay.act_list = nullptr;
}

}  // namespace

extern "C" VQ_API vq9i_engine* vq9i_open(const char* table_dir, int32_t* status) {
    try {
        auto e = std::make_unique<vq9i_engine>(table_dir != nullptr ? table_dir : "");
        vq9::TableSet& tables = e->module.engine().tables();
        tables.share_files(shared_cache());
        const vq9::TableStatus s = tables.open(e->table_dir);
        set_status(status, static_cast<int32_t>(s));
        if (s != vq9::TableStatus::ok) return nullptr;
        return e.release();
    } catch (const std::bad_alloc&) {
        set_status(status, vq9::kCodeNoStorage);
        return nullptr;
    }
}

extern "C" VQ_API int32_t vq9i_group(vq9i_engine* e, const char* const* rums, int32_t rum_count,
                                     int32_t variant, grp_result* res, ghs_result* ghs, stay_info* info) {
    if (e == nullptr || rum_count < 1 || rums == nullptr) return -1;
    *e->module.published().igs = 0;
    if (info != nullptr) {
        info->diag_count = 0;
        info->diag_list = nullptr;
        info->act_count = 0;
        info->act_list = nullptr;
    }
    const std::optional<int32_t> code =
        vq9::group_entry(e->module.engine(), e->grouping, rums, rum_count, e->table_dir, variant);
    write_records(*e, res, ghs, info);
    // The stay's storage is emptied for the next one; the published records
    // stay as they are.
    e->module.free_ptr();
    return code.value_or(-1);
}

extern "C" VQ_API const char* vq9i_rumin(const vq9i_engine* e) {
    return e != nullptr ? e->module.rumin(0) : nullptr;
}

extern "C" VQ_API int32_t vq9i_lgacte(const vq9i_engine* e) {
    return e != nullptr ? *e->module.published().lgacte : 0;
}

extern "C" VQ_API int32_t vq9i_igs(const vq9i_engine* e) {
    return e != nullptr ? *e->module.published().igs : 0;
}

extern "C" VQ_API void vq9i_free_lists(stay_info* info) {
    if (info == nullptr) return;
    std::free(info->diag_list);
    std::free(info->act_list);
    info->diag_list = nullptr;
    info->act_list = nullptr;
}

extern "C" VQ_API void vq9i_close(vq9i_engine* e) {
    const std::unique_ptr<vq9i_engine> owned(e);
}
