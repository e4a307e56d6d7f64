/*
 * Windows counts the set bits of the process affinity mask and never reports a run queue.
 */
#include "platform/cpu_count.h"

#include <windows.h>

#include <bit>

int UsableCpuCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return std::popcount(static_cast<unsigned long long>(process));
  }
  return 1;
}

int RunnableThreads() {
  return -1;
}
