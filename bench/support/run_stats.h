// SPDX-License-Identifier: MIT
// What the benchmarks share for setting two measurements side by side at the end of a run, and
// for saying under which conditions they were taken, so that a figure measured on another
// machine can be held against one measured here.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sched.h>
#include <string>
#include <utility>
#include <vector>

namespace benchsupport {

inline double Median(std::vector<double> v) {
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The spread of two paths measured in turns, pair by pair: the least and the greatest of the
// pairs' own ratios ours[i] / reference[i].
struct PairRatios {
    double low = 0.0;
    double high = 0.0;
    std::size_t pairs = 0;
};

inline PairRatios Spread(const std::vector<double>& ours, const std::vector<double>& reference) {
    PairRatios spread;
    const std::size_t n = std::min(ours.size(), reference.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (reference[i] <= 0.0)
            continue;
        const double r = ours[i] / reference[i];
        spread.low = spread.pairs == 0 ? r : std::min(spread.low, r);
        spread.high = spread.pairs == 0 ? r : std::max(spread.high, r);
        ++spread.pairs;
    }
    return spread;
}

// "1.02-1.09 over 6 pairs", for a summary line.
inline std::string SpreadText(const PairRatios& spread) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f-%.3f over %zu pairs", spread.low, spread.high,
                  spread.pairs);
    return text;
}

// Counters of two paths measured in turns: `ratio` is the median of `ours` over the median of
// `reference`, `ratio_min` and `ratio_max` the spread of the pairs, `pairs` how many there were.
// A ratio is only as good as its spread: one loaded pair moves a median little but shows here.
inline void SetPairedRatio(benchmark::State& state, const std::vector<double>& ours,
                           const std::vector<double>& reference) {
    const PairRatios spread = Spread(ours, reference);
    const double m = Median(reference);
    state.counters["ratio"] = m > 0.0 ? Median(ours) / m : 0.0;
    state.counters["ratio_min"] = spread.low;
    state.counters["ratio_max"] = spread.high;
    state.counters["pairs"] = static_cast<double>(spread.pairs);
}

// The one core a benchmark pins its paths to: $CB_BENCH_CPU, else the last one this process may
// use.
inline int BenchCpu() {
    if (const char* chosen = std::getenv("CB_BENCH_CPU"))
        return std::atoi(chosen);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 0;
    int last = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            last = cpu;
    return last;
}

// The cores this process may run on, as taskset lists them ("13,14"): the conditions of a
// benchmark that is pinned from outside.
inline std::string AllowedCpus() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return "?";
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        if (!list.empty())
            list += ',';
        list += std::to_string(cpu);
    }
    return list;
}

// The conditions into the run's context (printed above the table and in --benchmark_format=json):
// the core both paths were pinned to ("none" when they were not) and anything else the caller
// names, e.g. {"scale", "QT_SCALE_FACTOR 1 and 2 (the argument)"}.
inline void AddConditions(int pinnedCpu,
                          const std::vector<std::pair<std::string, std::string>>& more = {}) {
    benchmark::AddCustomContext("pinned core", pinnedCpu < 0 ? "none" : std::to_string(pinnedCpu));
    for (const auto& [key, value] : more)
        benchmark::AddCustomContext(key, value);
}

// Keeps every repetition's real time per iteration, by benchmark name, while reporting as usual.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration && run.iterations > 0)
                perIteration[run.run_name.function_name].push_back(
                    run.real_accumulated_time / static_cast<double>(run.iterations));
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::vector<double>> perIteration;
};

} // namespace benchsupport
