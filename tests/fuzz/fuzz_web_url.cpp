// URL pieces and header values on arbitrary text: no crash, a host never holds a "/", and a path
// always starts with one. The URL goes through the code-page conversion first, as every edit box
// text does, so it is well-formed GBK. A "/" right after a byte of 0x80 or above is the second half
// of that character, not a slash (the euro sign is the single byte 0x80 and takes one with it), so
// the host is searched by character. The two parts also go, as they come, to the resolution of a
// link against its page.
#include <cstdlib>

#include "fuzz_input.h"
#include "text/codepage.h"
#include "text/text_ops.h"
#include "web/url_pieces.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts = SplitFuzzInput(data, size, 2);
  const Text url = Utf8ToAnsi(parts[0]);
  const int dots = parts[1].empty() ? 0 : static_cast<unsigned char>(parts[1][0]) % 8;
  for (const Text& host : {UrlHost(url), UrlHost(url, true), UrlHost(url, false, true),
                           UrlHost(url, true, false, dots), UrlHost(url, false, true, dots)}) {
    if (FindText(host, "/") != -1) std::abort();
  }
  (void)UrlPort(url);
  const Text path = UrlPath(url);
  if (path.empty() || path[0] != '/') std::abort();
  (void)HeaderValue(url);
  (void)HeaderValue(parts[1]);
  // A link made absolute is plain printable ASCII under an http or https scheme, or nothing.
  const std::string absolute = AbsoluteHttpUrl(parts[0], parts[1]);
  if (!absolute.empty() && absolute.rfind("http://", 0) != 0 && absolute.rfind("https://", 0) != 0)
    std::abort();
  for (const char c : absolute) {
    if (c <= ' ' || c >= 0x7F) std::abort();
  }
  return 0;
}
