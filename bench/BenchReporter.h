/*
 * Turns Google Benchmark results into Markdown tables that compare this library's contenders with
 * their peers. A CollectingReporter passes each batch of runs to its base reporter for display,
 * then to Throughputs::Add. Add splits each benchmark name into a BenchmarkKey and stores the
 * throughput in MB/s. Print, called once the runs are done, reads only what Add has stored. The
 * reporter holds the Throughputs by reference, so the Throughputs must outlive every reporter that
 * feeds it.
 */
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace OlvexBench {

// Benchmarks are named TASK/DOCUMENT/CONTENDER, where this library's
// contenders start with "Olvex" and every other one is a peer.
struct BenchmarkKey {
    std::string task;
    std::string document;
    std::string contender;
    bool operator<(const BenchmarkKey& other) const
    {
        // Orders keys field by field, which the std::map and std::set in Throughputs need for
        // lookup.
        return std::tie(task, document, contender) < std::tie(other.task, other.document, other.contender);
    }
};

// Megabytes per second of every benchmark of a run: the median of the
// repetitions when there are several, otherwise the single run, as the
// figures to compare.
class Throughputs {
public:
    void Add(const std::vector<benchmark::BenchmarkReporter::Run>& runs)
    {
        using Run = benchmark::BenchmarkReporter::Run;
        for (const Run& run : runs) {
            // Of the aggregates only the median is kept. Means, standard deviations, other
            // aggregates and errored runs all fall through to the skip below.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || !(median || run.run_type == Run::RT_Iteration))
                continue;
            // Only benchmarks that set a bytes_per_second counter get a figure. Other benchmarks
            // are skipped before their task, document or contender is remembered, so they never
            // appear in the tables.
            const auto found = run.counters.find("bytes_per_second");
            if (found == run.counters.end())
                continue;
            const std::string& name = run.run_name.function_name;
            // For "parse/mixed/OlvexUTF8" the first slash is at 5 and the second at 11, giving
            // task "parse", document "mixed" and contender "OlvexUTF8". A contender keeps any
            // later slashes, and names with fewer than two slashes are skipped.
            const std::size_t first = name.find('/');
            const std::size_t second = name.find('/', first + 1);
            if (first == std::string::npos || second == std::string::npos)
                continue;
            const BenchmarkKey key{name.substr(0, first), name.substr(first + 1, second - first - 1),
                                   name.substr(second + 1)};
            // The reference is used before TaskOrder is called again, which matters because that
            // call may grow order and move its elements.
            Order& task = TaskOrder(key.task);
            Remember(task.documents, key.document);
            Remember(task.contenders, key.contender);
            // A median always wins. A plain run is stored only while no median is known for the
            // key, so with repetitions each run overwrites the last until the median replaces
            // them. Dividing by 1e6 turns 250,000,000 bytes per second into 250 MB/s.
            if (median || !medians.count(key))
                megabytesPerSecond[key] = found->second.value / 1e6;
            if (median)
                medians.insert(key);
        }
    }

    // One Markdown table per task: a row per document with every contender's
    // MB/s, then this library's slowest contender against the best peer; and
    // a second table with each of this library's contenders against the best
    // peer.
    void Print(std::FILE* out, const std::map<std::string, std::string>& labels) const
    {
        for (const auto& task : order) {
            std::vector<std::string> peers, ours;
            // Contenders whose names begin with Olvex are this library's. For a name shorter than
            // five characters, compare simply reports a mismatch.
            for (const std::string& contender : task.second.contenders)
                (contender.compare(0, 5, "Olvex") == 0 ? ours : peers).push_back(contender);
            std::fprintf(out, "\n%s, MB/s\n\n| document |", task.first.c_str());
            for (const std::string& contender : task.second.contenders)
                std::fprintf(out, " %s |", Label(labels, contender).c_str());
            std::fprintf(out, " Olvex worst / best peer |\n|---|");
            // The <= gives one alignment cell per contender plus one for the ratio column.
            for (std::size_t i = 0; i <= task.second.contenders.size(); ++i)
                std::fprintf(out, "---:|");
            std::fprintf(out, "\n");
            for (const std::string& document : task.second.documents) {
                std::fprintf(out, "| %s |", Label(labels, document).c_str());
                for (const std::string& contender : task.second.contenders)
                    PrintCell(out, Find(task.first, document, contender), "%.0f");
                // worst ends as the lowest positive throughput among this library's contenders, or
                // 0 when none has a figure, which PrintCell shows as "-". With 400 and 300 MB/s
                // against a best peer of 200, the cell reads 1.50x.
                double worst = 0;
                for (const std::string& contender : ours) {
                    const double mine = Find(task.first, document, contender);
                    if (mine > 0 && (worst == 0 || mine < worst))
                        worst = mine;
                }
                PrintCell(out, Ratio(worst, BestPeer(task.first, document, peers)), "%.2fx");
                std::fprintf(out, "\n");
            }
            // The per-entry-point table needs both sides, so it is left out for a task without
            // peers or without any Olvex contender.
            if (peers.empty() || ours.empty())
                continue;
            std::fprintf(out, "\n%s, each of Olvex's entry points / best peer\n\n| document | best peer |",
                         task.first.c_str());
            for (const std::string& contender : ours)
                std::fprintf(out, " %s |", Label(labels, contender).c_str());
            std::fprintf(out, "\n|---|---|");
            for (std::size_t i = 0; i < ours.size(); ++i)
                std::fprintf(out, "---:|");
            std::fprintf(out, "\n");
            for (const std::string& document : task.second.documents) {
                // best is empty when no peer has a figure for this document. Its column then shows
                // "-", and every ratio in the row is 0, also printed as "-".
                const std::string best = BestPeerName(task.first, document, peers);
                std::fprintf(out, "| %s | %s |", Label(labels, document).c_str(),
                             best.empty() ? "-" : Label(labels, best).c_str());
                const double bestValue = BestPeer(task.first, document, peers);
                for (const std::string& contender : ours)
                    PrintCell(out, Ratio(Find(task.first, document, contender), bestValue), "%.2fx");
                std::fprintf(out, "\n");
            }
        }
    }

private:
    struct Order {
        std::vector<std::string> documents;
        std::vector<std::string> contenders;
    };

    // A linear search keeps tasks in the order they were first seen, which a std::map keyed by
    // name would not.
    Order& TaskOrder(const std::string& task)
    {
        for (auto& known : order)
            if (known.first == task)
                return known.second;
        order.emplace_back(task, Order());
        return order.back().second;
    }
    // Appends item only if it is absent, so each list keeps first-seen order without duplicates.
    static void Remember(std::vector<std::string>& list, const std::string& item)
    {
        for (const std::string& known : list)
            if (known == item)
                return;
        list.push_back(item);
    }
    // Falls back to the raw name when labels has no entry for it.
    static std::string Label(const std::map<std::string, std::string>& labels, const std::string& name)
    {
        const auto found = labels.find(name);
        return found == labels.end() ? name : found->second;
    }
    // Zero or negative values mean no data and print as "-".
    static void PrintCell(std::FILE* out, double value, const char* format)
    {
        std::fprintf(out, " ");
        if (value > 0)
            std::fprintf(out, format, value);
        else
            std::fprintf(out, "-");
        std::fprintf(out, " |");
    }
    // Yields 0, shown as "-", unless both figures are positive, so there is never a division by
    // zero.
    static double Ratio(double mine, double theirs) { return mine > 0 && theirs > 0 ? mine / theirs : 0; }

    // Missing keys read as 0, the same value the table code treats as absent.
    double Find(const std::string& task, const std::string& document, const std::string& contender) const
    {
        const auto found = megabytesPerSecond.find({task, document, contender});
        return found == megabytesPerSecond.end() ? 0 : found->second;
    }
    // Picks the peer with the highest positive figure. The strict comparison keeps the earlier
    // peer on a tie.
    std::string BestPeerName(const std::string& task, const std::string& document,
                             const std::vector<std::string>& peers) const
    {
        std::string best;
        for (const std::string& peer : peers)
            if (Find(task, document, peer) > 0
                && (best.empty() || Find(task, document, peer) > Find(task, document, best)))
                best = peer;
        return best;
    }
    double BestPeer(const std::string& task, const std::string& document, const std::vector<std::string>& peers) const
    {
        const std::string best = BestPeerName(task, document, peers);
        return best.empty() ? 0 : Find(task, document, best);
    }

    // In the order the tasks, documents and contenders first ran.
    std::vector<std::pair<std::string, Order>> order;
    // MB/s per key: the median once one arrives, otherwise the latest plain run.
    std::map<BenchmarkKey, double> megabytesPerSecond;
    // Keys that already have a median, so later plain runs cannot overwrite it.
    std::set<BenchmarkKey> medians;
};

// A display reporter of Google Benchmark's own kind (console, JSON or CSV)
// that also collects the throughputs for the summary.
template <class Base> class CollectingReporter : public Base {
public:
    // Any remaining arguments go unchanged to Base's constructor.
    template <class... Arguments> explicit CollectingReporter(Throughputs& throughputs, Arguments&&... arguments)
        : Base(std::forward<Arguments>(arguments)...), throughputs(throughputs)
    {
    }
    void ReportRuns(const std::vector<benchmark::BenchmarkReporter::Run>& runs) override
    {
        // The base reporter displays the batch first, and collection follows on the same runs.
        Base::ReportRuns(runs);
        throughputs.Add(runs);
    }

private:
    // A reference rather than a copy, so all reporters of a run can share one Throughputs.
    Throughputs& throughputs;
};

} // namespace OlvexBench
