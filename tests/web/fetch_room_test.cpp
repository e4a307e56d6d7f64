// Paced fetches under a hard limit on descriptors far below what a batch would hold: no more run at
// once than the reserved room allows, the rest wait for a turn, and every one gets its page.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

#include "test_servers.h"
#include "web/fetch_page.h"
#include "web/site_pacer.h"

namespace {

TEST(FetchRoomTest, FetchesInFlightStayWithinTheReservedRoom) {
  // Room for the rest of the program (256) and a handful of fetches at three descriptors each.
  constexpr long kHardLimit = 256 + 3 * 8;
  constexpr int kFetches = 120;
  rlimit low{kHardLimit, kHardLimit};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  ASSERT_EQ(ReservePacedFetches(500), kHardLimit);
  const long room = (kHardLimit - 256) / 3;

  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  RawServer server([&](const std::string& request) {
    const int now = inside.fetch_add(1) + 1;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    inside.fetch_sub(1);
    const size_t start = request.find(' ') + 1;
    return Response("200 OK", "",
                    "page " + request.substr(start, request.find(' ', start) - start));
  });
  // Each fetch here and its connection on the server would take four descriptors: 480 together,
  // well past the limit, if they all ran at once.
  std::vector<Text> bodies(kFetches);
  std::vector<PacedResult> results(kFetches, PacedResult::Failed);
  std::latch go(kFetches);
  std::vector<std::thread> threads;
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  for (int i = 0; i < kFetches; ++i) {
    threads.emplace_back([&, i] {
      go.arrive_and_wait();
      RefusalClock clock;
      const Bytes body =
          FetchPaced(base + "/c/" + std::to_string(i), clock, &results[static_cast<size_t>(i)]);
      bodies[static_cast<size_t>(i)].assign(body.begin(), body.end());
    });
  }
  for (std::thread& t : threads)
    t.join();
  for (int i = 0; i < kFetches; ++i) {
    EXPECT_EQ(results[static_cast<size_t>(i)], PacedResult::Page) << i;
    EXPECT_EQ(bodies[static_cast<size_t>(i)], "page /c/" + std::to_string(i));
  }
  EXPECT_LE(most.load(), room);
  EXPECT_GE(most.load(), 2) << "the fetches ran one by one";
  EXPECT_EQ(server.Requests().size(), static_cast<size_t>(kFetches));
}

}  // namespace
