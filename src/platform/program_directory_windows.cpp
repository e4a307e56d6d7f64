#include <windows.h>

#include <string>

#include "platform/program_directory.h"
#include "platform/wide_path.h"

std::string ProgramFileDirectory() {
  // Long paths may exceed MAX_PATH: grow the buffer until the name fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  // "C:\" keeps its separator: "C:" alone means the drive's current directory.
  const size_t keep = (slash == 2 && path[1] == L':') ? slash + 1 : slash;
  return FromWidePath(path.substr(0, keep));
}
