/*
 * Opens one library by path, looks up its two symbols, and turns RUM texts into the engine's
 * fixed-size record and its results back into strings and arrays. The constructor records a
 * failure in error_ instead of throwing; group() and the destructor test it before calling through
 * grp_. The engine keeps state between calls, so the destructor makes a last call without RUMs
 * before it unloads the library.
 */
#include "tools/vq89_session.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "engine89/vq89.h"

namespace tools {

namespace {

using GrpFunction = int32_t (*)(grp_input, grp_result*, ghs_result*, stay_info*);

// A field filled to its last byte has no terminating zero, so the scan stops at size.
std::string text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

Vq89Session::Vq89Session(const std::filesystem::path& library) {
    handle_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // dlerror may return null, which std::string must not be built from.
        const char* why = dlerror();
        error_ = why != nullptr ? why : "dlopen failed";
        return;
    }
    grp_ = dlsym(handle_, "grp");
    igs_ = static_cast<std::int32_t*>(dlsym(handle_, "_igs"));
    // The handle stays open here; the destructor then closes it without calling grp.
    if (grp_ == nullptr || igs_ == nullptr) error_ = library.string() + " does not export grp and _igs";
}

Vq89Session::~Vq89Session() {
    if (handle_ == nullptr) return;
    if (error_.empty()) {
        // A call without RUMs closes the table files and releases the last stay.
        grp_input done{};
        reinterpret_cast<GrpFunction>(grp_)(done, nullptr, nullptr, nullptr);
    }
    dlclose(handle_);
}

Grouping89 Vq89Session::group(const std::vector<std::string>& rum_texts, const std::string& table_dir,
                              int variant) {
    Grouping89 g;
    // This result has rc 0, like a successful one, so callers must look at error() first.
    if (!error_.empty()) return g;
    // grp reads the texts and never writes them; its record wants char*.
    std::vector<std::string> copies(rum_texts.begin(),
                                    rum_texts.begin() + std::min<std::size_t>(rum_texts.size(), VQ_MAX_RUMS));
    grp_input in{};
    // These pointers lead into copies, which must stay unchanged until grp returns.
    for (std::size_t i = 0; i < copies.size(); ++i) in.rum[i] = copies[i].data();
    // Keeps the last byte zero as terminator; a longer path is cut.
    const std::size_t dir_length = std::min(table_dir.size(), sizeof in.table_dir - 1);
    std::memcpy(in.table_dir, table_dir.data(), dir_length);
    in.rum_count = static_cast<int32_t>(copies.size());
    in.variant = variant;
    grp_result res{};
    ghs_result ghs{};
    stay_info info{};
    *igs_ = 0;
    g.rc = reinterpret_cast<GrpFunction>(grp_)(in, &res, &ghs, &info);
    g.cmd = text(res.cmd, sizeof res.cmd);
    g.ghm = text(res.ghm, sizeof res.ghm);
    // Two digits from the third character of return_code.
    g.return_code = text(res.return_code + 2, 2);
    g.ghs = text(ghs.ghs, sizeof ghs.ghs);
    g.stay_length = info.stay_length;
    g.rum_count = res.rum_count;
    std::copy(std::begin(res.rum_errors), std::end(res.rum_errors), g.rum_errors.begin());
    std::copy(std::begin(res.tree_codes), std::end(res.tree_codes), g.tree_codes.begin());
    std::copy(std::begin(res.general_codes), std::end(res.general_codes), g.general_codes.begin());
    return g;
}

}  // namespace tools
