#include "workflow/export_file.h"

#include <string_view>
#include <vector>

#include "platform/file_replace.h"
#include "platform/program_directory.h"
#include "text/codepage.h"

std::string ProgramDirectory() {
  const std::string directory = ProgramFileDirectory();
  return directory.empty() ? "." : directory;
}

std::string BookFilePath(const std::string& directory, const Text& bookTitle,
                         const char* extension) {
  for (const char c : bookTitle) {
    // Both separators count, so a title means the same file name on every platform.
    if (c == '/' || c == '\\' || (static_cast<unsigned char>(c) < 0x20) || c == 0x7F) return {};
  }
  const std::string separator = (!directory.empty() && directory.back() == '/') ? "" : "/";
  return directory + separator + GbkToUtf8(bookTitle) + extension;
}

bool WriteBookFile(const std::string& directory, const Text& bookTitle, const TextArray& parts,
                   const char* extension) {
  const std::string path = BookFilePath(directory, bookTitle, extension);
  if (path.empty()) return false;
  std::vector<std::string_view> pieces(parts.begin(), parts.end());
  return ReplaceFileWhole(path, pieces);
}
