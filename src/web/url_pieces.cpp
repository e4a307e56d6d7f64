/*
 * Cuts URLs into host, port and path with the text library's position-based operations, and
 * resolves a page's links into absolute http or https addresses with plain string views. UrlHost
 * lower-cases the URL and then makes one of two cuts: at the first slash after the scheme, or by
 * counting dots from the right. UrlPort and UrlPath both start from its result, so a change to how
 * it cuts changes their answers too. AbsoluteHttpUrl splits the base into scheme, authority and
 * path, builds "//authority/path?query#fragment" from the reference, removes dot segments from the
 * path alone, and percent-encodes what is not printable ASCII.
 */
#include "web/url_pieces.h"

#include <algorithm>

namespace {

Text HostMode(Text t, bool domainOnly) {
  if (TextRight(t, 1) != "/") t += "/";
  Text host;
  if (TextLeft(t, 8) == "https://") {
    host = TextBetween(t, "https://", "/");
  } else {
    if (FindText(t, "http://") == -1) t = Concat("http://", t);
    host = TextBetween(t, "http://", "/");
  }
  if (domainOnly) {
    TextArray labels = SplitText(host, ".");
    int count = ArrayCount(labels);
    if (count > 1) host = Concat(ArrayMember(labels, count - 1), ".", ArrayMember(labels, count));
  }
  return host;
}

Text SuffixMode(Text t, bool domainOnly, int suffixDots) {
  // Every occurrence of each scheme prefix is removed, not just a leading one, and any port stays
  // in the text.
  t = ReplaceText(t, "http://");
  t = ReplaceText(t, "https://");
  int slash = FindText(t, "/");
  if (slash != -1) t = TextLeft(t, slash - 1);
  int length = TextLength(t);
  int m = length;
  // Each search starts where the previous one found its dot, so each round walks one dot further
  // to the left.
  for (int i = 0; i < suffixDots && m != -1; ++i)
    m = FindTextReverse(t, ".", m);
  // A start of -1 searches nothing, so a host with too few dots stays whole below.
  int o = FindTextReverse(t, ".", m);
  if (domainOnly) return TextRight(t, length - o);
  if (o != -1) {
    // Without domainOnly, one more label is kept by searching one dot further left from o.
    int o2 = FindTextReverse(t, ".", o);
    if (o2 != -1) t = TextRight(t, length - o2);
  }
  return t;
}

}  // namespace

Text UrlHost(const Text& url, bool domainOnly, bool keepPort, std::optional<int> suffixDots) {
  Text t = ToLower(url);
  t = suffixDots ? SuffixMode(t, domainOnly, *suffixDots) : HostMode(t, domainOnly);
  if (keepPort) return t;
  int colon = FindText(t, ":");
  // This cuts at the first colon of the host, which is where a ":port" begins.
  return colon == -1 ? t : TextLeft(t, colon - 1);
}

int UrlPort(const Text& url) {
  Text h = UrlHost(url, false, true);
  int c = FindTextReverse(h, ":");
  if (c == -1) return TextLeft(ToLower(url), 5) == "https" ? 443 : 80;
  return ToInteger(TextRight(h, TextLength(h) - c));
}

Text UrlPath(const Text& url) {
  Text h = UrlHost(url);
  int a = FindText(url, h, 1, true);
  // Searching from the host's position skips the slashes of "://", so b is the first slash after
  // the host; b <= 0 means no path.
  int b = FindText(url, "/", a, true);
  if (b <= 0) return "/";
  return TextRight(url, TextLength(url) - b + 1);
}

Text HeaderValue(const Text& header) {
  int c = FindText(header, ":");
  if (c == -1) return {};
  return TrimText(TextRight(header, TextLength(header) - c));
}

namespace {

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The scheme of `url` in lower case ("" when it names none): letters, digits, + - . before a
// colon that comes before any / ? #.
std::string SchemeOf(std::string_view url) {
  for (size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') {
      if (i == 0) return {};
      std::string scheme;
      for (size_t k = 0; k < i; ++k)
        scheme += LowerAscii(url[k]);
      return scheme;
    }
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return {};
  }
  return {};
}

// RFC 3986, 5.2.4.
std::string RemoveDotSegments(std::string_view path) {
  std::string out;
  while (!path.empty()) {
    if (path.starts_with("../")) {
      path.remove_prefix(3);
    } else if (path.starts_with("./")) {
      path.remove_prefix(2);
    } else if (path.starts_with("/./")) {
      path.remove_prefix(2);
    } else if (path == "/.") {
      path = "/";
    } else if (path.starts_with("/../") || path == "/..") {
      // For "/a/b/../c", out is "/a/b" when "/../c" is reached. The path becomes "/c" and out
      // drops back to "/a", giving "/a/c".
      path = path.size() == 3 ? std::string_view("/") : path.substr(3);
      const size_t slash = out.rfind('/');
      out.resize(slash == std::string::npos ? 0 : slash);
    } else if (path == "." || path == "..") {
      path = {};
    } else {
      // Searching from index 1 keeps a leading "/" together with its segment.
      const size_t next = path.find('/', 1);
      const size_t n = next == std::string_view::npos ? path.size() : next;
      out.append(path.substr(0, n));
      path.remove_prefix(n);
    }
  }
  return out;
}

// Cut at the first of `stops`, or whole.
std::string_view Before(std::string_view text, std::string_view stops) {
  // When no stop is found, npos is clamped to the size, so the whole text is returned.
  return text.substr(0, std::min(text.find_first_of(stops), text.size()));
}

}  // namespace

std::string AbsoluteHttpUrl(std::string_view base, std::string_view reference) {
  // Every byte up to and including the space counts as blank, control characters too.
  auto trim = [](std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
      s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
      s.remove_suffix(1);
    return s;
  };
  reference = trim(reference);
  base = trim(base);
  if (reference.empty()) return {};

  std::string baseScheme = SchemeOf(base);
  // "host:port/path" names no scheme, however much its host looks like one.
  if (base.find("://") == std::string_view::npos) baseScheme.clear();
  if (baseScheme.empty()) {
    baseScheme = "http";
  } else {
    // Only "scheme:" is removed here; the "//" is removed just below.
    base.remove_prefix(baseScheme.size() + 1);
  }
  if (baseScheme != "http" && baseScheme != "https") return {};
  if (base.starts_with("//")) base.remove_prefix(2);
  const std::string_view authority = Before(base, "/?#");
  if (authority.empty()) return {};
  const std::string_view basePath = Before(base.substr(authority.size()), "?#");

  std::string scheme = SchemeOf(reference);
  std::string rest;  // what follows "scheme:"
  if (!scheme.empty()) {
    if (scheme != "http" && scheme != "https") return {};
    // A reference such as "https:x", which lacks "//", is refused at the check below.
    rest = reference.substr(scheme.size() + 1);
  } else {
    scheme = baseScheme;
    if (reference.starts_with("//")) {
      rest = reference;
    } else if (reference.front() == '/') {
      rest = "//" + std::string(authority) + std::string(reference);
    } else if (reference.front() == '?' || reference.front() == '#') {
      // A query replaces the base's; a fragment alone keeps it.
      const std::string_view kept =
          reference.front() == '#' ? Before(base.substr(authority.size()), "#") : basePath;
      rest = "//" + std::string(authority) + std::string(kept) + std::string(reference);
    } else {
      // A base path of "/a/b.html" and the reference "c/d.html" give "//host/a/c/d.html"; an empty
      // base path uses "/" as its folder.
      const size_t slash = basePath.rfind('/');
      const std::string_view folder =
          slash == std::string_view::npos ? std::string_view("/") : basePath.substr(0, slash + 1);
      rest = "//" + std::string(authority) + std::string(folder) + std::string(reference);
    }
  }
  // rest is now "//authority/path?query#fragment"; the dot segments go from the path alone.
  std::string_view view = rest;
  if (!view.starts_with("//")) return {};
  view.remove_prefix(2);
  const std::string_view host = Before(view, "/?#");
  if (host.empty()) return {};
  view.remove_prefix(host.size());
  const std::string_view path = Before(view, "?#");
  const std::string_view tail = view.substr(path.size());
  const std::string resolved =
      scheme + "://" + std::string(host) + RemoveDotSegments(path) + std::string(tail);

  std::string out;
  static const char kHex[] = "0123456789ABCDEF";
  for (const char c : resolved) {
    const unsigned char u = static_cast<unsigned char>(c);
    // A space becomes "%20" and a byte 0xE4 becomes "%E4". A "%" already in the text is not
    // encoded, so escapes that are already there are not doubled.
    if (u <= ' ' || u >= 0x7F) {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}
