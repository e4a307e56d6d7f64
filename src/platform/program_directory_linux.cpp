/*
 * Finds the program's directory by reading the /proc/self/exe link and cutting it at the last
 * slash.
 */
#include <limits.h>
#include <unistd.h>

#include "platform/program_directory.h"

std::string ProgramFileDirectory() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  const std::string exe(path, static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return {};
  // A program at the root, such as "/prog", gives "/".
  return slash == 0 ? std::string("/") : exe.substr(0, slash);
}
