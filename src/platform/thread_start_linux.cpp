#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>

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

}  // namespace

bool StartDetachedThread(ThreadEntry entry, void* arg, std::size_t stackBytes) {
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
