#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/priority.h"

namespace {

bool NiceFor(unsigned priorityClass, int& nice) {
  switch (priorityClass) {
    case kHighPriorityClass:
      nice = -10;
      return true;
    case kAboveNormalPriorityClass:
      nice = -5;
      return true;
    case kRealtimePriorityClass:
      nice = -20;
      return true;
    case kNormalPriorityClass:
      nice = 0;
      return true;
    case kBelowNormalPriorityClass:
      nice = 5;
      return true;
    case kIdlePriorityClass:
      nice = 19;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool SetPriorityClassOf(std::optional<int> processId, unsigned priorityClass) {
  int nice = 0;
  if (!NiceFor(priorityClass, nice)) return false;
  if (processId && *processId <= 0) return false;
  // 0 is the calling thread; a process id addresses that process's main thread.
  const id_t who = processId ? static_cast<id_t>(*processId) : 0;
  return setpriority(PRIO_PROCESS, who, nice) == 0;
}

// Linux keeps a nice value per thread, addressed by thread id, and a new thread starts with its
// creator's; the main thread's id is the process id.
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
