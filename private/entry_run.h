// The bridge between the exported entry and the run. The exported function
// is named korvalp, like the namespace of the generator's code, and one
// translation unit cannot declare both: the entry includes this header only,
// which names nothing of that namespace.
#pragma once

#include <cstdint>

namespace korvalpquenta {

// The arguments of the entry, as the host passed them; a null pointer reads
// as the empty text.
struct EntryArgs {
    const char* rss_path = nullptr;
    const char* rsa_path = nullptr;
    const char* tables_dir = nullptr;
    const char* keys_path = nullptr;
    const char* log_path = nullptr;
    const char* errors_path = nullptr;
    const char* history_path = nullptr;
    const char* diff_path = nullptr;
    std::int32_t sp_mode = 0;
    // An address inside the library: its folder is looked in first for the
    // engine libraries.
    const void* inside_library = nullptr;
};

// Runs the generator. Never throws.
std::int32_t run_entry(const EntryArgs& args) noexcept;

}  // namespace korvalpquenta
