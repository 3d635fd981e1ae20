#include "private/library.h"

#include <dlfcn.h>

#include <utility>

namespace korvalp {

LoadedLibrary& LoadedLibrary::operator=(LoadedLibrary&& other) noexcept {
    if (this != &other) {
        unload();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

LoadedLibrary LoadedLibrary::load(std::string_view file_name, const std::string& folder) {
    const std::string name(file_name);
    // RTLD_NOW: a library missing one of its own symbols fails here, not in
    // the middle of a stay.
    constexpr int kMode = RTLD_NOW | RTLD_LOCAL;
    if (!folder.empty()) {
        const std::string path = folder + "/" + name;
        if (void* h = dlopen(path.c_str(), kMode)) return LoadedLibrary(h);
    }
    // A name without '/' is looked for through the linker's search.
    return LoadedLibrary(dlopen(name.c_str(), kMode));
}

void* LoadedLibrary::symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return dlsym(handle_, name);
}

void LoadedLibrary::unload() noexcept {
    if (handle_ != nullptr) dlclose(std::exchange(handle_, nullptr));
}

std::string folder_of(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    const std::string file(info.dli_fname);
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos) return {};
    return file.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace korvalp
