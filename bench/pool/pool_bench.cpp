// Times whole batches the way the collection workflow runs them: 500 workers with a 10000 ms idle
// wait, 500 posts, the idle wait lowered to 100 ms, then polling until the pool has stopped by
// itself. Two figures, each the worst of its rounds:
// - overhead: with tasks that sleep 50 ms, what is left of the whole batch beyond the 50 ms of
//   work and the 100 ms idle wait;
// - tail: with tasks that return at once, the time from the last task's return to `Stopped`,
//   which the lowered idle wait bounds (a worker still on the creation wait would add 10 s).
// - memory: resident memory and address space of the process before its first batch (of tasks
//   that sleep 50 ms, so all 500 workers live at once) and once that batch's threads are gone.
// Every figure ends in a line "RESULT<TAB>what<TAB>measured<TAB>target<TAB>pass|FAIL"; the exit
// code is 0 when every target is met, 1 when one is missed, 2 when the bench could not run.
// Usage: pool_bench [rounds]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/process_figures.h"
#include "pool/task_pool.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTasks = 500;
constexpr double kOverheadTargetS = 0.4;
constexpr double kTailTargetMs = 200;
// What the process may still hold in RAM after a batch, beyond what it held before.
constexpr double kResidentGrowthTargetMb = 8;

std::atomic<int> finished{0};
// The latest return of a task of the current batch, in steady-clock ticks.
std::atomic<Clock::rep> lastReturn{0};

void NoteReturn() {
  const Clock::rep now = Clock::now().time_since_epoch().count();
  Clock::rep seen = lastReturn.load();
  while (seen < now && !lastReturn.compare_exchange_weak(seen, now)) {
  }
  finished.fetch_add(1);
}

void SleepTask(int32_t, int32_t) {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  NoteReturn();
}

void InstantTask(int32_t, int32_t) {
  NoteReturn();
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

struct Batch {
  bool ok = false;
  Clock::time_point start, created, posted, stopped;
};

// One batch with the workflow's calls; returns once the pool has stopped by itself.
Batch RunBatch(TaskPool& pool, TaskFunction task) {
  Batch b;
  finished.store(0);
  lastReturn.store(0);
  b.start = Clock::now();
  if (!pool.Create(kTasks, 10000, 1)) return b;
  b.created = Clock::now();
  for (int i = 1; i <= kTasks; ++i)
    pool.Post(task, i, kTasks);
  pool.SetIdleTimeout(100);
  b.posted = Clock::now();
  while (pool.State() != PoolState::Stopped) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  b.stopped = Clock::now();
  b.ok = true;
  return b;
}

double Megabytes(std::int64_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Waits, up to 5 s, until the process has no more threads than `threads`: the last worker sets
// `Stopped` just before it leaves.
bool WaitForThreads(int threads) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
  while (ReadProcessFigures().threads > threads) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void Result(const char* what, const char* measured, const char* target, bool met) {
  std::printf("RESULT\t%s\t%s\t%s\t%s\n", what, measured, target, met ? "pass" : "FAIL");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  TaskPool pool;

  const ProcessFigures before = ReadProcessFigures();
  ProcessFigures after;
  double worstOverhead = 0;
  for (int round = 1; round <= rounds; ++round) {
    const Batch b = RunBatch(pool, &SleepTask);
    if (!b.ok) {
      std::printf("overhead round %d: Create failed\n", round);
      return 2;
    }
    if (round == 1) {
      // The platform layer's one helper thread, which joins ended threads to keep their stacks
      // (platform/thread_start.h), stays once the first batch has started it.
      if (!before.known || !WaitForThreads(before.threads + 1)) {
        std::printf("memory: the process's figures are not known, or its workers stay\n");
        return 2;
      }
      after = ReadProcessFigures();
    }
    const double total = Seconds(b.stopped - b.start);
    const double overhead = total - 0.050 - 0.100;
    if (overhead > worstOverhead) worstOverhead = overhead;
    std::printf(
        "overhead round %d: create %.3f s, posts %.3f s, total %.3f s, overhead %.3f s, "
        "tasks run %d\n",
        round, Seconds(b.created - b.start), Seconds(b.posted - b.created), total, overhead,
        finished.load());
  }

  double worstTailMs = 0;
  for (int round = 1; round <= rounds; ++round) {
    const Batch b = RunBatch(pool, &InstantTask);
    if (!b.ok) {
      std::printf("tail round %d: Create failed\n", round);
      return 2;
    }
    const Clock::time_point last{Clock::duration(lastReturn.load())};
    const double tailMs = std::chrono::duration<double, std::milli>(b.stopped - last).count();
    if (tailMs > worstTailMs) worstTailMs = tailMs;
    std::printf("tail round %d: create %.3f s, posts %.3f s, tail %.0f ms, tasks run %d\n", round,
                Seconds(b.created - b.start), Seconds(b.posted - b.created), tailMs,
                finished.load());
  }

  char measured[64];
  char target[64];
  std::snprintf(measured, sizeof measured, "%.3f s", worstOverhead);
  std::snprintf(target, sizeof target, "< %.1f s", kOverheadTargetS);
  const bool overheadMet = worstOverhead < kOverheadTargetS;
  char what[96];
  std::snprintf(what, sizeof what, "task pool, batch of 500, overhead, worst of %d", rounds);
  Result(what, measured, target, overheadMet);

  std::snprintf(measured, sizeof measured, "%.0f ms", worstTailMs);
  std::snprintf(target, sizeof target, "<= %.0f ms", kTailTargetMs);
  const bool tailMet = worstTailMs <= kTailTargetMs;
  std::snprintf(what, sizeof what,
                "pool tail, last task to Stopped, 500 instant tasks, worst of %d", rounds);
  Result(what, measured, target, tailMet);

  const double residentGrowth = Megabytes(after.residentBytes - before.residentBytes);
  std::printf(
      "memory: resident %.1f MB before the first batch, %.1f MB after it; address space "
      "%.1f MB before, %.1f MB after\n",
      Megabytes(before.residentBytes), Megabytes(after.residentBytes),
      Megabytes(before.addressSpaceBytes), Megabytes(after.addressSpaceBytes));
  std::snprintf(measured, sizeof measured, "%+.1f MB (%.1f to %.1f MB)", residentGrowth,
                Megabytes(before.residentBytes), Megabytes(after.residentBytes));
  std::snprintf(target, sizeof target, "<= +%.0f MB", kResidentGrowthTargetMb);
  const bool residentMet = residentGrowth <= kResidentGrowthTargetMb;
  Result("resident memory after a batch of 500, growth", measured, target, residentMet);
  std::snprintf(measured, sizeof measured, "%+.1f MB (%.1f to %.1f MB)",
                Megabytes(after.addressSpaceBytes - before.addressSpaceBytes),
                Megabytes(before.addressSpaceBytes), Megabytes(after.addressSpaceBytes));
  Result("address space after a batch of 500, growth", measured, "none set", true);
  return overheadMet && tailMet && residentMet ? 0 : 1;
}
