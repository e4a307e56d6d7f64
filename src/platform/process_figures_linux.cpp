/*
 * Reads the process's figures on Linux from /proc/self/status and from the process CPU clock.
 */
#include <time.h>

#include <fstream>
#include <string>

#include "platform/process_figures.h"

ProcessFigures ReadProcessFigures() {
  ProcessFigures f;
  std::ifstream status("/proc/self/status");
  std::string key;
  int found = 0;
  while (status >> key) {
    if (key == "VmSize:") {
      status >> f.addressSpaceBytes;
      // The status file gives these sizes in kB.
      f.addressSpaceBytes *= 1024;
      ++found;
    } else if (key == "VmRSS:") {
      status >> f.residentBytes;
      f.residentBytes *= 1024;
      ++found;
    } else if (key == "Threads:") {
      status >> f.threads;
      ++found;
    }
    // Drops the rest of each line, so only a line's first word is ever compared as a key.
    status.ignore(1 << 20, '\n');
  }
  timespec cpu{};
  // Unless all three keys were found, every field comes back zero and unknown.
  if (found != 3 || clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu) != 0) return {};
  // For example, 2 s and 500,000,000 ns give 2,500,000 microseconds.
  f.cpuMicroseconds = static_cast<std::int64_t>(cpu.tv_sec) * 1000000 + cpu.tv_nsec / 1000;
  f.known = true;
  return f;
}
