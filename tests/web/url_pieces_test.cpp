/*
 * Table-driven checks of the URL helpers. They cover host extraction with optional port and label
 * trimming, ports with scheme defaults, paths, header values, and resolving a reference against a
 * base page into an absolute http or https address.
 */
#include "web/url_pieces.h"

#include <gtest/gtest.h>

namespace {

// The arguments for one UrlHost call and the host it must return.
struct HostCase {
  const char* url;
  bool domainOnly;
  bool keepPort;
  // Empty leaves the label count to domainOnly alone.
  std::optional<int> suffixDots;
  const char* host;
};

TEST(UrlHost, CutsTheHostInBothModes) {
  // Hosts come back lowercased and without scheme. For x.a.b.c, suffixDots 0 expects b.c, or c
  // with domainOnly. 1 expects a.b.c, or b.c with domainOnly, so domainOnly drops one more label.
  // -3 expects what 0 does, and 5 on b.c keeps both labels.
  const HostCase cases[] = {
      {"HTTP://A.B.C:81/x", false, false, std::nullopt, "a.b.c"},
      {"HTTP://A.B.C:81/x", false, true, std::nullopt, "a.b.c:81"},
      {"a.b.c", false, false, std::nullopt, "a.b.c"},
      {"https://a.b.c", false, false, std::nullopt, "a.b.c"},
      {"HTTPS://a.b.c/p", false, false, std::nullopt, "a.b.c"},
      {"http://x.a.b.c/p", true, false, std::nullopt, "b.c"},
      {"http://localhost/p", true, false, std::nullopt, "localhost"},
      {"http://x.a.b.c/p", false, false, 0, "b.c"},
      {"http://x.a.b.c/p", true, false, 0, "c"},
      {"http://x.a.b.c/p", false, false, 1, "a.b.c"},
      {"http://x.a.b.c/p", true, false, 1, "b.c"},
      {"http://x.a.b.c/p", false, false, -3, "b.c"},
      {"https://b.c:81/p", false, false, 5, "b.c"},
      {"https://b.c:81/p", true, true, 5, "b.c:81"},
      {"https://x.b.c:81/p", false, true, 0, "b.c:81"},
  };
  for (const HostCase& c : cases) {
    // value_or(-99) marks an empty suffixDots in the failure message.
    EXPECT_EQ(UrlHost(c.url, c.domainOnly, c.keepPort, c.suffixDots), c.host)
        << c.url << " domainOnly=" << c.domainOnly << " keepPort=" << c.keepPort
        << " suffixDots=" << c.suffixDots.value_or(-99);
  }
}

TEST(UrlPort, TakesThePortOrTheSchemeDefault) {
  // A URL without scheme counts as http; an empty or non-numeric port gives 0 rather than the
  // scheme default.
  const std::pair<const char*, int> cases[] = {
      {"http://a.b.c/", 80},   {"HTTPS://a.b.c/", 443}, {"http://a.b.c:8080/x", 8080},
      {"http://a.b.c:/x", 0},  {"a.b.c", 80},           {"https://a.b.c:81", 81},
      {"http://a.b.c:x1/", 0},
  };
  for (const auto& [url, port] : cases)
    EXPECT_EQ(UrlPort(url), port) << url;
}

TEST(UrlPath, KeepsQueryAndCallersCase) {
  // With no path the result is "/" and a query straight after the host is dropped. A query or
  // fragment after a path is kept with its case.
  const std::pair<const char*, const char*> cases[] = {
      {"http://a.b.c/List/1.html?p=2", "/List/1.html?p=2"},
      {"http://a.b.c", "/"},
      {"http://a.b.c?p=2", "/"},
      {"HTTP://A.B.C:81/X/Y#f", "/X/Y#f"},
      {"a.b.c/p", "/p"},
      {"https://a.b.c/", "/"},
  };
  for (const auto& [url, path] : cases)
    EXPECT_EQ(UrlPath(url), path) << url;
}

TEST(HeaderValue, TakesEverythingAfterTheFirstColon) {
  EXPECT_EQ(HeaderValue("User-Agent: X"), "X");
  EXPECT_EQ(HeaderValue("no colon"), "");
  // Only the first colon splits, surrounding spaces are trimmed, and a CRLF inside the value is
  // kept.
  EXPECT_EQ(HeaderValue("user-agent: X\r\nA: b "), "X\r\nA: b");
  EXPECT_EQ(HeaderValue(""), "");
}

}  // namespace

namespace {

// RFC 3986's own examples (5.4.1 and 5.4.2) against its base, then what pages write for a cover.
TEST(AbsoluteHttpUrl, ResolvesAsRfc3986Says) {
  struct Case {
    const char* base;
    const char* reference;
    const char* absolute;
  };
  const char* rfc = "http://a/b/c/d;p?q";
  // In the rows after the resolution examples, a scheme-relative reference takes the base's
  // scheme. An uppercase reference scheme is lowercased while its host keeps its case, and a base
  // without scheme counts as http and keeps its port. A reference is trimmed of whitespace and
  // percent-encoded as UTF-8. Empty references, non-http schemes, an ftp base, an empty base and a
  // base with no host all give an empty string.
  const Case cases[] = {
      {rfc, "g", "http://a/b/c/g"},
      {rfc, "./g", "http://a/b/c/g"},
      {rfc, "g/", "http://a/b/c/g/"},
      {rfc, "/g", "http://a/g"},
      {rfc, "//g", "http://g"},
      {rfc, "?y", "http://a/b/c/d;p?y"},
      {rfc, "g?y", "http://a/b/c/g?y"},
      {rfc, "#s", "http://a/b/c/d;p?q#s"},
      {rfc, "g#s", "http://a/b/c/g#s"},
      {rfc, "g?y#s", "http://a/b/c/g?y#s"},
      {rfc, ";x", "http://a/b/c/;x"},
      {rfc, ".", "http://a/b/c/"},
      {rfc, "./", "http://a/b/c/"},
      {rfc, "..", "http://a/b/"},
      {rfc, "../", "http://a/b/"},
      {rfc, "../g", "http://a/b/g"},
      {rfc, "../..", "http://a/"},
      {rfc, "../../g", "http://a/g"},
      {rfc, "../../../g", "http://a/g"},
      {rfc, "../../../../g", "http://a/g"},
      {rfc, "/./g", "http://a/g"},
      {rfc, "/../g", "http://a/g"},
      {rfc, "g.", "http://a/b/c/g."},
      {rfc, "..g", "http://a/b/c/..g"},
      {rfc, "./../g", "http://a/b/g"},
      {rfc, "./g/.", "http://a/b/c/g/"},
      {rfc, "g/./h", "http://a/b/c/g/h"},
      {rfc, "g/../h", "http://a/b/c/h"},
      {rfc, "g;x=1/../y", "http://a/b/c/y"},
      {rfc, "g?y/./x", "http://a/b/c/g?y/./x"},
      {rfc, "g#s/../x", "http://a/b/c/g#s/../x"},
      {"https://www.x.example/list/1.html", "/cover/1.jpg", "https://www.x.example/cover/1.jpg"},
      {"https://www.x.example/list/1.html", "//img.example/1.jpg", "https://img.example/1.jpg"},
      {"https://www.x.example/list/1.html", "HTTP://IMG.example/a.png", "http://IMG.example/a.png"},
      {"www.x.example:8080/list/1.html", "c.jpg", "http://www.x.example:8080/list/c.jpg"},
      {"http://a/b", "  封面 1.jpg\n", "http://a/%E5%B0%81%E9%9D%A2%201.jpg"},
      {rfc, "", ""},
      {rfc, "data:image/png;base64,AAAA", ""},
      {rfc, "javascript:alert(1)", ""},
      {rfc, "ftp://a/g", ""},
      {"ftp://a/b", "g", ""},
      {"", "g", ""},
      {"http:///x", "g", ""},
  };
  // Base and reference are streamed so a failure names its row.
  for (const Case& c : cases)
    EXPECT_EQ(AbsoluteHttpUrl(c.base, c.reference), c.absolute) << c.base << " + " << c.reference;
}

}  // namespace
