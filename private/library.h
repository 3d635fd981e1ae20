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
    LoadedLibrary(LoadedLibrary&& other) noexcept;
    LoadedLibrary& operator=(LoadedLibrary&& other) noexcept;
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    ~LoadedLibrary() { unload(); }

    // Loads `file_name` from `folder` when the folder is not empty and the
    // file loads from there, else by the dynamic linker's search. An empty
    // object when neither loads.
    static LoadedLibrary load(std::string_view file_name, const std::string& folder);

    // A private copy of this loaded library, with data and module state of
    // its own: the bytes of its file copied into an anonymous memory file
    // and loaded from there. The dynamic loader knows a loaded object by its
    // name and by the device and inode of its file, so that loading the same
    // file again, or a link to it, only gives the object already loaded; the
    // memory file is a file of its own. The copy's dependencies are those
    // already loaded (one C and C++ runtime for all copies), its symbols stay
    // private like the library's. An empty object, with the reason in
    // `reason`, when the copy cannot be made or loaded.
    LoadedLibrary private_copy(std::string& reason) const;

    bool loaded() const { return handle_ != nullptr; }
    // The file the library was loaded from, as the dynamic loader names it;
    // empty when it is not loaded.
    std::string file() const;
    // The address of an exported function or variable; null when the
    // library does not export it.
    void* symbol(const char* name) const;
    // Unloads the library, then closes the memory file of a copy; nothing
    // when it is not loaded.
    void unload() noexcept;

private:
    LoadedLibrary(void* handle, int copy_fd) : handle_(handle), copy_fd_(copy_fd) {}
    void* handle_ = nullptr;
    // The memory file a copy was loaded from, open while the copy is loaded:
    // its number, in the copy's name, is then not given to another file, so
    // that no later copy can be taken for this one by its name.
    int copy_fd_ = -1;
};

// The folder (without a final '/') of the loaded file that holds `address`:
// a shared library, or the program. Empty when it cannot be told.
std::string folder_of(const void* address);

}  // namespace korvalp
