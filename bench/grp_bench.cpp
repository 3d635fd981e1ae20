// grp through the exported libvq9 on stays of the demo classification, with
// the tables already open: the cost of grouping one stay, one-RUM and
// multi-RUM stays apart, and the cost of drawing RSS files with rssgen.
//
//   build/bin/grp_bench                          # the demo tables of the build
//   VQ_TABLES=some/dir/ build/bin/grp_bench      # another table set
//
// Stays are drawn before the timed loops; each timed iteration groups one stay
// (grp, then free_ptr, as a host does) and the loop walks round the drawn
// stays, so branch predictors do not learn one stay.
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
#include "tools/rssgen/rssgen.h"

namespace {

// The demo tables of the build (build/data/demo/tables/, beside build/bin/).
std::string table_dir() {
    if (const char* env = std::getenv("VQ_TABLES"); env != nullptr && *env != '\0') {
        std::string d = env;
        if (d.back() != '/') d += '/';
        return d;
    }
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "data/demo/tables").string() + "/";
}

// A stay ready for grp: its RUM texts and the input record pointing at them.
struct PreparedStay {
    std::vector<std::string> texts;
    grp_input in{};
};

using Stays = std::vector<PreparedStay>;

// Clean stays of the demo classification in one record form, kept when their
// RUM count lies in [min_rums, max_rums].
Stays draw_stays(rssgen::Form form, int min_rums, int max_rums, std::size_t wanted) {
    rssgen::Options o;
    o.seed = 2024;
    o.rum_count = ~0ull;  // stopped below
    o.forms = {form};
    o.max_rums = max_rums;
    o.multi_rum_share = min_rums > 1 ? 1.0 : 0.0;
    rssgen::Generator g(o);
    rssgen::Stay s;
    Stays out;
    const std::string dir = table_dir();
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

void run(benchmark::State& state, const Stays& stays) {
    if (stays.empty()) {
        state.SkipWithError("no stay drawn");
        return;
    }
    group_one(stays.front(), state);  // opens the tables outside the timed loop
    std::size_t i = 0;
    std::int64_t rums = 0;
    for (auto _ : state) {
        const PreparedStay& p = stays[i];
        group_one(p, state);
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
BENCHMARK(BM_rssgen_write)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
