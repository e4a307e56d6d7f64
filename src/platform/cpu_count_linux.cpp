/*
 * Linux answers for the processor counts: the calling thread's affinity mask through
 * sched_getaffinity, and the runnable thread count read from /proc/loadavg.
 */
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/cpu_count.h"

int UsableCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  return 1;
}

// The fourth field of /proc/loadavg ("0.52 0.58 0.59 3/141 1149") counts the runnable threads
// before its slash.
int RunnableThreads() {
  const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buffer[128];
  const ssize_t got = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (got <= 0) return -1;
  buffer[got] = '\0';
  const char* field = buffer;
  // Each pass moves past one space, so three passes land on the fourth field.
  for (int skip = 0; skip < 3; ++skip) {
    field = std::strchr(field, ' ');
    if (field == nullptr) return -1;
    ++field;
  }
  char* end = nullptr;
  const long runnable = std::strtol(field, &end, 10);
  // The number must be followed by its slash, so "3/141" gives 3 and anything else gives -1.
  if (end == field || *end != '/' || runnable < 0) return -1;
  return static_cast<int>(runnable);
}
