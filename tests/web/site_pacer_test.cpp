#include "web/site_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "test_servers.h"
#include "web/fetch_test_hooks.h"

namespace {

using Clock = std::chrono::steady_clock;

// --- Telling a page from a refusal -----------------------------------------------------------

struct ClassifyCase {
  const char* what;
  long status;
  bool answered;
  bool completed;
  bool noAnswer;
  bool siteAnswered;
  FetchVerdict verdict;
};

TEST(ClassifyFetchTest, RefusalsFailuresAndPages) {
  const ClassifyCase cases[] = {
      {"200", 200, true, true, false, true, FetchVerdict::Page},
      {"404 page", 404, true, true, false, true, FetchVerdict::Page},
      {"500 page", 500, true, true, false, true, FetchVerdict::Page},
      {"429", 429, true, true, false, true, FetchVerdict::Refused},
      {"502", 502, true, true, false, true, FetchVerdict::Refused},
      {"503", 503, true, true, false, true, FetchVerdict::Refused},
      {"504", 504, true, true, false, true, FetchVerdict::Refused},
      {"503 before the site ever answered", 503, true, true, false, false, FetchVerdict::Refused},
      {"503 cut short", 503, true, false, false, true, FetchVerdict::Refused},
      {"200 cut short", 200, true, false, false, true, FetchVerdict::Failed},
      {"closed without an answer", 0, false, false, true, true, FetchVerdict::Refused},
      {"refused by a site never answered", 0, false, false, true, false, FetchVerdict::Failed},
      {"silent until the time-out", 0, false, false, false, true, FetchVerdict::Failed},
  };
  for (const ClassifyCase& c : cases) {
    FetchOutcome outcome;
    outcome.status = c.status;
    outcome.answered = c.answered;
    outcome.completed = c.completed;
    outcome.noAnswer = c.noAnswer;
    EXPECT_EQ(ClassifyFetch(outcome, c.siteAnswered), c.verdict) << c.what;
  }
}

// The three date forms HTTP allows, all for 1994-11-06 08:49:37 UTC (784111777).
TEST(RetryAfterTest, SecondsAndDatesCappedAtAMinute) {
  constexpr std::time_t kDate = 784111777;
  const struct {
    const char* value;
    std::time_t now;
    long ms;
  } cases[] = {
      {"0", kDate, 0},
      {"1", kDate, 1000},
      {" 7 ", kDate, 7000},
      {"60", kDate, 60000},
      {"61", kDate, 60000},
      {"99999999999", kDate, 60000},
      {"Sun, 06 Nov 1994 08:49:37 GMT", kDate - 30, 30000},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kDate - 5, 5000},
      {"Sun Nov  6 08:49:37 1994", kDate - 2, 2000},
      {"Sun, 06 Nov 1994 08:49:37 GMT", kDate + 10, 0},
      {"Sun, 06 Nov 1994 08:49:37 GMT", kDate - 3600, 60000},
      {"", kDate, -1},
      {"soon", kDate, -1},
      {"-5", kDate, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RetryAfterMs(c.value, c.now), c.ms) << "\"" << c.value << "\"";
}

// --- Paced fetches against loopback servers --------------------------------------------------

std::string PathOf(const std::string& request) {
  const size_t start = request.find(' ') + 1;
  return request.substr(start, request.find(' ', start) - start);
}

std::string Page(const std::string& path) {
  return Response("200 OK", "", "page " + path);
}

// A request-rate limit without delay, as a leaky bucket: `rate` requests a second and `burst`
// over that at once are admitted, the rest refused at once. Not thread-safe: callers lock.
struct RequestRate {
  double rate;
  double burst;
  double excess = 0;
  Clock::time_point last = Clock::now();
  bool Admit() {
    const Clock::time_point now = Clock::now();
    excess = std::max(0.0, excess - rate * std::chrono::duration<double>(now - last).count());
    last = now;
    if (excess > burst) return false;
    excess += 1;
    return true;
  }
};

class PacedFetchTest : public testing::Test {
 protected:
  void SetUp() override {
    SetFetchLimits(FetchLimits());
    SetPacedFetchRoom(-1, 500);
    // No site slowed by an earlier case: `AnySiteSlowed` speaks of this case's site alone.
    ForgetSitePaces();
  }
  void TearDown() override {
    SetFetchLimits(FetchLimits());
    SetPacedFetchRoom(-1, 500);
  }
  static void SetBudget(long ms) {
    FetchLimits limits = GetFetchLimits();
    limits.refusalBudgetMs = ms;
    SetFetchLimits(limits);
  }

  struct Fetched {
    Text body;
    PacedResult result = PacedResult::Failed;
    int refusals = 0;
  };
  // `count` paced fetches of base + "/c/" + i, all started at once.
  static std::vector<Fetched> FetchAll(const std::string& base, int count) {
    std::vector<Fetched> out(static_cast<size_t>(count));
    std::latch go(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([&, i] {
        go.arrive_and_wait();
        RefusalClock clock;
        Fetched& f = out[static_cast<size_t>(i)];
        const Bytes body = FetchPaced(base + "/c/" + std::to_string(i), clock, &f.result);
        f.body.assign(body.begin(), body.end());
        f.refusals = clock.refusals;
      });
    }
    for (std::thread& t : threads)
      t.join();
    return out;
  }
  // Expects each fetch of FetchAll to have brought its own page.
  static void ExpectEveryPage(const std::vector<Fetched>& got) {
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].result, PacedResult::Page) << i;
      EXPECT_EQ(got[i].body, "page /c/" + std::to_string(i));
    }
  }
  static std::string Base(int port) { return "http://127.0.0.1:" + std::to_string(port); }
};

TEST_F(PacedFetchTest, AHealthySiteGetsOneRequestPerPageAllAtOnce) {
  constexpr int kPages = 60;
  std::mutex mutex;
  std::map<std::string, int> seen;
  RawServer server([&](const std::string& request) {
    std::lock_guard<std::mutex> lock(mutex);
    ++seen[PathOf(request)];
    return Page(PathOf(request));
  });
  const std::vector<Fetched> got = FetchAll(Base(server.Port()), kPages);
  for (int i = 0; i < kPages; ++i) {
    const std::string path = "/c/" + std::to_string(i);
    EXPECT_EQ(got[static_cast<size_t>(i)].result, PacedResult::Page);
    EXPECT_EQ(got[static_cast<size_t>(i)].body, "page " + path);
    EXPECT_EQ(seen[path], 1) << path;
  }
  EXPECT_EQ(server.Requests().size(), static_cast<size_t>(kPages));
}

// How a site turns a request away.
struct RefusalCase {
  const char* name;
  std::string answer;  // the whole refusal; empty: the connection is closed without an answer
};

class RefusalTest : public PacedFetchTest, public testing::WithParamInterface<RefusalCase> {};

// Each page is refused on its first request and served on the next: every fetch ends with its
// page, asked for exactly twice, and never with the refusal's own page.
TEST_P(RefusalTest, ARefusedPageIsAskedForAgainAndArrives) {
  constexpr int kPages = 30;
  const RefusalCase& c = GetParam();
  std::mutex mutex;
  std::map<std::string, int> seen;
  RawServer server([&](const std::string& request) {
    const std::string path = PathOf(request);
    std::lock_guard<std::mutex> lock(mutex);
    if (path.rfind("/c/", 0) == 0 && ++seen[path] == 1) {
      return c.answer.empty() ? std::string(kCloseWithoutAnswer) : c.answer;
    }
    return Page(path);
  });
  // The site has answered before, so that a connection closed without an answer counts as a
  // refusal rather than a site that is down.
  RefusalClock warm;
  PacedResult warmResult;
  FetchPaced(Base(server.Port()) + "/", warm, &warmResult);
  ASSERT_EQ(warmResult, PacedResult::Page);

  const std::vector<Fetched> got = FetchAll(Base(server.Port()), kPages);
  for (int i = 0; i < kPages; ++i) {
    const std::string path = "/c/" + std::to_string(i);
    EXPECT_EQ(got[static_cast<size_t>(i)].result, PacedResult::Page) << path;
    EXPECT_EQ(got[static_cast<size_t>(i)].body, "page " + path);
    EXPECT_EQ(got[static_cast<size_t>(i)].refusals, 1) << path;
    EXPECT_EQ(seen[path], 2) << path;
  }
  EXPECT_TRUE(AnySiteSlowed());
}

const RefusalCase kRefusals[] = {
    {"Status503WithAPage", Response("503 Service Unavailable", "", "<p>busy</p>")},
    {"Status502", Response("502 Bad Gateway", "", "")},
    {"Status504", Response("504 Gateway Timeout", "", "")},
    {"Status429", Response("429 Too Many Requests", "", "slow down")},
    {"ClosedWithoutAnAnswer", ""},
};

INSTANTIATE_TEST_SUITE_P(Refusals, RefusalTest, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                           return std::string(info.param.name);
                         });

// A Retry-After pauses the whole site: nothing goes out to it again before the pause is over.
TEST_F(PacedFetchTest, RetryAfterHoldsTheWholeSite) {
  constexpr int kPages = 20;
  std::mutex mutex;
  std::condition_variable refusal;
  std::map<std::string, int> seen;
  Clock::time_point refusedAt{};
  std::vector<Clock::duration> later;
  RawServer server([&](const std::string& request) {
    const std::string path = PathOf(request);
    std::lock_guard<std::mutex> lock(mutex);
    const Clock::time_point now = Clock::now();
    if (path == "/first" && ++seen[path] == 1) {
      refusedAt = now;
      refusal.notify_all();
      return Response("429 Too Many Requests", "Retry-After: 1\r\n", "");
    }
    if (refusedAt != Clock::time_point{}) later.push_back(now - refusedAt);
    return Page(path);
  });
  PacedResult firstResult = PacedResult::Failed;
  RefusalClock firstClock;
  std::thread first([&] { FetchPaced(Base(server.Port()) + "/first", firstClock, &firstResult); });
  {
    // The others start once the refusal is on its way...
    std::unique_lock<std::mutex> lock(mutex);
    refusal.wait(lock, [&] { return refusedAt != Clock::time_point{}; });
  }
  // ...and has come back: before that, nothing tells the pace that the site refused.
  const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(10);
  while (!AnySiteSlowed() && Clock::now() < giveUp)
    std::this_thread::yield();
  ASSERT_TRUE(AnySiteSlowed());
  const std::vector<Fetched> got = FetchAll(Base(server.Port()), kPages);
  first.join();
  EXPECT_EQ(firstResult, PacedResult::Page);
  EXPECT_EQ(firstClock.refusals, 1);
  for (const Fetched& f : got)
    EXPECT_EQ(f.result, PacedResult::Page);
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(later.size(), static_cast<size_t>(kPages + 1));
  for (const Clock::duration& d : later)
    EXPECT_GE(d, std::chrono::seconds(1));
}

// A site that admits a few requests at a time and refuses the rest: every page still arrives,
// with the round trip of loopback and with one of a real network, where a refusal takes a round
// trip too. How close the pace keeps to the limit, and how few refusals it costs, is the
// simulator's to show (pace_controller_test.cpp): in real time those figures depend on the
// machine's load.
class ConnectionLimitTest : public PacedFetchTest, public testing::WithParamInterface<int> {};

TEST_P(ConnectionLimitTest, EveryPageArrives) {
  constexpr int kPages = 240;
  constexpr int kAdmitted = 16;
  // Each way of the round trip, for a request and for its answer.
  const auto halfTrip = std::chrono::milliseconds(GetParam() / 2);
  std::atomic<int> inside{0};
  std::atomic<int> refused{0};
  RawServer server([&](const std::string& request) {
    std::this_thread::sleep_for(halfTrip);
    const int before = inside.fetch_add(1);
    if (before >= kAdmitted) {
      inside.fetch_sub(1);
      refused.fetch_add(1);
      std::this_thread::sleep_for(halfTrip);
      return Response("503 Service Unavailable", "", "");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    inside.fetch_sub(1);
    std::this_thread::sleep_for(halfTrip);
    return Page(PathOf(request));
  });
  const std::vector<Fetched> got = FetchAll(Base(server.Port()), kPages);
  ExpectEveryPage(got);
  EXPECT_GT(refused.load(), 0);
}

// The round trip in milliseconds: none, as on loopback, and as over a network.
INSTANTIATE_TEST_SUITE_P(RoundTrips, ConnectionLimitTest, testing::Values(0, 40),
                         [](const testing::TestParamInfo<int>& info) {
                           return "RoundTrip" + std::to_string(info.param) + "ms";
                         });

// A site that admits so many requests a second and refuses the rest at once, the way a
// request-rate limit without delay does: the first wave, sent all at once, is refused beyond the
// burst, and every page still arrives. (How few are refused again is the simulator's to show.)
TEST_F(PacedFetchTest, EveryPageArrivesFromASiteThatLimitsRequestsASecond) {
  constexpr int kPages = 150;
  std::mutex mutex;
  RequestRate limit{100, 10};
  int refused = 0;
  RawServer server([&](const std::string& request) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!limit.Admit()) {
      ++refused;
      return Response("503 Service Unavailable", "", "");
    }
    return Page(PathOf(request));
  });
  const std::vector<Fetched> got = FetchAll(Base(server.Port()), kPages);
  ExpectEveryPage(got);
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_GT(refused, 0);
}

// The same kind of site answering 429 with "Retry-After: 1": every refusal pauses the whole site
// for a second, and every page still arrives. (That the rate, once cut, holds instead of
// climbing back into the limit is the simulator's to show.)
TEST_F(PacedFetchTest, EveryPageArrivesFromARateLimitWithRetryAfter) {
  constexpr int kPages = 300;
  std::mutex mutex;
  RequestRate limit{100, 20};
  std::vector<Clock::time_point> refusals;
  RawServer server([&](const std::string& request) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!limit.Admit()) {
      refusals.push_back(Clock::now());
      return Response("429 Too Many Requests", "Retry-After: 1\r\n", "");
    }
    return Page(PathOf(request));
  });
  const std::vector<Fetched> got = FetchAll(Base(server.Port()), kPages);
  ExpectEveryPage(got);
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_FALSE(refusals.empty());
}

// A request the site holds far longer than its pages take (a server that stalls, or drips the
// page a byte at a time) does not hold back the rest once the site has pushed back: cut to one
// call, a refused page would otherwise wait behind it until its refusal budget ran out, and its
// row would stay empty although the site serves it.
TEST_F(PacedFetchTest, ACallHeldByTheSiteDoesNotHoldBackARefusedPage) {
  SetBudget(6000);
  std::mutex mutex;
  std::condition_variable changed;
  bool slowArrived = false;
  bool release = false;
  std::map<std::string, int> seen;
  RawServer server([&](const std::string& request) {
    const std::string path = PathOf(request);
    std::unique_lock<std::mutex> lock(mutex);
    if (path == "/slow") {
      slowArrived = true;
      changed.notify_all();
      changed.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
      return Page(path);
    }
    if (++seen[path] == 1) return Response("503 Service Unavailable", "", "");
    return Page(path);
  });
  PacedResult slowResult = PacedResult::Failed;
  std::thread slow([&] {
    RefusalClock clock;
    FetchPaced(Base(server.Port()) + "/slow", clock, &slowResult);
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return slowArrived; }));
  }
  RefusalClock clock;
  PacedResult result = PacedResult::Failed;
  const Bytes body = FetchPaced(Base(server.Port()) + "/c/1", clock, &result);
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
    changed.notify_all();
  }
  slow.join();
  EXPECT_EQ(result, PacedResult::Page);
  EXPECT_EQ(std::string(body.begin(), body.end()), "page /c/1");
  EXPECT_EQ(clock.refusals, 1);
  EXPECT_EQ(slowResult, PacedResult::Page);
}

// Refusing everything: each fetch gives up once refused for the budget, and so the whole lot ends.
TEST_F(PacedFetchTest, ASiteThatRefusesEverythingEndsEveryFetch) {
  SetBudget(1500);
  RawServer server([](const std::string&) {
    return Response("503 Service Unavailable", "Retry-After: 1\r\n", "<p>busy</p>");
  });
  const Clock::time_point begun = Clock::now();
  const std::vector<Fetched> got = FetchAll(Base(server.Port()), 20);
  for (const Fetched& f : got) {
    EXPECT_EQ(f.result, PacedResult::GaveUp);
    EXPECT_EQ(f.body, "");
  }
  EXPECT_LT(Clock::now() - begun, std::chrono::seconds(30));
}

// A site that is down from the start fails at once, as a failure; a site that answered and then
// refuses connections is a site pushing back, and its fetch waits that out within the budget.
TEST_F(PacedFetchTest, RefusedConnectionsCountOnlyOnceTheSiteHasAnswered) {
  SetBudget(1000);
  int neverAnswered = 0;
  {
    RawServer gone([](const std::string& request) { return Page(PathOf(request)); });
    neverAnswered = gone.Port();
  }
  RefusalClock down;
  PacedResult result;
  FetchPaced(Base(neverAnswered) + "/c/1", down, &result);
  EXPECT_EQ(result, PacedResult::Failed);
  EXPECT_EQ(down.refusals, 0);

  auto server = std::make_unique<RawServer>([](const std::string& r) { return Page(PathOf(r)); });
  const int answered = server->Port();
  RefusalClock first;
  FetchPaced(Base(answered) + "/c/1", first, &result);
  ASSERT_EQ(result, PacedResult::Page);
  server.reset();
  RefusalClock refused;
  FetchPaced(Base(answered) + "/c/2", refused, &result);
  EXPECT_EQ(result, PacedResult::GaveUp);
  EXPECT_GE(refused.refusals, 1);
}

}  // namespace
