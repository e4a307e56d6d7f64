#include "pool/task_pool.h"

#include <gtest/gtest.h>
#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "platform/priority.h"
#include "platform/process_figures.h"
#include "platform/thread_start.h"
#include "pool/pump.h"

namespace {

using namespace std::chrono_literals;

// Polls until `done` holds or the deadline passes; true when it held.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

bool WaitStopped(const TaskPool& pool, std::chrono::milliseconds limit = 20s) {
  return WaitUntil([&] { return pool.State() == PoolState::Stopped; }, limit);
}

// What the tasks record. Tasks are plain function pointers, so they write to static state.
constexpr int kMaxTasks = 600;
std::array<std::atomic<int>, kMaxTasks> runs;
std::array<std::atomic<int>, kMaxTasks> seconds;
std::atomic<int> finished{0};
std::atomic<bool> gateOpen{false};

void ResetRecords() {
  for (auto& r : runs)
    r.store(0);
  for (auto& s : seconds)
    s.store(0);
  finished.store(0);
  gateOpen.store(false);
}

void RecordTask(int32_t first, int32_t second) {
  runs[first].fetch_add(1);
  seconds[first].store(second);
  finished.fetch_add(1);
}

void SlowTask(int32_t first, int32_t second) {
  std::this_thread::sleep_for(20ms);
  RecordTask(first, second);
}

// Holds its worker until the test opens the gate.
void GatedTask(int32_t first, int32_t second) {
  WaitUntil([] { return gateOpen.load(); }, 30s);
  RecordTask(first, second);
}

class TaskPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRecords(); }
  void TearDown() override {
    gateOpen.store(true);
    SetPumpFunction(nullptr);
    pool.Stop(StopMode::DropAndWait);
    EXPECT_TRUE(WaitStopped(pool));
  }
  TaskPool pool;
};

TEST(TaskPoolClamps, DefaultsAndClamps) {
  struct Case {
    std::optional<int> given;
    int threads, idleWait, stack;
  };
  const Case cases[] = {
      {{}, 5, 5000, 0},
      {0, 1, 100, 0},
      {-3, 1, 100, 8192},
      {1, 1, 100, 8192},
      {-5, 1, 100, 8192},
      {50, 50, 100, 8192},
      {99, 99, 100, 8192},
      {100, 100, 100, 8192},
      {8191, 8191, 8191, 8192},
      {8192, 8192, 8192, 8192},
      {10000, 10000, 10000, 8192},
      {12288, 12288, 12288, 12288},
      {12289, 12289, 12289, 12288},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given ? *c.given : -999);
    EXPECT_EQ(ClampThreadCount(c.given), c.threads);
    EXPECT_EQ(ClampIdleWait(c.given), c.idleWait);
    EXPECT_EQ(ClampStackSize(c.given), c.stack);
  }
  EXPECT_EQ(PlatformStackBytes(0), 0u);
  EXPECT_GE(PlatformStackBytes(8192), 8192u);
  EXPECT_GE(PlatformStackBytes(8192), MinimumThreadStack());
  EXPECT_EQ(PlatformStackBytes(1 << 22), static_cast<std::size_t>(1 << 22));

  TaskPool pool;
  EXPECT_EQ(pool.IdleTimeout(), 0);
  pool.SetIdleTimeout(20);
  EXPECT_EQ(pool.IdleTimeout(), 100);
  pool.SetIdleTimeout(250);
  EXPECT_EQ(pool.IdleTimeout(), 250);
}

TEST_F(TaskPoolTest, FreshPoolIsStoppedIdleAndRefusesPosts) {
  EXPECT_EQ(pool.State(), PoolState::Stopped);
  EXPECT_TRUE(pool.IsIdle());
  EXPECT_EQ(pool.ThreadCount(), 0);
  EXPECT_EQ(pool.QueuedTasks(), 0);
  EXPECT_FALSE(pool.Post(&RecordTask, 1, 1));
  EXPECT_FALSE(pool.PostRaw(reinterpret_cast<std::uintptr_t>(&RecordTask), 1, 1));
  EXPECT_TRUE(pool.Stop());
}

TEST_F(TaskPoolTest, DefaultCreateStartsFiveWorkersAndRefusesASecondCreate) {
  ASSERT_TRUE(pool.Create());
  EXPECT_EQ(pool.State(), PoolState::Running);
  EXPECT_EQ(pool.ThreadCount(), 5);
  EXPECT_EQ(pool.IdleTimeout(), 5000);
  EXPECT_FALSE(pool.Create(2, 100));
  EXPECT_EQ(pool.State(), PoolState::Running);
  EXPECT_EQ(pool.ThreadCount(), 5);
  EXPECT_EQ(pool.IdleTimeout(), 5000);
  EXPECT_FALSE(pool.Post(nullptr, 1, 1));
  EXPECT_FALSE(pool.PostRaw(0, 1, 1));
  EXPECT_TRUE(pool.Stop(StopMode::DropAndWait));
  EXPECT_EQ(pool.State(), PoolState::Stopped);
  EXPECT_EQ(pool.ThreadCount(), 0);
  EXPECT_FALSE(pool.Post(&RecordTask, 1, 1));
}

TEST_F(TaskPoolTest, ThreadCountBelowOneStartsOneWorker) {
  for (int given : {0, -3}) {
    ASSERT_TRUE(pool.Create(given, 10000));
    EXPECT_EQ(pool.ThreadCount(), 1);
    EXPECT_TRUE(pool.Stop(StopMode::DropAndWait));
  }
}

TEST_F(TaskPoolTest, SmallRequestedStackStillRunsTasks) {
  ASSERT_TRUE(pool.Create(2, 100, 0, 8192));
  ASSERT_TRUE(pool.Post(&RecordTask, 7, 70));
  ASSERT_TRUE(WaitStopped(pool));
  EXPECT_EQ(runs[7].load(), 1);
}

TEST_F(TaskPoolTest, ThreeWorkersRunTenTasksOnceEachThenStopByThemselves) {
  ASSERT_TRUE(pool.Create(3, 100));
  for (int i = 1; i <= 10; ++i)
    ASSERT_TRUE(pool.PostRaw(reinterpret_cast<std::uintptr_t>(i % 2 ? &SlowTask : &RecordTask), i,
                             100 + i));
  ASSERT_TRUE(WaitStopped(pool));
  EXPECT_EQ(finished.load(), 10);
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(runs[i].load(), 1) << i;
    EXPECT_EQ(seconds[i].load(), 100 + i) << i;
  }
  EXPECT_EQ(pool.ThreadCount(), 0);
  EXPECT_EQ(pool.QueuedTasks(), 0);
  EXPECT_EQ(pool.BusyThreads(), 0);
  EXPECT_TRUE(pool.IsIdle());
  EXPECT_FALSE(pool.Post(&RecordTask, 1, 1));
}

TEST_F(TaskPoolTest, IdleWhileWorkersStillWait) {
  ASSERT_TRUE(pool.Create(2, 10000));
  ASSERT_TRUE(pool.Post(&RecordTask, 1, 1));
  ASSERT_TRUE(WaitUntil([] { return finished.load() == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return pool.BusyThreads() == 0; }));
  EXPECT_TRUE(pool.IsIdle());
  EXPECT_EQ(pool.State(), PoolState::Running);
  EXPECT_EQ(pool.ThreadCount(), 2);
  EXPECT_EQ(pool.IdleThreads(), 2);
}

TEST_F(TaskPoolTest, BatchPostedBeforeLoweringTheIdleWaitIsNotCutShort) {
  // The workflow's pattern: long idle wait while posting, then lowered to 100 ms.
  ASSERT_TRUE(pool.Create(3, 10000, 1));
  for (int i = 1; i <= 30; ++i)
    ASSERT_TRUE(pool.Post(&SlowTask, i, 30));
  pool.SetIdleTimeout(100);
  ASSERT_TRUE(WaitStopped(pool));
  EXPECT_EQ(finished.load(), 30);
  for (int i = 1; i <= 30; ++i)
    EXPECT_EQ(runs[i].load(), 1) << i;
}

// The workflow's calls: a long idle wait at creation, the batch posted, then the wait lowered to
// 100 ms. Every worker starts waiting after `Create` begins, so a worker that kept the creation
// wait could not leave before 10 s after that; the pool must be `Stopped` before then. With 3
// workers and 1 task, two workers never get a task at all.
struct LoweredWaitCase {
  const char* name;
  int workers;
  int tasks;
};

void PrintTo(const LoweredWaitCase& c, std::ostream* os) {
  *os << c.name;
}

class TaskPoolLoweredWaitTest : public TaskPoolTest,
                                public ::testing::WithParamInterface<LoweredWaitCase> {};

TEST_P(TaskPoolLoweredWaitTest, WorkersLeaveLongBeforeTheCreationIdleWait) {
  const LoweredWaitCase& c = GetParam();
  const auto createBegan = std::chrono::steady_clock::now();
  ASSERT_TRUE(pool.Create(c.workers, 10000, 1));
  for (int i = 1; i <= c.tasks; ++i)
    ASSERT_TRUE(pool.Post(&RecordTask, i, c.tasks));
  pool.SetIdleTimeout(100);
  const auto creationWaitOver = createBegan + 10s;
  EXPECT_TRUE(WaitUntil([&] { return pool.State() == PoolState::Stopped; },
                        std::chrono::duration_cast<std::chrono::milliseconds>(
                            creationWaitOver - std::chrono::steady_clock::now())));
  ASSERT_TRUE(WaitStopped(pool));
  EXPECT_EQ(finished.load(), c.tasks);
  for (int i = 1; i <= c.tasks; ++i)
    EXPECT_EQ(runs[i].load(), 1) << i;
  EXPECT_EQ(pool.ThreadCount(), 0);
  EXPECT_EQ(pool.QueuedTasks(), 0);
}

INSTANTIATE_TEST_SUITE_P(Batches, TaskPoolLoweredWaitTest,
                         ::testing::Values(LoweredWaitCase{"FiveHundredInstantTasks", 500, 500},
                                           LoweredWaitCase{"WorkersWithoutATask", 3, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TaskPoolTest, LoweringTheWaitOfWorkersIdleLongerStillRunsTheWholeBatch) {
  // Every worker has waited longer than the new idle wait when the batch arrives and the wait is
  // lowered; the tasks still queued behind the held workers must run all the same.
  ASSERT_TRUE(pool.Create(2, 10000, 1));
  const auto created = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil([&] { return std::chrono::steady_clock::now() - created >= 200ms; }));
  ASSERT_TRUE(pool.Post(&GatedTask, 1, 12));
  ASSERT_TRUE(pool.Post(&GatedTask, 2, 12));
  for (int i = 3; i <= 12; ++i)
    ASSERT_TRUE(pool.Post(&RecordTask, i, 12));
  pool.SetIdleTimeout(100);
  ASSERT_TRUE(WaitUntil([&] { return pool.BusyThreads() == 2; }));
  // Held past the new idle wait with ten tasks queued: nobody may leave meanwhile.
  const auto held = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil([&] { return std::chrono::steady_clock::now() - held >= 300ms; }));
  EXPECT_EQ(pool.ThreadCount(), 2);
  EXPECT_EQ(pool.QueuedTasks(), 10);
  gateOpen.store(true);
  ASSERT_TRUE(WaitStopped(pool));
  EXPECT_EQ(finished.load(), 12);
  for (int i = 1; i <= 12; ++i)
    EXPECT_EQ(runs[i].load(), 1) << i;
}

// Whether a worker, already stepped down by the pool, finds itself below the main thread.
std::atomic<int> workerBelow{-1};
void RecordBelowTask(int32_t first, int32_t second) {
  workerBelow.store(RunBelowMainThread() ? 1 : 0);
  RecordTask(first, second);
}

TEST_F(TaskPoolTest, WorkersReportRunningBelowTheMainThread) {
  EXPECT_FALSE(RunBelowMainThread());
  ASSERT_TRUE(pool.Create(1, 100));
  ASSERT_TRUE(pool.Post(&RecordBelowTask, 1, 1));
  ASSERT_TRUE(WaitStopped(pool));
  EXPECT_EQ(workerBelow.load(), 1);
}

#if defined(__linux__)
int OwnNice() {
  return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}
int MainThreadNice() {
  return getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
}
std::atomic<int> workerNice{-100};
void RecordNiceTask(int32_t first, int32_t second) {
  workerNice.store(OwnNice());
  RecordTask(first, second);
}

TEST_F(TaskPoolTest, WorkersRunBelowTheMainThread) {
  const int mainNice = MainThreadNice();
  if (mainNice >= 19) GTEST_SKIP() << "the main thread already runs at the lowest priority";
  ASSERT_TRUE(pool.Create(1, 100));
  ASSERT_TRUE(pool.Post(&RecordNiceTask, 1, 1));
  ASSERT_TRUE(WaitStopped(pool));
  EXPECT_EQ(workerNice.load(), std::min(mainNice + kHelperPrioritySteps, 19));
  EXPECT_EQ(MainThreadNice(), mainNice);
}

TEST(ThreadPriority, HelpersStepBelowTheMainThreadAndNeverRise) {
  const int mainNice = MainThreadNice();
  if (mainNice >= 19) GTEST_SKIP() << "the main thread already runs at the lowest priority";
  const int wanted = std::min(mainNice + kHelperPrioritySteps, 19);
  // The main thread itself never steps down.
  EXPECT_FALSE(RunBelowMainThread());
  EXPECT_EQ(MainThreadNice(), mainNice);

  struct Case {
    const char* name;
    std::optional<int> ownBefore;  // set on the thread before the call; none keeps the inherited
    int ownAfter;
  };
  const Case cases[] = {
      {"inherited from the main thread", std::nullopt, wanted},
      {"already lower", 19, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool below = false;
    int first = 0, second = 0;
    std::thread([&] {
      if (c.ownBefore) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), *c.ownBefore);
      below = RunBelowMainThread();
      first = OwnNice();
      RunBelowMainThread();
      second = OwnNice();
    }).join();
    EXPECT_TRUE(below);
    EXPECT_EQ(first, c.ownAfter);
    EXPECT_EQ(second, c.ownAfter);
  }
  EXPECT_EQ(MainThreadNice(), mainNice);
}
#endif

// Two workers held inside gated tasks, six more tasks queued behind them.
struct StopCase {
  const char* name;
  StopMode mode;
  bool waits;
  int ran;
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

class TaskPoolStopTest : public TaskPoolTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(TaskPoolStopTest, StopModes) {
  const StopCase& c = GetParam();
  ASSERT_TRUE(pool.Create(2, 10000));
  ASSERT_TRUE(pool.Post(&GatedTask, 1, 8));
  ASSERT_TRUE(pool.Post(&GatedTask, 2, 8));
  for (int i = 3; i <= 8; ++i)
    ASSERT_TRUE(pool.Post(&RecordTask, i, 8));
  ASSERT_TRUE(WaitUntil([&] { return pool.BusyThreads() == 2; }));
  EXPECT_EQ(pool.QueuedTasks(), 6);
  if (c.waits) {
    std::thread opener([&] {
      WaitUntil([&] { return pool.State() == PoolState::Stopping; });
      gateOpen.store(true);
    });
    EXPECT_TRUE(pool.Stop(c.mode));
    opener.join();
    EXPECT_EQ(pool.State(), PoolState::Stopped);
  } else {
    EXPECT_TRUE(pool.Stop(c.mode));
    EXPECT_EQ(pool.State(), PoolState::Stopping);
    EXPECT_FALSE(pool.Stop(StopMode::DropAndWait));
    EXPECT_FALSE(pool.Post(&RecordTask, 9, 8));
    gateOpen.store(true);
    ASSERT_TRUE(WaitStopped(pool));
  }
  EXPECT_EQ(finished.load(), c.ran);
  EXPECT_EQ(runs[1].load() + runs[2].load(), 2);
  EXPECT_EQ(pool.ThreadCount(), 0);
  EXPECT_EQ(pool.QueuedTasks(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TaskPoolStopTest,
    ::testing::Values(StopCase{"DropAndWait", StopMode::DropAndWait, true, 2},
                      StopCase{"FinishAndWait", StopMode::FinishAndWait, true, 8},
                      StopCase{"DropNoWait", StopMode::DropNoWait, false, 2},
                      StopCase{"FinishNoWait", StopMode::FinishNoWait, false, 8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TaskPoolTest, StopWaitThatRunsOutReportsFalseAndTheRunStillEnds) {
  ASSERT_TRUE(pool.Create(1, 10000));
  ASSERT_TRUE(pool.Post(&GatedTask, 1, 1));
  ASSERT_TRUE(WaitUntil([&] { return pool.BusyThreads() == 1; }));
  EXPECT_FALSE(pool.Stop(StopMode::DropAndWait, 30));
  EXPECT_EQ(pool.State(), PoolState::Stopping);
  gateOpen.store(true);
  ASSERT_TRUE(WaitStopped(pool));
  EXPECT_EQ(runs[1].load(), 1);
}

std::atomic<int> pumpCalls{0};
void CountingPump() {
  pumpCalls.fetch_add(1);
}
void GateOpeningPump() {
  pumpCalls.fetch_add(1);
  gateOpen.store(true);
}

TEST_F(TaskPoolTest, PumpingCallsTheRegisteredPump) {
  pumpCalls.store(0);
  SetPumpFunction(&CountingPump);
  ASSERT_TRUE(pool.Create(3, 10000, 0));
  EXPECT_EQ(pumpCalls.load(), 0);
  EXPECT_TRUE(pool.Stop(StopMode::DropAndWait));

  ASSERT_TRUE(pool.Create(3, 10000, 1));
  EXPECT_GE(pumpCalls.load(), 3);
  ASSERT_TRUE(pool.Post(&GatedTask, 1, 1));
  ASSERT_TRUE(WaitUntil([&] { return pool.BusyThreads() == 1; }));
  // Only the pump can open the gate, so this Stop returns only if it pumps while waiting.
  pumpCalls.store(0);
  SetPumpFunction(&GateOpeningPump);
  EXPECT_TRUE(pool.Stop(StopMode::DropAndWait, 0, 1));
  EXPECT_GE(pumpCalls.load(), 1);
  EXPECT_EQ(pool.State(), PoolState::Stopped);
  EXPECT_EQ(runs[1].load(), 1);
}

// Set by the pump below: the pool whose start it slows down.
TaskPool* slowStartPool = nullptr;
std::atomic<int> threadsAfterSlowStart{0};

// On its first call, holds the start until the first worker has joined and then for three of its
// idle waits; the second worker is created only after that.
void SlowStartPump() {
  if (pumpCalls.fetch_add(1) != 0) return;
  WaitUntil([] { return slowStartPool->ThreadCount() == 1; });
  const auto joined = std::chrono::steady_clock::now();
  WaitUntil([&] { return std::chrono::steady_clock::now() - joined >= 300ms; });
  threadsAfterSlowStart.store(slowStartPool->ThreadCount());
}

TEST_F(TaskPoolTest, AStartSlowerThanTheIdleWaitKeepsItsWorkers) {
  pumpCalls.store(0);
  slowStartPool = &pool;
  SetPumpFunction(&SlowStartPump);
  // Nothing can be posted before the start returns, so a worker that joined early must not
  // leave on its idle wait meanwhile and make the start fail.
  EXPECT_TRUE(pool.Create(2, 100, 1));
  SetPumpFunction(nullptr);
  EXPECT_EQ(threadsAfterSlowStart.load(), 1);
  EXPECT_EQ(pool.State(), PoolState::Running);
  ASSERT_TRUE(pool.Post(&RecordTask, 3, 4));
  ASSERT_TRUE(WaitStopped(pool));
  EXPECT_EQ(runs[3].load(), 1);
  EXPECT_EQ(seconds[3].load(), 4);
}

int ProcessThreads() {
  return ReadProcessFigures().threads;
}

TEST(TaskPoolRelease, ReleasingARunningPoolLetsItsWorkersLeaveSafely) {
  ResetRecords();
  // Some runtimes (the thread sanitizer's) add a helper thread with the first thread started.
  std::thread([] {}).join();
  {
    TaskPool first;
    ASSERT_TRUE(first.Create(1, 100));
    ASSERT_TRUE(WaitStopped(first));
  }
  const int baseline = ProcessThreads();
  auto pool = std::make_unique<TaskPool>();
  ASSERT_TRUE(pool->Create(2, 10000));
  ASSERT_TRUE(pool->Post(&GatedTask, 1, 1));
  ASSERT_TRUE(pool->Post(&GatedTask, 2, 1));
  for (int i = 3; i <= 5; ++i)
    ASSERT_TRUE(pool->Post(&RecordTask, i, 1));
  ASSERT_TRUE(WaitUntil([&] { return pool->BusyThreads() == 2; }));
  pool.reset();
  gateOpen.store(true);
  // The workers finish their tasks, drop the rest and leave without touching the freed pool.
  EXPECT_TRUE(WaitUntil([&] { return ProcessThreads() <= baseline; }));
  EXPECT_EQ(finished.load(), 2);
}

// Half the default stack that a mingw-w64 program's threads get (2 MB); a quarter of glibc's (8
// MB).
#if defined(_WIN32)
constexpr int kDeepFrames = 256;
#else
constexpr int kDeepFrames = 512;
#endif

// Uses `depth` frames of 4 KB of stack.
int DeepFrames(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  frame[sizeof frame - 1] = frame[0];
  return depth == 0 ? frame[sizeof frame - 1] : DeepFrames(depth - 1) + frame[0];
}

void DeepTask(int32_t first, int32_t second) {
  DeepFrames(kDeepFrames);
  RecordTask(first, second);
}

TEST_F(TaskPoolTest, WorkersGetTheDefaultStackDepth) {
  // A worker's stack is as deep as the platform's default, so a task may use it as it would any.
  ASSERT_TRUE(pool.Create(3, 100));
  for (int i = 1; i <= 3; ++i)
    ASSERT_TRUE(pool.Post(&DeepTask, 200 + i, i));
  ASSERT_TRUE(WaitStopped(pool));
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(runs[200 + i].load(), 1) << i;
}

TEST_F(TaskPoolTest, FiveHundredWorkersRunFiveHundredTasks) {
  ASSERT_TRUE(pool.Create(500, 10000, 1));
  EXPECT_EQ(pool.ThreadCount(), 500);
  for (int i = 1; i <= 500; ++i)
    ASSERT_TRUE(pool.Post(&SlowTask, i, 500));
  pool.SetIdleTimeout(100);
  ASSERT_TRUE(WaitStopped(pool, 60s));
  EXPECT_EQ(finished.load(), 500);
  for (int i = 1; i <= 500; ++i)
    EXPECT_EQ(runs[i].load(), 1) << i;
  EXPECT_EQ(pool.ThreadCount(), 0);
}

TEST_F(TaskPoolTest, TwoHundredRunsBackToBack) {
  // Odd runs end by the idle wait, even runs by a finishing stop; every run starts afresh on
  // the same object and none may see tasks or counters of the one before.
  constexpr int kRuns = 200;
  constexpr int kTasksPerRun = 2;
  for (int r = 0; r < kRuns; ++r) {
    ASSERT_TRUE(pool.Create(2, 100)) << r;
    for (int t = 0; t < kTasksPerRun; ++t) {
      ASSERT_TRUE(pool.Post(&RecordTask, r * kTasksPerRun % kMaxTasks + t, r)) << r;
    }
    if (r % 2 == 0) {
      ASSERT_TRUE(pool.Stop(StopMode::FinishAndWait)) << r;
    } else {
      ASSERT_TRUE(WaitStopped(pool)) << r;
    }
    ASSERT_EQ(finished.load(), (r + 1) * kTasksPerRun) << r;
    ASSERT_EQ(pool.ThreadCount(), 0) << r;
    ASSERT_EQ(pool.QueuedTasks(), 0) << r;
  }
}

TEST(TaskPoolClock, MillisecondClockFollowsTheSteadyClock) {
  const int64_t before = MillisecondClock();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil([&] { return std::chrono::steady_clock::now() - start >= 30ms; }));
  const int64_t elapsed = MillisecondClock() - before;
  EXPECT_GE(elapsed, 29);
  EXPECT_LT(elapsed, 5000);
}

}  // namespace
