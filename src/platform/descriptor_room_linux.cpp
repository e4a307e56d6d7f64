#include "platform/descriptor_room.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

DescriptorRoom RaiseDescriptorRoom(long wanted) {
  const rlim_t need = static_cast<rlim_t>(std::max(wanted, 1L));
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < need) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? need : std::min(need, limit.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  const rlim_t room = limit.rlim_cur == RLIM_INFINITY ? need : std::min(need, limit.rlim_cur);
  // A descriptor placed at the top of the room makes the kernel size the table for all of it;
  // closing it leaves the table as it is.
  const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (probe >= 0) {
    const int top = fcntl(probe, F_DUPFD_CLOEXEC, static_cast<int>(room) - 1);
    if (top >= 0) close(top);
    close(probe);
  }
  return {true, limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<long>::max()
                                                : static_cast<long>(limit.rlim_cur)};
}
