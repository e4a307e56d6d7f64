/*
 * Tests FetchPage, a one-call HTTP and HTTPS client, against servers on 127.0.0.1. RawServer
 * answers with fixed bytes and records every raw request; Site wraps a cpp-httplib server for
 * routing, redirects, cookies and chunked bodies. The fixture makes one temporary directory and
 * one TestCertificate for the whole suite. Each test starts from default FetchLimits with that
 * certificate's PEM file as the CA file, and the defaults are restored afterwards, so a test that
 * lowers idle time, transfer time or body size affects only itself. The optional pointer arguments
 * are checked for what they hold after success, after a network failure and after an unusable
 * address. The last tests run hundreds of fetches at once and under a lowered descriptor limit.
 */
#include "web/fetch_page.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <thread>

#include "test_servers.h"
#include "web/fetch_test_hooks.h"

namespace {

// The User-Agent FetchPage sends when the caller's headers give none; the expected requests below
// are built with it.
const char kAgent[] = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// A byte-for-byte copy, zero bytes kept, so bodies compare as strings.
Text AsText(const Bytes& bytes) {
  return Text(bytes.begin(), bytes.end());
}

// A cpp-httplib server (plain or TLS) on 127.0.0.1; its socket listens from construction on.
template <typename Server>
struct Site {
  std::unique_ptr<Server> server;
  int port = 0;
  std::thread thread;
  template <typename... Args>
  explicit Site(Args&&... args) : server(std::make_unique<Server>(std::forward<Args>(args)...)) {
    // The port is known before Start, so handlers can be given URLs that name it; connections made
    // before Start wait until listen_after_bind begins serving.
    port = server->bind_to_any_port("127.0.0.1");
  }
  // Call only after every handler is registered; the listen loop runs on its own thread until
  // stop.
  void Start() {
    thread = std::thread([this] { server->listen_after_bind(); });
  }
  ~Site() {
    // stop ends the listen loop; without it the join below would wait forever.
    server->stop();
    if (thread.joinable()) thread.join();
  }
};

class FetchPageTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the name keeps concurrent runs of the test binary from sharing a
    // directory.
    dir = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                    ("web_test_" + std::to_string(getpid())));
    std::filesystem::create_directories(*dir);
    certificate = new TestCertificate(dir->string());
  }
  static void TearDownTestSuite() {
    // The certificate goes before the directory it lives in is removed.
    delete certificate;
    std::filesystem::remove_all(*dir);
    delete dir;
  }
  void SetUp() override {
    // A default-constructed FetchLimits, so nothing a previous test set survives, with only the CA
    // file pointed at the test certificate.
    FetchLimits limits;
    limits.caFile = certificate->pemPath;
    SetFetchLimits(limits);
  }
  // Puts back the defaults, so limits a test lowered do not carry into the next one.
  void TearDown() override { SetFetchLimits(FetchLimits()); }

  static std::string Base(int port, bool secure = false) {
    return (secure ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port);
  }

  // Raw pointers, because they are built in SetUpTestSuite and freed in TearDownTestSuite rather
  // than per test.
  static inline std::filesystem::path* dir = nullptr;
  static inline TestCertificate* certificate = nullptr;
};

std::string Ok(const std::string& body) {
  return Response("200 OK", "", body);
}

TEST_F(FetchPageTest, SystemCallSendsTheDefaultBlockOverHttpAndHttps) {
  // Method 0 with no post text is a plain GET. The sent argument receives the default header
  // block, whose Referer is the requested URL. The server must see the request line, Host with the
  // port, User-Agent, that block and a blank line, in that order, over both schemes.
  for (bool secure : {false, true}) {
    RawServer server([](const std::string&) { return Ok("chapter"); },
                     secure ? certificate : nullptr);
    const std::string url = Base(server.Port(), secure) + "/List/1.html?p=2";
    Text sent;
    Bytes body = FetchPage(url, 0, {}, nullptr, nullptr, &sent);
    EXPECT_EQ(AsText(body), "chapter") << url;
    const Text block = "Accept: */*\r\nReferer: " + url +
                       "\r\nAccept-Language: zh-cn\r\n"
                       "Content-Type: application/x-www-form-urlencoded";
    EXPECT_EQ(sent, block);
    ASSERT_EQ(server.Requests().size(), 1u) << url;
    EXPECT_EQ(server.Requests()[0],
              "GET /List/1.html?p=2 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                  "\r\nUser-Agent: " + kAgent + "\r\n" + block + "\r\n\r\n");
  }
}

TEST_F(FetchPageTest, UrlWithoutSchemeOrPathAsksForTheRoot) {
  RawServer server([](const std::string&) { return Ok("root"); });
  // With no scheme the address is fetched over plain HTTP, and an empty path asks for "/".
  EXPECT_EQ(AsText(FetchPage("127.0.0.1:" + std::to_string(server.Port()))), "root");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].substr(0, 16), "GET / HTTP/1.1\r\n");
}

TEST_F(FetchPageTest, MethodsAndBodies) {
  struct Case {
    int method;
    const char* postText;
    const char* head;  // request line and the body-length line
    const char* body;
  } cases[] = {
      {5, "x=1", "GET / HTTP/1.1\r\n", ""},  {2, "", "HEAD / HTTP/1.1\r\n", ""},
      {-1, "x=1", "GET / HTTP/1.1\r\n", ""}, {1, "x=1", "POST / HTTP/1.1\r\n", "x=1"},
      {1, "", "POST / HTTP/1.1\r\n", ""},    {2, "x=1", "HEAD / HTTP/1.1\r\n", "x=1"},
  };
  for (const Case& c : cases) {
    RawServer server([](const std::string&) { return Response("200 OK", "", ""); });
    Bytes postBytes;
    // An empty postBytes works as an output here: it is filled with the bytes that went out as the
    // body, and stays empty when none did.
    FetchPage(Base(server.Port()), c.method, c.postText, nullptr, nullptr, nullptr, nullptr, false,
              &postBytes);
    ASSERT_EQ(server.Requests().size(), 1u) << c.method;
    const std::string request = server.Requests()[0];
    EXPECT_EQ(request.substr(0, std::string(c.head).size()), c.head) << c.method;
    EXPECT_EQ(RequestBody(request), c.body) << c.method;
    EXPECT_NE(request.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"),
              std::string::npos);
    EXPECT_EQ(request.find("Expect:"), std::string::npos) << c.method;
    if (c.method == 1 || (c.method == 2 && *c.postText)) {
      EXPECT_NE(request.find("\r\nContent-Length: " + std::to_string(strlen(c.body)) + "\r\n"),
                std::string::npos);
      EXPECT_EQ(AsText(postBytes), c.postText);
    } else {
      EXPECT_TRUE(postBytes.empty());
    }
  }
}

TEST_F(FetchPageTest, HeadWithBodyEndsAtTheHeaders) {
  // The length describes the resource; a HEAD answer never carries it, and the line stays open.
  RawServer server(
      [](const std::string&) { return "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"; }, nullptr,
      true);
  const auto start = std::chrono::steady_clock::now();
  Text received;
  Bytes body = FetchPage(Base(server.Port()), 2, "x=1", nullptr, nullptr, nullptr, &received);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(body.empty());
  // The received block keeps the status line and headers but not the blank line that ends them.
  EXPECT_EQ(received, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(RequestBody(server.Requests()[0]), "x=1");
}

TEST_F(FetchPageTest, BodyBytesWinOverTextAndLargeBodiesGoOutWhole) {
  RawServer server([](const std::string&) { return Ok(""); });
  // A non-empty postBytes is sent in place of the post text, and 5000 bytes go out in one request
  // without an Expect line.
  Bytes postBytes(5000, 'b');
  FetchPage(Base(server.Port()), 1, "ignored", nullptr, nullptr, nullptr, nullptr, false,
            &postBytes);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(RequestBody(server.Requests()[0]), std::string(5000, 'b'));
  EXPECT_EQ(server.Requests()[0].find("Expect:"), std::string::npos);
}

// Lines of the request head whose name matches `name` in any letter case.
std::vector<std::string> HeadLines(const std::string& request, const std::string& name) {
  std::vector<std::string> found;
  // The appended CR LF ends the last header line like the others. The loop starts at the first CR
  // LF, so the request line is never tested as a header.
  std::string head = RequestHead(request) + "\r\n";
  for (size_t at = head.find("\r\n"); at + 2 < head.size();) {
    size_t end = head.find("\r\n", at + 2);
    std::string line = head.substr(at + 2, end - at - 2);
    // Comparing the name plus its colon keeps "Accept" from matching "Accept-Language:" lines.
    if (strncasecmp(line.c_str(), (name + ":").c_str(), name.size() + 1) == 0) {
      found.push_back(line);
    }
    at = end;
  }
  return found;
}

TEST_F(FetchPageTest, CallerHeadersAndTheUserAgent) {
  struct Case {
    const char* given;
    std::vector<std::string> agentLines;
    std::vector<std::string> acceptLines;
    std::vector<std::string> languageLines;
  } cases[] = {
      {"User-Agent: X", {"User-Agent: X"}, {"Accept: */*"}, {"Accept-Language: zh-cn"}},
      {"user-agent: X", {"user-agent: X"}, {"Accept: */*"}, {"Accept-Language: zh-cn"}},
      {"X-Note: see User-Agent: Y", {"User-Agent: Y"}, {"Accept: */*"}, {"Accept-Language: zh-cn"}},
      // The fallback value runs over two lines; only its first line may become the agent.
      {"X-Note: user-agent: Y\r\nFoo: z",
       {"User-Agent: user-agent: Y"},
       {"Accept: */*"},
       {"Accept-Language: zh-cn"}},
      {"Accept: text/html",
       {std::string("User-Agent: ") + kAgent},
       {"Accept: text/html"},
       {"Accept-Language: zh-cn"}},
      {"accept-language: en",
       {std::string("User-Agent: ") + kAgent},
       {"Accept: */*"},
       {"accept-language: en", "Accept-Language: zh-cn"}},
  };
  for (const Case& c : cases) {
    RawServer server([](const std::string&) { return Ok(""); });
    Text headers = c.given;
    FetchPage(Base(server.Port()), 0, {}, nullptr, nullptr, &headers);
    ASSERT_EQ(server.Requests().size(), 1u) << c.given;
    const std::string request = server.Requests()[0];
    // After the call the argument holds the whole block that was sent: the caller's text first,
    // ended by CR LF, then the defaults.
    EXPECT_EQ(headers.substr(0, strlen(c.given) + 2), Text(c.given) + "\r\n") << c.given;
    EXPECT_EQ(HeadLines(request, "User-Agent"), c.agentLines) << c.given;
    EXPECT_EQ(HeadLines(request, "Accept"), c.acceptLines) << c.given;
    EXPECT_EQ(HeadLines(request, "Accept-Language"), c.languageLines) << c.given;
    // Unrelated caller headers such as Foo pass through exactly once.
    EXPECT_EQ(HeadLines(request, "Foo").size(), Text(c.given).find("Foo") == Text::npos ? 0u : 1u);
  }
}

TEST_F(FetchPageTest, Redirects) {
  Site<httplib::Server> plain;
  Site<httplib::SSLServer> secure(certificate->cert, certificate->key);
  std::atomic<int> loopHits{0};
  const std::string plainBase = Base(plain.port);
  const std::string secureBase = Base(secure.port, true);
  // cpp-httplib's SSLServer derives from Server, so one loop registers the same routes on both
  // sites.
  for (auto* server : {static_cast<httplib::Server*>(plain.server.get()),
                       static_cast<httplib::Server*>(secure.server.get())}) {
    // Comparing the captured server pointer tells which site answered, so a case can check which
    // scheme the redirect chain ended on.
    server->Get("/final", [server, &plain](const httplib::Request&, httplib::Response& res) {
      res.set_content(server == plain.server.get() ? "plain final" : "secure final", "text/plain");
    });
    server->Get("/to-plain", [&](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(plainBase + "/final", 302);
      res.set_content("moved", "text/plain");
    });
    server->Get("/to-secure", [&](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(secureBase + "/final", 301);
      res.set_content("moved", "text/plain");
    });
    server->Get("/relative", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/final", 307);
      res.set_content("moved", "text/plain");
    });
    server->Get("/loop", [&](const httplib::Request&, httplib::Response& res) {
      ++loopHits;
      res.set_redirect("/loop", 302);
    });
  }
  plain.Start();
  secure.Start();

  struct Case {
    std::string url;
    bool noRedirect;
    const char* body;
    const char* status;
  } cases[] = {
      {plainBase + "/relative", false, "plain final", "HTTP/1.1 200 OK\r\n"},
      {plainBase + "/to-secure", false, "secure final", "HTTP/1.1 200 OK\r\n"},
      {secureBase + "/relative", false, "secure final", "HTTP/1.1 200 OK\r\n"},
      {secureBase + "/to-plain", false, "moved", "HTTP/1.1 302 Found\r\n"},
      {plainBase + "/to-secure", true, "moved", "HTTP/1.1 301 Moved Permanently\r\n"},
      {secureBase + "/relative", true, "moved", "HTTP/1.1 307 Temporary Redirect\r\n"},
      {plainBase + "/loop", false, "", ""},
  };
  for (const Case& c : cases) {
    Text received;
    Bytes body = FetchPage(c.url, 0, {}, nullptr, nullptr, nullptr, &received, c.noRedirect);
    EXPECT_EQ(AsText(body), c.body) << c.url << " noRedirect=" << c.noRedirect;
    EXPECT_EQ(received.substr(0, strlen(c.status)), c.status) << c.url;
  }
  // The first request plus maxRedirects followed redirects, after which the fetch gives up with an
  // empty body.
  EXPECT_EQ(loopHits, GetFetchLimits().maxRedirects + 1);
}

TEST_F(FetchPageTest, SharedCookieStoreUnlessTheCallerBringsCookies) {
  Site<httplib::Server> site;
  site.server->Get("/set", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Set-Cookie",
                   req.get_param_value("name") + "=" + req.get_param_value("value") + "; Path=/");
  });
  site.server->Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.has_header("Cookie") ? req.get_header_value("Cookie") : "none",
                    "text/plain");
  });
  site.Start();
  const std::string base = Base(site.port);

  // With no cookie argument, Set-Cookie answers go into a store shared by later calls that also
  // pass none.
  FetchPage(base + "/set?name=sid&value=abc");
  EXPECT_EQ(AsText(FetchPage(base + "/echo")), "sid=abc");

  Text mine = "k=v";
  // A cookie argument replaces the shared store for that call: its text is sent as it is, empty
  // text sends no Cookie header, and a leading "Cookie: " is dropped.
  EXPECT_EQ(AsText(FetchPage(base + "/echo", 0, {}, &mine)), "k=v");
  Text empty;
  EXPECT_EQ(AsText(FetchPage(base + "/echo", 0, {}, &empty)), "none");
  Text cookieLine = "Cookie: q=1";
  EXPECT_EQ(AsText(FetchPage(base + "/echo", 0, {}, &cookieLine)), "q=1");

  // A response to a call with its own cookies leaves the shared store alone.
  Text own = "k=v";
  Text out;
  FetchPage(base + "/set?name=other&value=1", 0, {}, &own, &out);
  // The answer's cookie is merged into the caller's text, each pair ended by ';', and the shared
  // store still holds only sid=abc.
  EXPECT_EQ(own, "k=v;other=1;");
  EXPECT_EQ(out, own);
  EXPECT_EQ(AsText(FetchPage(base + "/echo")), "sid=abc");
}

TEST_F(FetchPageTest, ResponseHeadersAndTheirCookies) {
  struct Case {
    std::string extraHeaders;
    const char* cookies;  // nullptr: omitted
    const char* cookiesOut;
    const char* cookiesAfter;
  } cases[] = {
      {"Set-Cookie: a=1; path=/\r\nset-cookie: b=2\r\nSET-COOKIE: c=3; HttpOnly\r\n", nullptr,
       "a=1; b=2; c=3", nullptr},
      {"Set-Cookie: a=1; path=/\r\nset-cookie: b=2\r\n", "a=0; z=9", "a=1;z=9;b=2;",
       "a=1;z=9;b=2;"},
      {"X-Other: 1\r\n", nullptr, "", nullptr},
      {"Set-Cookie: a=1\r\n", "", "a=1;", "a=1;"},
      {"X-Other: 1\r\n", "a=1; b=2", "a=1;b=2", "a=1;b=2"},
      {"Set-Cookie: gone=deleted\r\n", "gone=1; kept=2", "kept=2;", "kept=2;"},
  };
  for (const Case& c : cases) {
    RawServer server([&](const std::string&) {
      return "HTTP/1.1 200 OK\r\n" + c.extraHeaders + "Content-Length: 2\r\n\r\nok";
    });
    Text cookies = c.cookies ? c.cookies : "";
    // Starting from "stale" shows that the out value is overwritten even when the answer sets no
    // cookie.
    Text cookiesOut = "stale";
    Text received;
    Bytes body = FetchPage(Base(server.Port()), 0, {}, c.cookies ? &cookies : nullptr, &cookiesOut,
                           nullptr, &received);
    EXPECT_EQ(AsText(body), "ok");
    EXPECT_EQ(cookiesOut, c.cookiesOut) << c.extraHeaders;
    if (c.cookies) {
      EXPECT_EQ(cookies, c.cookiesAfter) << c.extraHeaders;
    }
    Text expected = "HTTP/1.1 200 OK\r\n" + c.extraHeaders + "Content-Length: 2\r\n";
    // The received block spells every Set-Cookie header name that way, whatever case the server
    // used.
    EXPECT_EQ(received, ReplaceText(expected, "Set-Cookie", "Set-Cookie", true));
  }
}

TEST_F(FetchPageTest, HeaderBlockOf5000BytesOrMoreIsNotDelivered) {
  for (int blockLength : {4999, 5000}) {
    // Status (17), Set-Cookie (17), "X: " line (5 + padding), Content-Length and Connection (38).
    const int padding = blockLength - 17 - 17 - 5 - 38;
    const std::string headers = "Set-Cookie: a=1\r\nX: " + std::string(padding, 'p') + "\r\n";
    RawServer server([&](const std::string&) { return Response("200 OK", headers, "ok"); });
    Text received, cookiesOut;
    Bytes body = FetchPage(Base(server.Port()), 0, {}, nullptr, &cookiesOut, nullptr, &received);
    EXPECT_EQ(AsText(body), "ok");
    // Below 5000 bytes the block and its cookies are delivered; at 5000 or more the received value
    // is 5000 spaces and no cookie is reported, but the body still arrives.
    if (blockLength < 5000) {
      EXPECT_EQ(TextLength(received), blockLength);
      EXPECT_EQ(cookiesOut, "a=1");
    } else {
      EXPECT_EQ(received, BlankText(5000));
      EXPECT_EQ(cookiesOut, "");
    }
  }
}

TEST_F(FetchPageTest, FailuresGiveTheEmptyBody) {
  // A port nobody listens on.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  close(probe);
  const std::string closed = Base(ntohs(addr.sin_port));

  FetchLimits limits = GetFetchLimits();
  // The silent server takes the request but never answers; an idle limit of one second keeps that
  // case short.
  limits.idleSeconds = 1;
  SetFetchLimits(limits);
  RawServer silent([](const std::string&) { return std::string(); });
  const std::string quiet = Base(silent.Port());

  for (const std::string& url : {closed, quiet}) {
    Text cookies = "a=1; b=2";
    Text cookiesOut = "stale", sent = "X: 1", received = "stale";
    // Both failures give an empty body and 5000 spaces as the received block, and rewrite the
    // caller's cookies into the ';'-joined form. The sent value still shows the caller's header
    // followed by the defaults.
    Bytes body = FetchPage(url, 0, {}, &cookies, &cookiesOut, &sent, &received);
    EXPECT_TRUE(body.empty()) << url;
    EXPECT_EQ(received, BlankText(5000)) << url;
    EXPECT_EQ(cookiesOut, "a=1;b=2") << url;
    EXPECT_EQ(sent.substr(0, 19), "X: 1\r\nAccept: */*\r\n") << url;
  }
  // Exactly one request: a fetch that times out is not retried.
  EXPECT_EQ(silent.Requests().size(), 1u);
}

TEST_F(FetchPageTest, ATrickleIsCutOffByTheLimitOnTheWholeRequest) {
  FetchLimits limits = GetFetchLimits();
  limits.idleSeconds = 1;
  limits.transferTimeoutMs = 1500;
  SetFetchLimits(limits);
  std::atomic<bool> stop{false};
  Site<httplib::Server> site;
  // A few bytes a second: never idle for a whole second, never done either.
  site.server->Get("/drip", [&](const httplib::Request&, httplib::Response& res) {
    // One byte every 200 ms never leaves the connection idle for a whole second, so only the
    // 1.5-second limit on the whole transfer can end it.
    res.set_chunked_content_provider("text/html", [&](size_t, httplib::DataSink& sink) {
      if (stop) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return sink.write("x", 1);
    });
  });
  site.Start();
  EXPECT_TRUE(FetchPage(Base(site.port) + "/drip", 0).empty());
  // Once set, the provider returns false, so the site's stop and join are not held up by an
  // endless response.
  stop = true;
}

TEST_F(FetchPageTest, AnAddressThatCannotBeUsedLeavesTheCallersValues) {
  Text cookiesOut = "stale", sent = "X: 1", received = "stale";
  // An address with a space in it fails before any connection is made, and unlike a network
  // failure, every out argument keeps the caller's value.
  Bytes body = FetchPage("http://bad host/", 0, {}, nullptr, &cookiesOut, &sent, &received);
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(cookiesOut, "stale");
  EXPECT_EQ(sent, "X: 1");
  EXPECT_EQ(received, "stale");
}

TEST_F(FetchPageTest, ErrorPagesComeBackAsBodies) {
  Site<httplib::Server> site;
  site.server->Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no such chapter", "text/plain");
  });
  site.server->Get("/broken", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("server trouble", "text/plain");
  });
  site.Start();
  // Error statuses are not failures: their bodies come back like any other.
  EXPECT_EQ(AsText(FetchPage(Base(site.port) + "/missing")), "no such chapter");
  EXPECT_EQ(AsText(FetchPage(Base(site.port) + "/broken")), "server trouble");
}

TEST_F(FetchPageTest, ChunkedBodiesAndTheBodyLimit) {
  FetchLimits limits = GetFetchLimits();
  limits.maxBodyBytes = 1000;
  SetFetchLimits(limits);
  Site<httplib::Server> site;
  site.server->Get("/chunked", [](const httplib::Request& req, httplib::Response& res) {
    size_t size = std::stoul(req.get_param_value("n"));
    res.set_chunked_content_provider("text/plain", [size](size_t, httplib::DataSink& sink) {
      std::string half(size / 2, 'c');
      sink.write(half.data(), half.size());
      sink.write(half.data(), half.size());
      sink.done();
      return true;
    });
  });
  site.server->Get("/sized", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::string(std::stoul(req.get_param_value("n")), 's'), "text/plain");
  });
  site.Start();
  const std::string base = Base(site.port);
  // Two chunks of n/2 bytes each: n=1000 gives exactly the 1000-byte limit and is delivered, while
  // n=1002 gives two chunks of 501 and is dropped entirely. A sized body of 1001 bytes is dropped
  // as well.
  EXPECT_EQ(AsText(FetchPage(base + "/chunked?n=1000")), std::string(1000, 'c'));
  EXPECT_TRUE(FetchPage(base + "/chunked?n=1002").empty());
  EXPECT_EQ(AsText(FetchPage(base + "/sized?n=1000")), std::string(1000, 's'));
  EXPECT_TRUE(FetchPage(base + "/sized?n=1001").empty());
}

TEST_F(FetchPageTest, ProxyCarriesPlainRequestsAndEnvironmentProxiesAreIgnored) {
  RawServer proxy([](const std::string&) { return Ok("via proxy"); });
  RawServer site([](const std::string&) { return Ok("direct"); });
  const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.Port());
  // Proxies named in the environment must have no effect: the direct fetch still reaches the site
  // rather than the proxy.
  setenv("http_proxy", ("http://" + proxyAddress).c_str(), 1);
  setenv("HTTPS_PROXY", ("http://" + proxyAddress).c_str(), 1);
  EXPECT_EQ(AsText(FetchPage(Base(site.Port()) + "/d")), "direct");
  // The .invalid host is never resolved, so only the explicit proxy argument can answer. It gets
  // the absolute URL in the request line.
  EXPECT_EQ(AsText(FetchPage("http://novel.invalid/c/1?p=2", 0, {}, nullptr, nullptr, nullptr,
                             nullptr, false, nullptr, proxyAddress)),
            "via proxy");
  unsetenv("http_proxy");
  unsetenv("HTTPS_PROXY");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  const std::string line = "GET http://novel.invalid/c/1?p=2 HTTP/1.1\r\n";
  EXPECT_EQ(proxy.Requests()[0].substr(0, line.size()), line);
}

TEST_F(FetchPageTest, ManyThreadsAtOnce) {
  // Each answer echoes the request path, so a body that went to the wrong thread would not match.
  RawServer server([](const std::string& request) {
    size_t start = request.find(' ') + 1;
    return Ok("page " + request.substr(start, request.find(' ', start) - start));
  });
  struct Case {
    std::string base;
    int threads;
  };
  // By host name the calls share the name cache as they share the cookie store: one lookup,
  // under the share's locks, serves them all.
  const Case cases[] = {{Base(server.Port()), 500},
                        {"http://localhost:" + std::to_string(server.Port()), 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    std::vector<Text> bodies(static_cast<size_t>(c.threads));
    std::latch go(c.threads);
    std::vector<std::thread> threads;
    for (int i = 0; i < c.threads; ++i) {
      threads.emplace_back([&, i] {
        // The latch releases every thread together, so the fetches overlap as much as possible.
        go.arrive_and_wait();
        bodies[static_cast<size_t>(i)] = AsText(FetchPage(c.base + "/c/" + std::to_string(i)));
      });
    }
    for (std::thread& t : threads)
      t.join();
    for (int i = 0; i < c.threads; ++i)
      EXPECT_EQ(bodies[static_cast<size_t>(i)], "page /c/" + std::to_string(i));
  }
}

// The size of this process's descriptor table, from /proc/self/status; 0 when unknown.
long DescriptorTableSize() {
  // The FDSize line counts the slots of the descriptor table; stol skips the whitespace after the
  // seven-character label.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("FDSize:", 0) == 0) return std::stol(line.substr(7));
  }
  return 0;
}

// A desktop session's soft limit on descriptors is often 1024, below the three a fetch holds times
// a batch of 500. Here the limit starts lower still, and a batch of fetches that all wait for one
// another on the server must still get every page.
TEST_F(FetchPageTest, ReservedDescriptorsCarryABatchOfFetchesAtOnce) {
  constexpr int kFetches = 150;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The test needs 4 * 150 + 256 = 856 descriptors under the hard limit, so a lower hard limit
  // skips it.
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 4 * kFetches + 256) {
    GTEST_SKIP() << "the hard limit on descriptors is too low for this test";
  }
  struct Restore {
    rlimit limit;
    // Restores the saved limit when the test ends, including after a failed ASSERT.
    ~Restore() { setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{saved};
  rlimit low = saved;
  // 256 is well below the 600 that 150 fetches and their server connections need.
  low.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);

  const long allowed = ReserveFetchDescriptors(kFetches);
  // Room for the fetches (three descriptors each) and for this test's server (one a connection).
  EXPECT_GE(allowed, 4 * kFetches);
  // The descriptor table is already at least as large as the count returned.
  EXPECT_GE(DescriptorTableSize(), allowed);
  EXPECT_EQ(ReserveFetchDescriptors(kFetches), allowed) << "a second call changes nothing";

  // Without the room, connections the server cannot accept would hold their fetches for the
  // whole idle time; a shorter one makes such a failure quick.
  FetchLimits limits = GetFetchLimits();
  // Fifteen seconds is longer than the server's ten-second deadline, so a connection left waiting
  // shows up as a failed page rather than an early timeout.
  limits.idleSeconds = 15;
  SetFetchLimits(limits);
  std::mutex mutex;
  std::condition_variable arrived;
  int requests = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  RawServer server([&](const std::string& request) {
    // Every page is answered once all the fetches are in, so all of them are open together.
    std::unique_lock<std::mutex> lock(mutex);
    // The last request to arrive wakes all the waiting handlers; the deadline ends the wait if
    // some fetch never reaches the server.
    if (++requests == kFetches) arrived.notify_all();
    arrived.wait_until(lock, deadline, [&] { return requests >= kFetches; });
    const size_t start = request.find(' ') + 1;
    return Ok("page " + request.substr(start, request.find(' ', start) - start));
  });
  std::vector<Text> bodies(kFetches);
  std::vector<std::thread> threads;
  for (int i = 0; i < kFetches; ++i) {
    threads.emplace_back([&, i] {
      bodies[static_cast<size_t>(i)] =
          AsText(FetchPage(Base(server.Port()) + "/c/" + std::to_string(i)));
    });
  }
  for (std::thread& t : threads)
    t.join();
  for (int i = 0; i < kFetches; ++i)
    EXPECT_EQ(bodies[static_cast<size_t>(i)], "page /c/" + std::to_string(i));
}

}  // namespace
