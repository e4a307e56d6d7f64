// A contents page's author, description and cover address from arbitrary bytes: no crash, and
// all three are valid UTF-8 of bounded length without control characters.
#include <cstdlib>
#include <string>
#include <string_view>

#include "extract/book_details.h"
#include "fuzz_input.h"

namespace {

bool CleanUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    if (n == 1 && (c < 0x20 || c == 0x7F)) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const PageBookDetails details =
      ReadPageBookDetails(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!CleanUtf8(details.author) || details.author.size() > 256) std::abort();
  if (!CleanUtf8(details.description) || details.description.size() > 4096) std::abort();
  if (!CleanUtf8(details.coverAddress) || details.coverAddress.size() > 4096) std::abort();
  return 0;
}
