/*
 * Checks every given path for well-formedness on a pool of worker threads and returns the worst
 * exit status among them. Workers claim indexes from one atomic counter and store each outcome
 * under a mutex, then wake the calling thread, which waits for the indexes strictly in order.
 */
#include "Commands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace OlvexTool {

// Workers take the files in turn, each with a reader of its own; this thread
// reports the outcomes in the order the files were given, each as soon as it
// and all before it are known.
int RunCheck(const CheckOptions& options)
{
    const std::vector<std::string>& paths = options.paths;
    const std::size_t count = paths.size();
    const std::string label = count == 1 ? DisplayName(paths[0]) : std::to_string(count) + " files";
    Progress progress(options.progress, label, TotalSize(paths));

    std::vector<Outcome> outcomes(count);
    std::vector<bool> known(count, false);
    std::mutex mutex;
    std::condition_variable done;
    std::atomic<std::size_t> next(0);
    auto work = [&] {
        QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
        ConfigureReader(*reader, options.reader);
        // The atomic post-increment hands each index to exactly one worker; a worker stops once
        // the counter passes count.
        for (std::size_t index; (index = next++) < count;) {
            Outcome outcome = ReadInput(paths[index], options.reader, *reader, progress);
            // Reading runs outside the lock so files overlap; the lock covers only storing.
            const std::lock_guard<std::mutex> lock(mutex);
            outcomes[index] = std::move(outcome);
            known[index] = true;
            done.notify_all();
        }
    };
    std::vector<std::thread> workers;
    // A jobs value of 0 still gives one worker, and no more workers start than files.
    const std::size_t workerCount = std::min<std::size_t>(std::max(options.jobs, 1u), count);
    for (std::size_t i = 0; i < workerCount; ++i)
        workers.emplace_back(work);

    int status = StatusSucceeded;
    for (std::size_t index = 0; index < count; ++index) {
        Outcome outcome;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The predicate rejects wake-ups meant for later indexes.
            done.wait(lock, [&] { return known[index]; });
            outcome = std::move(outcomes[index]);
        }
        // Statuses grow with severity, so one file at 1 and another at 2 give 2; quiet mode still
        // counts it.
        status = std::max<int>(status, outcome.status);
        if (options.quiet)
            continue;
        if (outcome.status != StatusSucceeded)
            progress.Report(outcome.report);
        else if (options.verbose)
            progress.Report(DisplayName(paths[index]) + ": ok", stdout);
    }
    for (std::thread& worker : workers)
        worker.join();
    return status;
}

} // namespace OlvexTool
