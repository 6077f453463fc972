#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace OlvexBench {

// The console report, plus MB/s per benchmark and the ratio of ours to each
// peer, measured in the same run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // With --benchmark_repetitions, the median of the repetitions stands for
    // each benchmark; a single run stands for itself.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || !(median || run.run_type == Run::RT_Iteration))
                continue;
            const auto found = run.counters.find("bytes_per_second");
            if (found == run.counters.end())
                continue;
            const std::string name = run.benchmark_name().substr(0, run.benchmark_name().find('/'));
            if (median || !medians.count(name))
                megabytesPerSecond[name] = found->second.value / 1e6;
            if (median)
                medians.insert(name);
        }
    }

    void PrintRatios(const std::string& ours, const std::vector<std::string>& peers) const
    {
        const auto mine = megabytesPerSecond.find(ours);
        if (mine == megabytesPerSecond.end())
            return;
        std::printf("\n%-28s %9.1f MB/s\n", ours.c_str(), mine->second);
        for (const std::string& peer : peers) {
            const auto theirs = megabytesPerSecond.find(peer);
            if (theirs != megabytesPerSecond.end())
                std::printf("%-28s %9.1f MB/s   ratio %.2fx\n", peer.c_str(), theirs->second,
                            mine->second / theirs->second);
        }
    }

private:
    std::map<std::string, double> megabytesPerSecond;
    std::set<std::string> medians;
};

} // namespace OlvexBench
