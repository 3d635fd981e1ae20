// The bridge between the exported entries and the run. The exported function
// is named korval, like the namespace of the generator's code, and one
// translation unit cannot declare both: the entry files include this header
// only, which names nothing of that namespace.
#pragma once

#include <cstdint>

#include "engine/module_engine.h"

namespace korvalquenta {

// The behaviours of the engine built into each generator configuration: the
// stay's storage and its stay_info lists are kept and reused from stay to
// stay, and the GHS record's unit entries are filled only for stays with a
// GHS (current configuration) or, in variant 1, for every stay (second
// configuration).
inline constexpr vq9::BuildBehaviour kCurrentEngineBuild{.reuses_stay_storage = true,
                                                         .keeps_lists = true,
                                                         .unit_entries = vq9::UnitEntries::only_with_ghs};
inline constexpr vq9::BuildBehaviour kSecondEngineBuild{.reuses_stay_storage = true,
                                                        .keeps_lists = true,
                                                        .unit_entries = vq9::UnitEntries::always_in_variant_1};

// The arguments of an entry, as the host passed them; a null pointer reads as
// the empty text.
struct EntryArgs {
    const char* rss_file = nullptr;
    const char* rsa_file = nullptr;
    const char* table_dir = nullptr;
    const char* um_file = nullptr;
    const char* sequence_file = nullptr;
    const char* log_file = nullptr;
    const char* differences_file = nullptr;
    const char* version_text = nullptr;  // second configuration only
};

// The engine built into an entry's library. Its variables (rumin, lgacte,
// _igs) are this library's own module state, hidden like everything but the
// entry: a libvq9 loaded in the same process has its own. One instantiation
// per library, with the build of that library.
template <vq9::BuildBehaviour Build>
vq9::ModuleEngine& module_engine() {
    static vq9::ModuleEngine engine(Build);
    return engine;
}

// Runs the generator for an entry of the first configuration (version "991")
// or of the second (the version text, "992" in the RSA records). Never throws.
std::int32_t run_current_entry(const EntryArgs& args, vq9::ModuleEngine& engine) noexcept;
std::int32_t run_second_entry(const EntryArgs& args, vq9::ModuleEngine& engine) noexcept;

}  // namespace korvalquenta
