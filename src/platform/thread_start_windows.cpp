#include <windows.h>

#include <algorithm>

#include "platform/thread_start.h"

namespace {

struct Start {
  ThreadEntry entry;
  void* arg;
};

DWORD WINAPI RunStart(LPVOID p) {
  const Start start = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  start.entry(start.arg);
  return 0;
}

}  // namespace

bool StartDetachedThread(ThreadEntry entry, void* arg, std::size_t stackBytes) {
  auto* start = new Start{entry, arg};
  // The size reserves the stack's address space; the system commits its pages as they are used.
  const SIZE_T stack = stackBytes == 0 ? 0 : std::max(stackBytes, MinimumThreadStack());
  HANDLE thread =
      CreateThread(nullptr, stack, &RunStart, start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    delete start;
    return false;
  }
  CloseHandle(thread);
  return true;
}

// Windows reserves stacks in whole allocation units (64 KB).
std::size_t MinimumThreadStack() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwAllocationGranularity;
}
