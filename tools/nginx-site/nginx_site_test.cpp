// The nginx fixture itself: it serves the demo book byte for byte, logs every request, refuses
// the way it was told to, and leaves no process behind.
#include "nginx_site.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <cerrno>

namespace {

// Five chapters keeps the book small, and every TallyChapters call below passes the same 5; each
// call builds fresh options, so the expected pages are drawn from the same book the site serves.
NginxSiteOptions SmallBook() {
  NginxSiteOptions options;
  options.book.chapters = 5;
  return options;
}

TEST(NginxSite, ServesTheDemoBookAndLogsEveryRequest) {
  std::string error;
  NginxSiteHandle site = StartNginxSite(SmallBook(), &error);
  ASSERT_NE(site, nullptr) << error;
  // The process id is taken while nginx runs, because the check after the stop needs it.
  const int pid = NginxProcessId(*site);
  ASSERT_GT(pid, 0);

  httplib::Client client("127.0.0.1", NginxSitePort(*site));
  const auto toc = client.Get(DemoTocPath());
  ASSERT_TRUE(toc);
  EXPECT_EQ(toc->status, 200);
  EXPECT_EQ(toc->body, DemoTocPage(SmallBook().book));
  const auto chapter = client.Get(DemoChapterPath(3));
  ASSERT_TRUE(chapter);
  EXPECT_EQ(chapter->status, 200);
  EXPECT_EQ(chapter->body, DemoChapterPage(3, SmallBook().book));
  const auto cover = client.Get(DemoCoverPath());
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover->status, 200);
  EXPECT_EQ(cover->body, DemoCoverImage());

  StopNginxSite(*site);
  // Signal 0 delivers nothing and only asks whether the process exists; -1 with ESRCH means it is
  // gone.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH) << "nginx is still running after the stop";
  const std::vector<NginxRequest> log = NginxRequests(*site);
  // Exactly three entries, in the order sent: table of contents, chapter 3, then the cover.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].path, DemoTocPath());
  EXPECT_EQ(log[1].path, DemoChapterPath(3));
  EXPECT_EQ(log[2].path, DemoCoverPath());
  // The tally is indexed by chapter number, so tally[3] is DemoChapterPath(3); chapter 1 was never
  // asked for and must count nothing.
  const std::vector<ChapterTally> tally = TallyChapters(log, 5);
  EXPECT_EQ(tally[3].served, 1);
  EXPECT_EQ(tally[1].served + tally[1].refused + tally[1].other, 0);
}

TEST(NginxSite, ProxiesSlowPagesToTheDemoSite) {
  NginxSiteOptions options = SmallBook();
  // With each page delayed by 50 ms, chapter 5 must still come back whole and byte for byte.
  options.pageLatencyMs = 50;
  std::string error;
  NginxSiteHandle site = StartNginxSite(options, &error);
  ASSERT_NE(site, nullptr) << error;
  httplib::Client client("127.0.0.1", NginxSitePort(*site));
  const auto chapter = client.Get(DemoChapterPath(5));
  ASSERT_TRUE(chapter);
  EXPECT_EQ(chapter->status, 200);
  EXPECT_EQ(chapter->body, DemoChapterPage(5, options.book));
}

// One request a second with no burst: of two at once the second is over the limit.
TEST(NginxSite, RefusesOverTheRateWithRetryAfter) {
  NginxSiteOptions options = SmallBook();
  options.requestRate = 1;
  options.requestBurst = 0;
  options.refusalStatus = 429;
  options.retryAfterSeconds = 1;
  std::string error;
  NginxSiteHandle site = StartNginxSite(options, &error);
  ASSERT_NE(site, nullptr) << error;
  httplib::Client client("127.0.0.1", NginxSitePort(*site));
  // The two requests go back to back, well inside one second, so the second is over the rate.
  const auto first = client.Get(DemoChapterPath(1));
  const auto second = client.Get(DemoChapterPath(2));
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->status, 200);
  EXPECT_FALSE(first->has_header("Retry-After"));
  EXPECT_EQ(second->status, 429);
  EXPECT_EQ(second->get_header_value("Retry-After"), "1");
  StopNginxSite(*site);
  const std::vector<ChapterTally> tally = TallyChapters(NginxRequests(*site), 5);
  EXPECT_EQ(tally[1].served, 1);
  EXPECT_EQ(tally[2].refused, 1);
}

// Status 444 makes nginx close the connection without any response, so the client's Get yields a
// failed result.
TEST(NginxSite, ClosesWithoutAnAnswerOver444) {
  NginxSiteOptions options = SmallBook();
  options.requestRate = 1;
  options.refusalStatus = 444;
  std::string error;
  NginxSiteHandle site = StartNginxSite(options, &error);
  ASSERT_NE(site, nullptr) << error;
  httplib::Client client("127.0.0.1", NginxSitePort(*site));
  ASSERT_TRUE(client.Get(DemoChapterPath(1)));
  EXPECT_FALSE(client.Get(DemoChapterPath(2))) << "an answer came over the limit";
  StopNginxSite(*site);
  // Even though no answer was sent, the log still records chapter 2 as refused.
  EXPECT_EQ(TallyChapters(NginxRequests(*site), 5)[2].refused, 1);
}

}  // namespace
