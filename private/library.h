// A shared library loaded at run time: loaded privately (its symbols are not
// made global, so two engines exporting the same names never see each
// other), looked up by name, unloaded exactly once when the object goes.
#pragma once

#include <string>
#include <string_view>

namespace korvalp {

class LoadedLibrary {
public:
    LoadedLibrary() = default;
    LoadedLibrary(LoadedLibrary&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    LoadedLibrary& operator=(LoadedLibrary&& other) noexcept;
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    ~LoadedLibrary() { unload(); }

    // Loads `file_name` from `folder` when the folder is not empty and the
    // file loads from there, else by the dynamic linker's search. An empty
    // object when neither loads.
    static LoadedLibrary load(std::string_view file_name, const std::string& folder);

    bool loaded() const { return handle_ != nullptr; }
    // The address of an exported function or variable; null when the
    // library does not export it.
    void* symbol(const char* name) const;
    // Unloads the library; nothing when it is not loaded.
    void unload() noexcept;

private:
    explicit LoadedLibrary(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

// The folder (without a final '/') of the loaded file that holds `address`:
// a shared library, or the program. Empty when it cannot be told.
std::string folder_of(const void* address);

}  // namespace korvalp
