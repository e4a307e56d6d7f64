/*
 * Windows priorities. A priority class goes to a whole process through SetPriorityClass. A helper
 * thread drops to the lowest thread priority of its class and then compares itself with the main
 * thread, whose id is recorded during static initialisation.
 */
#include <windows.h>

#include "platform/priority.h"

namespace {

// Static initialisation runs on the main thread, before `main`.
const DWORD mainThreadId = GetCurrentThreadId();

bool KnownClass(unsigned priorityClass) {
  switch (priorityClass) {
    case kIdlePriorityClass:
    case kBelowNormalPriorityClass:
    case kNormalPriorityClass:
    case kAboveNormalPriorityClass:
    case kHighPriorityClass:
    case kRealtimePriorityClass:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool SetPriorityClassOf(std::optional<int> processId, unsigned priorityClass) {
  if (!KnownClass(priorityClass)) return false;
  if (!processId) return SetPriorityClass(GetCurrentProcess(), priorityClass) != 0;
  // A given id must be positive; the handle is opened only with the right to set the class, and it
  // is closed whatever the result.
  if (*processId <= 0) return false;
  HANDLE process = OpenProcess(PROCESS_SET_INFORMATION, FALSE, static_cast<DWORD>(*processId));
  if (process == nullptr) return false;
  const bool set = SetPriorityClass(process, priorityClass) != 0;
  CloseHandle(process);
  return set;
}

bool RunBelowMainThread() {
  if (GetCurrentThreadId() == mainThreadId) return false;
  HANDLE mainThread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, mainThreadId);
  if (mainThread == nullptr) return false;
  const int mainPriority = GetThreadPriority(mainThread);
  CloseHandle(mainThread);
  if (mainPriority == THREAD_PRIORITY_ERROR_RETURN) return false;
  const int own = GetThreadPriority(GetCurrentThread());
  if (own == THREAD_PRIORITY_ERROR_RETURN) return false;
  // A thread already at the lowest or idle level is left alone, so this call never raises a
  // priority.
  if (own > THREAD_PRIORITY_LOWEST &&
      !SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST)) {
    return false;
  }
  // The level is read back rather than assumed: if the main thread itself runs at the lowest
  // level, the helper is not below it and the result is false.
  return GetThreadPriority(GetCurrentThread()) < mainPriority;
}
