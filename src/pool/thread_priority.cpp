#include "pool/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

// Linux keeps a nice value per thread, addressed by thread id, and a new thread starts with its
// creator's; the main thread's id is the process id. (A Windows build would lower the thread with
// SetThreadPriority instead, which likewise acts on the calling thread alone.)
bool RunBelowMainThread() {
  const pid_t self = gettid();
  const pid_t mainThread = getpid();
  if (self == mainThread) return false;
  errno = 0;
  const int mainNice = getpriority(PRIO_PROCESS, static_cast<id_t>(mainThread));
  if (errno != 0) return false;
  const int ownNice = getpriority(PRIO_PROCESS, static_cast<id_t>(self));
  if (errno != 0) return false;
  // 19 is the lowest priority there is.
  const int wanted = std::min(mainNice + kHelperPrioritySteps, 19);
  if (ownNice >= wanted) return ownNice > mainNice;
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(self), wanted) != 0) return false;
  return wanted > mainNice;
}
