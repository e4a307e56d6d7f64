// The running process's own figures, as the operating system counts them: for benchmarks and
// tests that watch what the process holds.
//
// Promises: any thread may call `ReadProcessFigures`; it never throws.
#pragma once

#include <cstdint>

struct ProcessFigures {
  bool known = false;                  // false when the platform would not say; the rest is 0
  std::int64_t residentBytes = 0;      // memory in RAM now (Linux VmRSS, Windows working set)
  std::int64_t addressSpaceBytes = 0;  // address space mapped or reserved (Linux VmSize)
  std::int64_t cpuMicroseconds = 0;    // CPU time of all threads so far, user and system
  int threads = 0;                     // threads of the process now
};

ProcessFigures ReadProcessFigures();
