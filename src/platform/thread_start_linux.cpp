#include <limits.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/priority.h"
#include "platform/thread_start.h"

namespace {

struct Start {
  ThreadEntry entry;
  void* arg;
};

void* RunStart(void* p) {
  const Start start = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  start.entry(start.arg);
  return nullptr;
}

// Threads of the default size run on kept stacks. The C library maps a fresh stack for every
// thread it starts and, once its small cache is full, unmaps it when the thread ends: for the
// pool's batches of 500 threads that is a mapping, a guard page and the first pages faulted in,
// and on the way out an unmapping with a TLB shootdown to the other processors, per thread and
// per batch. Kept stacks have the same size and a guard page too, but go back to a list when
// their thread has ended and serve the next thread as they are. A helper thread joins each ended
// thread, so a stack is used again only once nothing runs on it. A kept stack keeps resident only
// the top pages its threads touched (64 KB at most; deeper pages go back when its thread ends),
// and at most 512 stacks are kept.
struct KeptStacks {
  std::mutex mutex;
  // Each stack as the address of its mapping, which starts with the guard page.
  std::vector<char*> free;
  // Threads that have run their entry, with their stacks, waiting to be joined.
  std::deque<std::pair<pthread_t, char*>> ended;
  std::condition_variable threadEnded;
  // The helper is joining a thread it has taken off `ended`.
  bool joining = false;
  std::condition_variable joinDone;
  bool joinerStarted = false;
  std::size_t usable = 0;
  std::size_t guard = 0;
};

KeptStacks& Kept() {
  // Never destroyed: the helper thread waits on it while the process ends.
  static KeptStacks* kept = [] {
    auto* k = new KeptStacks;
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) == 0) {
      pthread_attr_getstacksize(&attr, &k->usable);
      pthread_attr_getguardsize(&attr, &k->guard);
      pthread_attr_destroy(&attr);
    }
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    k->usable = (k->usable + page - 1) / page * page;
    k->guard = std::max(page, (k->guard + page - 1) / page * page);
    return k;
  }();
  return *kept;
}

constexpr std::size_t kMostKept = 512;
constexpr std::size_t kKeptTop = 64 * 1024;

// Gives back the pages of `stack` below its top that a thread touched. `mincore` only reads the
// page tables, so the usual shallow stack costs no TLB shootdown.
void ReleaseDeepPages(const KeptStacks& k, char* stack) {
  if (k.usable <= kKeptTop) return;
  char* const low = stack + k.guard;
  const std::size_t length = k.usable - kKeptTop;
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident(length / page);
  if (mincore(low, length, resident.data()) != 0) return;
  for (const unsigned char r : resident) {
    if (r & 1) {
      madvise(low, length, MADV_DONTNEED);
      return;
    }
  }
}

// Joins every thread that has ended and keeps its stack. Runs for the rest of the process.
void* JoinEndedThreads(void*) {
  RunBelowMainThread();
  KeptStacks& k = Kept();
  for (;;) {
    std::pair<pthread_t, char*> next;
    {
      std::unique_lock lock(k.mutex);
      k.threadEnded.wait(lock, [&k] { return !k.ended.empty(); });
      next = k.ended.front();
      k.ended.pop_front();
      k.joining = true;
    }
    // Returns once the thread is gone, and with it the last use of its stack. A stack whose
    // thread cannot be joined is never used again.
    const bool joined = pthread_join(next.first, nullptr) == 0;
    if (joined) ReleaseDeepPages(k, next.second);
    bool keep;
    {
      std::lock_guard lock(k.mutex);
      keep = joined && k.free.size() < kMostKept;
      if (keep) k.free.push_back(next.second);
      k.joining = false;
    }
    k.joinDone.notify_all();
    if (joined && !keep) munmap(next.second, k.guard + k.usable);
  }
  return nullptr;
}

// At the process's normal end, joins the threads that have ended and are not joined yet, so that
// none is left behind unjoined.
void JoinEndedAtExit() {
  KeptStacks& k = Kept();
  std::deque<std::pair<pthread_t, char*>> left;
  {
    std::unique_lock lock(k.mutex);
    k.joinDone.wait(lock, [&k] { return !k.joining; });
    left.swap(k.ended);
  }
  for (const auto& [thread, stack] : left)
    pthread_join(thread, nullptr);
}

struct Launch {
  ThreadEntry entry;
  void* arg;
  char* stack;
};

void* RunThenHandBack(void* p) {
  const Launch launch = *static_cast<Launch*>(p);
  delete static_cast<Launch*>(p);
  launch.entry(launch.arg);
  KeptStacks& k = Kept();
  {
    std::lock_guard lock(k.mutex);
    k.ended.emplace_back(pthread_self(), launch.stack);
  }
  k.threadEnded.notify_one();
  return nullptr;
}

char* MapStack(const KeptStacks& k) {
  void* mapped = mmap(nullptr, k.guard + k.usable, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  // The stack grows down towards the guard page, which stops an overflow as the C library's does.
  if (mprotect(mapped, k.guard, PROT_NONE) != 0) {
    munmap(mapped, k.guard + k.usable);
    return nullptr;
  }
  return static_cast<char*>(mapped);
}

// Starts `entry(arg)` on a kept stack of the default size; false, with nothing started, when
// that cannot be done.
bool StartOnKeptStack(ThreadEntry entry, void* arg) {
  KeptStacks& k = Kept();
  if (k.usable == 0) return false;
  char* stack = nullptr;
  {
    std::lock_guard lock(k.mutex);
    if (!k.joinerStarted) {
      pthread_attr_t attr;
      pthread_t joiner;
      if (pthread_attr_init(&attr) != 0) return false;
      const bool started = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
                           pthread_create(&joiner, &attr, &JoinEndedThreads, nullptr) == 0;
      pthread_attr_destroy(&attr);
      if (!started) return false;
      k.joinerStarted = true;
      std::atexit(JoinEndedAtExit);
    }
    if (!k.free.empty()) {
      stack = k.free.back();
      k.free.pop_back();
    }
  }
  if (stack == nullptr) stack = MapStack(k);
  if (stack == nullptr) return false;

  pthread_attr_t attr;
  bool started = false;
  if (pthread_attr_init(&attr) == 0) {
    if (pthread_attr_setstack(&attr, stack + k.guard, k.usable) == 0) {
      auto* launch = new Launch{entry, arg, stack};
      pthread_t thread;
      started = pthread_create(&thread, &attr, &RunThenHandBack, launch) == 0;
      if (!started) delete launch;
    }
    pthread_attr_destroy(&attr);
  }
  if (!started) {
    std::lock_guard lock(k.mutex);
    k.free.push_back(stack);
  }
  return started;
}

}  // namespace

bool StartDetachedThread(ThreadEntry entry, void* arg, std::size_t stackBytes) {
  if (stackBytes == 0 && StartOnKeptStack(entry, arg)) return true;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool started = false;
  if (pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
      (stackBytes == 0 ||
       pthread_attr_setstacksize(&attr, std::max(stackBytes, MinimumThreadStack())) == 0)) {
    auto* start = new Start{entry, arg};
    pthread_t thread;
    started = pthread_create(&thread, &attr, &RunStart, start) == 0;
    if (!started) delete start;
  }
  pthread_attr_destroy(&attr);
  return started;
}

std::size_t MinimumThreadStack() {
  const long least = sysconf(_SC_THREAD_STACK_MIN);
  return static_cast<std::size_t>(least > 0 ? least : PTHREAD_STACK_MIN);
}
