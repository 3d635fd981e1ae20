// The two engine libraries of a run, bound by name, each behind the
// generator's engine port.
//
// libvq9 and libvq89 export the same names (grp, rumin, _igs, lgacte; libvq9
// also free_ptr) over records of their own: the same grp_input, grp_result
// and stay_info, the version-8.9 grp_result holding its two-digit return code
// at bytes 21-22, and a GHS record of each library's own layout. Each port
// converts its library's records into the engine's own result.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/result.h"
#include "engine/vq9.h"
#include "generator/engine_port.h"
#include "private/ghs_record89.h"
#include "private/library.h"

namespace korvalp {

inline constexpr std::size_t kRecordWidth9 = 95;
inline constexpr std::size_t kRecordWidth89 = 91;

// Which engine groups a stay.
enum class Engine { v9, v89 };

// Where the binding stopped.
enum class BindResult {
    bound,
    not_loaded,    // a library could not be loaded
    no_entry,      // grp is missing from one of them
    no_variable,   // rumin, _igs or lgacte is missing from one of them
};

// One engine library bound by name: its entry, its optional release routine
// and the addresses of its variables, used in place.
struct BoundEngine {
    // grp of either library. Both declare it over a record named
    // ghs_result, of each library's own layout: the function is called
    // through this one type, which is exactly its type in both libraries (a
    // call through a pointer of another parameter type is not defined), and
    // libvq89's is given the address of a GhsRecord89.
    using Grp = std::int32_t (*)(grp_input, grp_result*, ghs_result*, stay_info*);
    void* grp = nullptr;
    void (*free_ptr)() = nullptr;  // libvq9 only, and optional there
    char* rumin = nullptr;         // 25 internal records of the library's width
    std::int32_t* igs = nullptr;
    std::int32_t* lgacte = nullptr;
};

// The port over one bound library.
class LoadedEnginePort final : public korval::EnginePort {
public:
    LoadedEnginePort(Engine engine, std::int32_t variant) : engine_(engine), variant_(variant) {}
    LoadedEnginePort(const LoadedEnginePort&) = delete;
    LoadedEnginePort& operator=(const LoadedEnginePort&) = delete;
    ~LoadedEnginePort() override { release(); }

    void bind(const BoundEngine& bound) { bound_ = bound; }
    bool use_tables(std::string_view table_dir) override;
    const korval::EngineOutput& group(std::span<const char* const> rums) override;
    void release() noexcept override;

private:
    std::span<const std::string_view> records_of(std::int32_t returned, std::span<const char* const> rums);
    std::size_t record_width() const { return engine_ == Engine::v9 ? kRecordWidth9 : kRecordWidth89; }

    Engine engine_;
    std::int32_t variant_;
    BoundEngine bound_;
    bool grouped_ = false;  // a grp of this library that release() has not ended
    grp_input input_{};
    grp_result res_{};
    ghs_result ghs9_{};
    GhsRecord89 ghs89_{};
    stay_info info_{};
    std::vector<std::string> converted_;
    std::array<std::string_view, VQ_MAX_RUMS> records_;
    vq9::Grouping grouping_;
    korval::EngineOutput output_;
};

// Both libraries of a run, each behind its port, for each worker of the
// run. The first worker's are the libraries as loaded; every other worker
// has private copies of both (LoadedLibrary::private_copy), with their own
// module state: libvq9 and libvq89 group one stay at a time each.
class EngineLibraries {
public:
    explicit EngineLibraries(std::int32_t variant) : variant_(variant) { sets_.emplace_back(variant); }
    EngineLibraries(const EngineLibraries&) = delete;
    EngineLibraries& operator=(const EngineLibraries&) = delete;
    ~EngineLibraries() { unload(); }

    // The table folders of both engines, for every worker's ports; false
    // when one does not fit the engine's field.
    bool use_tables(std::string_view folder9, std::string_view folder89);
    // Loads libvq89 then libvq9 (both are tried) and binds their names in
    // the order the run reports them. `folder` is looked in first (the
    // folder of libkorvalpquenta.so), then the linker's search.
    BindResult bind(const std::string& folder);
    // Gives `workers` workers in all their libraries, bound as the first
    // worker's are. When a copy cannot be made, loaded or bound, the copies
    // are unloaded and the run keeps the first worker's libraries alone:
    // the number of workers is then 1 and `reason` says why.
    std::size_t add_workers(std::size_t workers, std::string& reason);
    std::size_t workers() const { return sets_.size(); }
    // Unloads every worker's libraries, libvq89 then libvq9, each exactly
    // once; done when the object goes too.
    void unload() noexcept;

    korval::EnginePort& port(Engine e, std::size_t worker = 0) {
        Set& s = sets_[worker];
        return e == Engine::v9 ? static_cast<korval::EnginePort&>(s.port9) : s.port89;
    }

private:
    struct Set {
        explicit Set(std::int32_t variant) : port89(Engine::v89, variant), port9(Engine::v9, variant) {}
        ~Set() { unload(); }
        Set(const Set&) = delete;
        Set& operator=(const Set&) = delete;
        BindResult bind();
        void unload() noexcept;

        LoadedLibrary lib89;
        LoadedLibrary lib9;
        LoadedEnginePort port89;
        LoadedEnginePort port9;
    };

    std::int32_t variant_;
    std::string folder9_;
    std::string folder89_;
    std::deque<Set> sets_;  // never empty; the ports never move
};

// The internal record a RUM text gives for the fields the RSA writers read,
// for a stay whose engine stopped before it published its records: the
// text's own identity, dates, modes, postal code, weight and sessions, the
// rest blank. A text of no known format keeps the fields of its first 19
// characters only.
std::string record_from_text(std::string_view text, Engine engine);

}  // namespace korvalp
