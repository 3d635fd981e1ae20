// grp through the exported libvq9 on stays of the demo classification, and
// through libvq89 (loaded by name, as the private generator loads it) on
// stays of the version-8.9 demo, with the tables already open: the cost of
// grouping one stay, one-RUM and multi-RUM stays apart, the resident memory
// of both libraries over a million calls, and the cost of drawing RSS files
// with rssgen. bench/grp_bench_callgrind.sh counts the instructions per call.
//
//   build/bin/grp_bench                          # the demo tables of the build
//   VQ_TABLES=some/dir/ build/bin/grp_bench      # another table set (version 9)
//
// Stays are drawn before the timed loops; each timed iteration groups one stay
// (grp, then free_ptr, as a host does) and the loop walks round the drawn
// stays, so branch predictors do not learn one stay.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/vq9.h"
#include "engine/vq9i.h"
#include "tools/rssgen/rssgen.h"

namespace {

// The build directory (beside build/bin/).
std::filesystem::path build_dir() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
}

// The demo tables of the build (build/data/demo/tables/).
std::string table_dir() {
    if (const char* env = std::getenv("VQ_TABLES"); env != nullptr && *env != '\0') {
        std::string d = env;
        if (d.back() != '/') d += '/';
        return d;
    }
    return (build_dir() / "data/demo/tables").string() + "/";
}

// The version-8.9 demo tables of the build (build/data/demo89/tables/).
std::string table_dir89() { return (build_dir() / "data/demo89/tables").string() + "/"; }

// libvq89, loaded once by name. Its records are those of vq9.h but for the
// GHS record, which is shorter: libvq9's has room for it.
using GrpEntry = int32_t (*)(grp_input, grp_result*, ghs_result*, stay_info*);
struct Vq89 {
    GrpEntry grp = nullptr;
    int32_t* igs = nullptr;
};
const Vq89& vq89() {
    static const Vq89 lib = [] {
        Vq89 l;
        void* handle = dlopen((build_dir() / "lib/libvq89.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return l;
        l.grp = reinterpret_cast<GrpEntry>(dlsym(handle, "grp"));
        l.igs = static_cast<int32_t*>(dlsym(handle, "_igs"));
        return l;
    }();
    return lib;
}

// A stay ready for grp: its RUM texts and the input record pointing at them.
struct PreparedStay {
    std::vector<std::string> texts;
    grp_input in{};
};

using Stays = std::vector<PreparedStay>;

// Clean stays of the demo classification in one record form, kept when their
// RUM count lies in [min_rums, max_rums].
Stays draw_stays(rssgen::Form form, int min_rums, int max_rums, std::size_t wanted,
                 const std::string& dir = table_dir()) {
    rssgen::Options o;
    o.seed = 2024;
    o.rum_count = ~0ull;  // stopped below
    o.forms = {form};
    o.max_rums = max_rums;
    o.multi_rum_share = min_rums > 1 ? 1.0 : 0.0;
    rssgen::Generator g(o);
    rssgen::Stay s;
    Stays out;
    while (out.size() < wanted && g.next(s)) {
        if (static_cast<int>(s.records.size()) < min_rums) continue;
        PreparedStay p;
        for (const rssgen::Record& r : s.records) p.texts.emplace_back(rssgen::rum_text_of(r.line));
        out.push_back(std::move(p));
    }
    for (PreparedStay& p : out) {  // pointers taken once the vector no longer moves
        for (std::size_t i = 0; i < p.texts.size(); ++i) p.in.rum[i] = p.texts[i].data();
        std::snprintf(p.in.table_dir, sizeof p.in.table_dir, "%s", dir.c_str());
        p.in.rum_count = static_cast<int32_t>(p.texts.size());
        p.in.variant = 1;
    }
    return out;
}

// Groups one stay as a host does; fails the benchmark when the tables are not there.
void group_one(const PreparedStay& p, benchmark::State& state) {
    grp_result res;
    ghs_result ghs;
    stay_info info;
    _igs = 0;
    const int32_t rc = grp(p.in, &res, &ghs, &info);
    benchmark::DoNotOptimize(res);
    benchmark::DoNotOptimize(ghs);
    free_ptr();
    if (rc == 8 || rc == 9) state.SkipWithError("the demo tables cannot be opened; build the demo_tables target");
}

// The same through libvq89, which has no release entry: it reclaims the
// last stay's storage itself at the next call.
void group_one89(const PreparedStay& p, benchmark::State& state) {
    grp_result res;
    ghs_result ghs;  // longer than libvq89's
    stay_info info;
    *vq89().igs = 0;
    const int32_t rc = vq89().grp(p.in, &res, &ghs, &info);
    benchmark::DoNotOptimize(res);
    benchmark::DoNotOptimize(ghs);
    if (rc == 8 || rc == 9) state.SkipWithError("the version-8.9 demo tables cannot be opened; build demo89_tables");
}

using GroupOne = void (*)(const PreparedStay&, benchmark::State&);

void run(benchmark::State& state, const Stays& stays, GroupOne group = group_one) {
    if (stays.empty()) {
        state.SkipWithError("no stay drawn");
        return;
    }
    group(stays.front(), state);  // opens the tables outside the timed loop
    std::size_t i = 0;
    std::int64_t rums = 0;
    for (auto _ : state) {
        const PreparedStay& p = stays[i];
        group(p, state);
        rums += p.in.rum_count;
        if (++i == stays.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["rums_per_stay"] =
        benchmark::Counter(static_cast<double>(rums) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1)));
}

void BM_grp_one_rum_ccam(benchmark::State& state) {
    static const Stays stays = draw_stays(rssgen::Form::ccam, 1, 1, 4096);
    run(state, stays);
}
void BM_grp_one_rum_cdam(benchmark::State& state) {
    static const Stays stays = draw_stays(rssgen::Form::cdam, 1, 1, 4096);
    run(state, stays);
}
void BM_grp_multi_rum_ccam(benchmark::State& state) {
    static const Stays stays = draw_stays(rssgen::Form::ccam, 2, 6, 4096);
    run(state, stays);
}
void BM_grp_multi_rum_cdam(benchmark::State& state) {
    static const Stays stays = draw_stays(rssgen::Form::cdam, 2, 6, 4096);
    run(state, stays);
}

bool vq89_loaded(benchmark::State& state) {
    if (vq89().grp != nullptr && vq89().igs != nullptr) return true;
    state.SkipWithError("libvq89 cannot be loaded from the build's lib folder");
    return false;
}

void BM_grp89_one_rum_ccam(benchmark::State& state) {
    if (!vq89_loaded(state)) return;
    static const Stays stays = draw_stays(rssgen::Form::ccam89, 1, 1, 4096, table_dir89());
    run(state, stays, group_one89);
}
void BM_grp89_one_rum_cdam(benchmark::State& state) {
    if (!vq89_loaded(state)) return;
    static const Stays stays = draw_stays(rssgen::Form::cdam89, 1, 1, 4096, table_dir89());
    run(state, stays, group_one89);
}
void BM_grp89_multi_rum_ccam(benchmark::State& state) {
    if (!vq89_loaded(state)) return;
    static const Stays stays = draw_stays(rssgen::Form::ccam89, 2, 6, 4096, table_dir89());
    run(state, stays, group_one89);
}
void BM_grp89_multi_rum_cdam(benchmark::State& state) {
    if (!vq89_loaded(state)) return;
    static const Stays stays = draw_stays(rssgen::Form::cdam89, 2, 6, 4096, table_dir89());
    run(state, stays, group_one89);
}

// The same stays through engine instances of libvq9i, one instance per
// benchmark thread: with several threads, the items per second of all
// threads together show how the instances scale.
void BM_vq9i_one_rum_ccam(benchmark::State& state) {
    static const Stays stays = draw_stays(rssgen::Form::ccam, 1, 1, 4096);
    int32_t status = 0;
    vq9i_engine* e = vq9i_open(table_dir().c_str(), &status);
    if (e == nullptr || stays.empty()) {
        state.SkipWithError("no instance on the demo tables, or no stay drawn");
        if (e != nullptr) vq9i_close(e);
        return;
    }
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 97 % stays.size();
    for (auto _ : state) {
        const PreparedStay& p = stays[i];
        grp_result res;
        ghs_result ghs;
        stay_info info;
        const int32_t rc = vq9i_group(e, p.in.rum, p.in.rum_count, 1, &res, &ghs, &info);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(res);
        vq9i_free_lists(&info);
        if (++i == stays.size()) i = 0;
    }
    vq9i_close(e);
    state.SetItemsProcessed(state.iterations());
}

// Resident memory (kB) of the process, from /proc/self/statm, read into a
// buffer on the stack: a FILE would take heap memory at the first reading
// and show up in the second.
double resident_kb() {
    char text[128] = {};
    const int fd = ::open("/proc/self/statm", O_RDONLY);
    if (fd < 0) return 0;
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    long pages_total = 0, pages_resident = 0;
    if (std::sscanf(text, "%ld %ld", &pages_total, &pages_resident) != 2) return 0;
    return static_cast<double>(pages_resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

// The resident memory after 100,000 calls and after 1,000,000, on stays of
// one to six RUMs: each library keeps one stay's worth of storage between
// stays (libvq9 empties it at free_ptr, libvq89 at the next call), so the
// figures must not grow.
void resident_memory(benchmark::State& state, const Stays& stays, GroupOne group) {
    if (stays.empty()) {
        state.SkipWithError("no stay drawn");
        return;
    }
    double at_100k = 0, at_1m = 0;
    for (auto _ : state) {
        for (int call = 1; call <= 1000000; ++call) {
            group(stays[static_cast<std::size_t>(call) % stays.size()], state);
            if (call == 100000) at_100k = resident_kb();
        }
        at_1m = resident_kb();
    }
    state.counters["rss_kb_100k_calls"] = at_100k;
    state.counters["rss_kb_1m_calls"] = at_1m;
    state.counters["rss_kb_growth"] = at_1m - at_100k;
}

void BM_grp_resident_memory(benchmark::State& state) {
    static const Stays stays = draw_stays(rssgen::Form::ccam, 1, 6, 4096);
    resident_memory(state, stays, group_one);
}

void BM_grp89_resident_memory(benchmark::State& state) {
    if (!vq89_loaded(state)) return;
    static const Stays stays = draw_stays(rssgen::Form::ccam89, 1, 6, 4096, table_dir89());
    resident_memory(state, stays, group_one89);
}

// Drawing and writing RSS lines: what one RUM of a generated file costs.
void BM_rssgen_write(benchmark::State& state) {
    struct NullBuffer : std::streambuf {
        int overflow(int c) override { return c; }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    } sink_buffer;
    std::ostream sink(&sink_buffer);
    rssgen::Options o;
    o.rum_count = 10000;
    o.faulty_share = 0.02;
    for (auto _ : state) {
        const rssgen::Summary s = rssgen::write_rss(o, sink);
        benchmark::DoNotOptimize(s);
        ++o.seed;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(o.rum_count));
}

BENCHMARK(BM_grp_one_rum_ccam);
BENCHMARK(BM_grp_one_rum_cdam);
BENCHMARK(BM_grp_multi_rum_ccam);
BENCHMARK(BM_grp_multi_rum_cdam);
BENCHMARK(BM_vq9i_one_rum_ccam)->UseRealTime()->Threads(1)->Threads(2)->Threads(4)->Threads(8);
BENCHMARK(BM_grp89_one_rum_ccam);
BENCHMARK(BM_grp89_one_rum_cdam);
BENCHMARK(BM_grp89_multi_rum_ccam);
BENCHMARK(BM_grp89_multi_rum_cdam);
BENCHMARK(BM_grp_resident_memory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_grp89_resident_memory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rssgen_write)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
