/*
 * Reads the process's figures on Windows. The working set and CPU times come from the process
 * calls, the address space from a VirtualQuery walk over every region, and the thread count from a
 * Toolhelp snapshot of all threads on the machine, filtered by owner.
 */
#include <windows.h>
// After windows.h, which they need.
#include <psapi.h>
#include <tlhelp32.h>

#include "platform/process_figures.h"

namespace {

std::int64_t Microseconds(const FILETIME& t) {
  const ULARGE_INTEGER ticks{{t.dwLowDateTime, t.dwHighDateTime}};
  // 10,000,000 ticks make one second, which is 1,000,000 microseconds.
  return static_cast<std::int64_t>(ticks.QuadPart / 10);  // FILETIME counts 100 ns
}

// The address space in use: every region not free, reserved or committed.
std::int64_t AddressSpaceInUse() {
  std::int64_t total = 0;
  MEMORY_BASIC_INFORMATION region;
  // The walk starts at address 0 and steps from each region's base past its size; it ends when
  // VirtualQuery returns less than a full record.
  for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State != MEM_FREE) total += static_cast<std::int64_t>(region.RegionSize);
    // A zero size would leave the address where it is and repeat the same region forever.
    if (region.RegionSize == 0) break;
  }
  return total;
}

int OwnThreads() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = GetCurrentProcessId();
  int count = 0;
  THREADENTRY32 entry;
  // Thread32First needs dwSize set before the first call.
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

}  // namespace

ProcessFigures ReadProcessFigures() {
  ProcessFigures f;
  PROCESS_MEMORY_COUNTERS memory;
  FILETIME created, exited, kernel, user;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory) ||
      !GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    return f;
  }
  f.residentBytes = static_cast<std::int64_t>(memory.WorkingSetSize);
  f.addressSpaceBytes = AddressSpaceInUse();
  f.cpuMicroseconds = Microseconds(kernel) + Microseconds(user);
  f.threads = OwnThreads();
  // A failed snapshot gives 0 threads, so the figures are marked unknown even though the other
  // fields are filled in.
  f.known = f.threads > 0;
  return f;
}
