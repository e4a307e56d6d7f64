#include "workflow/export_file.h"

#include <array>
#include <string_view>
#include <vector>

#include "platform/file_replace.h"
#include "platform/program_directory.h"
#include "text/codepage.h"

namespace {

// A file name takes at most 255 bytes on Linux (255 UTF-16 units on Windows, never more than its
// UTF-8 bytes); the stem leaves room for an extension of 5 bytes and the reserved-name suffix.
constexpr size_t kMaxStemBytes = 255 - 5 - 1;

// The characters that Windows refuses in a file name besides the control characters; '/' is the
// one Linux refuses too.
bool RefusedInFileName(char c) {
  return std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
}

// The bytes of the UTF-8 character whose first byte is `lead`.
size_t Utf8Width(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

void AppendUtf8(std::string& out, char32_t c) {
  // Only characters of the Basic Multilingual Plane come here.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void DropTrailingDotsAndSpaces(std::string& name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' '))
    name.pop_back();
}

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The length of the device name that `name` begins with, when Windows reserves that name (the
// device is meant whatever follows its first dot, and spaces before that dot do not count); 0
// otherwise.
size_t ReservedDeviceLength(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ')
    base.remove_suffix(1);
  std::string upper;
  for (const char c : base)
    upper += AsciiUpper(c);
  static constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
  for (const std::string_view device : kDevices) {
    if (upper == device) return upper.size();
  }
  const bool numbered = upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT"));
  if (numbered && upper[3] >= '1' && upper[3] <= '9') return upper.size();
  return 0;
}

}  // namespace

std::string ProgramDirectory() {
  const std::string directory = ProgramFileDirectory();
  return directory.empty() ? "." : directory;
}

std::string BookFileStem(const Text& bookTitle) {
  // The rules apply to the title as its characters decode: the code page's converter steps over
  // the GBK text by whole characters, so the 0x5C second byte of a character such as 運 or 錦 is
  // never seen as a backslash, and an ASCII byte in its UTF-8 form is a whole character. (Text's
  // CharWidth would not do here: it pairs the one-byte euro sign 0x80, or a lead byte whose pair
  // GBK leaves undefined, with a backslash after it, which the name would then keep.)
  const std::string utf8 = GbkToUtf8(bookTitle);
  std::string name;
  name.reserve(utf8.size());
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      name += ' ';
    } else if (RefusedInFileName(c)) {
      // The full-width forms lie 0xFEE0 above their ASCII characters.
      AppendUtf8(name, static_cast<char32_t>(byte) + 0xFEE0);
    } else {
      name += c;
    }
  }
  // Windows drops spaces and dots at the end of a name; a name that begins with a space is one
  // that nobody can see or type.
  const size_t first = name.find_first_not_of(' ');
  name.erase(0, first == std::string::npos ? name.size() : first);
  DropTrailingDotsAndSpaces(name);
  if (name.size() > kMaxStemBytes) {
    size_t cut = 0;
    while (cut + Utf8Width(static_cast<unsigned char>(name[cut])) <= kMaxStemBytes)
      cut += Utf8Width(static_cast<unsigned char>(name[cut]));
    name.resize(cut);
    DropTrailingDotsAndSpaces(name);
  }
  if (name.empty()) return "未命名";
  if (const size_t device = ReservedDeviceLength(name); device > 0) name.insert(device, "_");
  return name;
}

std::string BookFilePath(const std::string& directory, const Text& bookTitle,
                         const char* extension) {
  const std::string separator = (!directory.empty() && directory.back() == '/') ? "" : "/";
  return directory + separator + BookFileStem(bookTitle) + extension;
}

bool WriteBookFile(const std::string& directory, const Text& bookTitle, const TextArray& parts,
                   const char* extension) {
  std::vector<std::string_view> pieces(parts.begin(), parts.end());
  return ReplaceFileWhole(BookFilePath(directory, bookTitle, extension), pieces);
}
