// A stand-in for libvq9 or libvq89, built by the tests in several forms to
// see how korvalp binds and drives an engine library: every call is written
// to the file named by FAKE_ENGINE_LOG ("grp 9 <rum count>", "free_ptr"),
// the return code it gives is FAKE_ENGINE_RC (0 by default), and the grouping
// is always CMD 01, GHM C03V, GHS 1234.
//
// FAKE_VERSION is 9 or 89 (the record widths, the place of the return code,
// the GHS record); FAKE_NO_GRP, FAKE_NO_FREE_PTR and FAKE_NO_IGS leave the
// name out; FAKE_UNLINK_SELF removes the library's file once it is loaded,
// so that nothing can be copied from it.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

struct GrpInput {
    char* rum[25];
    char table_dir[512];
    std::int32_t rum_count;
    std::int32_t variant;
};
struct GrpResult {
    std::int32_t rum_count;
    std::int32_t main_rum;
    char classif_version[3];
    char cmd[3];
    char ghm[5];
    char return_code[4];
    std::int32_t rum_errors[100];
    std::int32_t tree_codes[5];
    std::int32_t general_codes[20];
};
struct StayInfo {
    std::int32_t age_years;
    std::int32_t age_days;
    std::int32_t stay_length;
    std::int32_t diag_count;
    char* diag_list;
    std::int32_t act_count;
    char* act_list;
};
static_assert(sizeof(GrpInput) == 720 && sizeof(GrpResult) == 524 && sizeof(StayInfo) == 40);

#if FAKE_VERSION == 9
constexpr int kWidth = 95;
#else
constexpr int kWidth = 91;
#endif

[[maybe_unused]] void note(const char* what, int n) {
    const char* path = std::getenv("FAKE_ENGINE_LOG");
    if (path == nullptr) return;
    if (std::FILE* f = std::fopen(path, "a")) {
        if (n >= 0) std::fprintf(f, "%s %d %d\n", what, FAKE_VERSION, n);
        else std::fprintf(f, "%s %d\n", what, FAKE_VERSION);
        std::fclose(f);
    }
}

[[maybe_unused]] int wanted_code() {
    const char* rc = std::getenv("FAKE_ENGINE_RC");
    return rc != nullptr ? std::atoi(rc) : 0;
}

[[maybe_unused]] StayInfo* last_info = nullptr;

}  // namespace

#define FAKE_VARIABLE __attribute__((visibility("default")))
extern "C" {
FAKE_VARIABLE char rumin[25][kWidth];
FAKE_VARIABLE std::int32_t lgacte = 8;
#ifndef FAKE_NO_IGS
FAKE_VARIABLE std::int32_t _igs = 0;
#endif
}

#ifndef FAKE_NO_GRP
FAKE_API std::int32_t grp(GrpInput in, GrpResult* res, void* ghs, StayInfo* info) {
    note("grp", in.rum_count);
    const int code = wanted_code();
    std::memset(res, 0, sizeof *res);
    res->rum_count = in.rum_count;
    std::memcpy(res->classif_version, FAKE_VERSION == 9 ? "09" : "89", 3);
    std::memcpy(res->cmd, "01", 3);
    std::memcpy(res->ghm, "C03V", 5);
#if FAKE_VERSION == 9
    res->return_code[0] = static_cast<char>('0' + code / 100 % 10);
    res->return_code[1] = static_cast<char>('0' + code / 10 % 10);
    res->return_code[2] = static_cast<char>('0' + code % 10);
    std::memset(ghs, 0, 356);
    std::memcpy(ghs, "1234", 5);
#else
    // Two digits at bytes 21-22, the NUL at 23.
    res->return_code[2] = static_cast<char>('0' + code / 10 % 10);
    res->return_code[3] = static_cast<char>('0' + code % 10);
    std::memset(ghs, 0, 48);
    std::memcpy(ghs, "1234", 5);
#endif
    for (int i = 0; i < in.rum_count && i < 25; ++i) {
        std::memset(rumin[i], ' ', kWidth);
        std::memcpy(rumin[i], in.rum[i], 19);  // FINESS, format version, RSS number
    }
    info->age_years = 40;
    info->stay_length = 2;
    info->diag_count = 2;
#if FAKE_VERSION == 9 && !defined(FAKE_NO_FREE_PTR)
    // Released by free_ptr, from the record it was given.
    info->diag_list = static_cast<char*>(std::malloc(13));
#else
    // Kept by the library, as libvq89 keeps its lists until its next call.
    static char kept_list[13];
    info->diag_list = kept_list;
#endif
    std::memcpy(info->diag_list, "K358  K359  ", 13);
    info->act_count = 0;
    info->act_list = nullptr;
    last_info = info;
    return code;
}
#endif

#if FAKE_VERSION == 9 && !defined(FAKE_NO_FREE_PTR)
FAKE_API void free_ptr() {
    note("free_ptr", -1);
    if (last_info != nullptr) {
        std::free(last_info->diag_list);
        last_info->diag_list = nullptr;
        last_info = nullptr;
    }
}
#endif

#ifdef FAKE_UNLINK_SELF
namespace {
__attribute__((constructor)) void unlink_own_file() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&unlink_own_file), &info) != 0 && info.dli_fname != nullptr)
        ::unlink(info.dli_fname);
}
}  // namespace
#endif
