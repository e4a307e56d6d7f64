// The workflow against a site that turns requests away: refusals are asked again, never stored as
// chapters, so one run gets the whole book; a site that refuses everything still ends its run
// within the refusal budget (cut to 4 s by the fixture); a healthy site sees one request a chapter.
#include <QAction>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>

#include "fault_fixture.h"
#include "pump_wait.h"
#include "workflow/window_ops.h"
#include "workflow/workflow.h"

namespace {

using std::chrono::seconds;

// The ways a site turns a request away.
const Fault kRefusals[] = {Fault::Error503Body, Fault::Refused429, Fault::Refused502,
                           Fault::Refused504, Fault::Closed};

class ProtectedSiteTest : public FaultTest {
 protected:
  void OpenBook() {
    ASSERT_TRUE(StartBookSite(*site_book_, address_));
    OpenWindow();
    SetEdit(Control::tocUrlEdit, QString::fromStdString("http://" + address_ + DemoTocPath()));
    ASSERT_NO_FATAL_FAILURE(Match());
  }
  int EmptyRows() const {
    int empty = 0;
    for (int row = 0; row < ListRowCount(Control::chapterList); ++row)
      empty += Row(row).empty() ? 1 : 0;
    return empty;
  }
};

TEST_F(ProtectedSiteTest, EveryRefusedChapterArrivesInOneRun) {
  constexpr int kChapters = 40;
  constexpr int kRefusedTimes = 1;
  BookSite& site = Book(kChapters, "限速书");
  // The whole refusal budget, as the tool has it: on a busy machine the fixture's 4 s could run
  // out while a chapter waits for its turn.
  FetchLimits limits = GetFetchLimits();
  limits.refusalBudgetMs = FetchLimits().refusalBudgetMs;
  SetFetchLimits(limits);
  for (int n = 1; n <= kChapters; ++n)
    site.chapterFaults[n] = {kRefusals[n % std::size(kRefusals)], kRefusedTimes, {}};
  ASSERT_NO_FATAL_FAILURE(OpenBook());

  ASSERT_NO_FATAL_FAILURE(Collect(seconds(60)));
  ASSERT_EQ(ListRowCount(Control::chapterList), kChapters);
  EXPECT_EQ(EmptyRows(), 0);
  for (int n = 1; n <= kChapters; ++n) {
    EXPECT_EQ(Row(n - 1), ExpectedChapterText(n, site.options)) << "chapter " << n;
    // The refusals and then the page: no attempt was spent on a refusal's own page.
    EXPECT_EQ(site.server->Requests(DemoChapterPath(n)), kRefusedTimes + 1) << "chapter " << n;
  }
  EXPECT_EQ(window_->collectProgress->toolTip(), QString::fromUtf8("网站限速，已放慢"));
  ExpectExportOfAllRows();
}

TEST_F(ProtectedSiteTest, ASiteThatRefusesEverythingEndsTheRunWithEveryRowEmpty) {
  constexpr int kChapters = 20;
  BookSite& site = Book(kChapters, "全拒书");
  auto refusing = std::make_shared<std::atomic<bool>>(true);
  for (int n = 1; n <= kChapters; ++n) {
    site.routes[DemoChapterPath(n)] = [&site, refusing, n](const std::string& path,
                                                           HostileConnection& c) {
      if (refusing->load()) {
        return ServeFault(c, n % 2 ? Fault::Error503Body : Fault::Refused429, path, "");
      }
      ServeFault(c, Fault::None, path, DemoChapterPage(n, site.options));
    };
  }
  ASSERT_NO_FATAL_FAILURE(OpenBook());

  // Every chapter gives up after 4 s of refusals, the pauses it waits included.
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(Collect(seconds(60)));
  EXPECT_LT(std::chrono::steady_clock::now() - begun, seconds(30));
  ASSERT_EQ(ListRowCount(Control::chapterList), kChapters);
  EXPECT_EQ(EmptyRows(), kChapters);

  // Once the site serves again, the re-collect of the empty chapters gets them all.
  refusing->store(false);
  QAction* recollect = window_->chapterMenu->findChild<QAction*>(QStringLiteral("recollectItem"));
  ASSERT_NE(recollect, nullptr);
  MessageBoxCatcher catcher;
  recollect->trigger();
  ASSERT_TRUE(PumpUntil([&] { return !catcher.seen.empty() && ButtonsEnabled(true, true, true); },
                        seconds(60)));
  EXPECT_EQ(EmptyRows(), 0);
  for (int n = 1; n <= kChapters; ++n)
    EXPECT_EQ(Row(n - 1), ExpectedChapterText(n, site.options)) << "chapter " << n;
}

// A site that bans everyone for a while once more than `threshold` chapter requests arrive within
// a second; requests during the ban are answered as a ban and do not count.
struct Ban {
  int threshold;
  std::chrono::milliseconds length;
  std::mutex mutex;
  std::deque<std::chrono::steady_clock::time_point> arrivals;
  std::chrono::steady_clock::time_point until{};
  int bans = 0;
  int refused = 0;

  bool Admit() {
    std::lock_guard<std::mutex> lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    if (now < until) {
      ++refused;
      return false;
    }
    while (!arrivals.empty() && now - arrivals.front() >= seconds(1))
      arrivals.pop_front();
    arrivals.push_back(now);
    if (static_cast<int>(arrivals.size()) <= threshold) return true;
    until = now + length;
    arrivals.clear();
    ++bans;
    ++refused;
    return false;
  }
};

struct BanCase {
  const char* name;
  bool asPage;  // the ban answered 200 with a short page, not 503
};

class BanTest : public ProtectedSiteTest, public testing::WithParamInterface<BanCase> {};

// The whole book in one run: the ban is waited out, no ban page is taken for a chapter, and the
// pace stays below what earned the ban, so it is not earned again and again.
TEST_P(BanTest, OneRunGivesTheWholeBook) {
  constexpr int kChapters = 150;
  // The whole refusal budget, as the tool has it: the ban outlasts the fixture's 4 s.
  FetchLimits limits = GetFetchLimits();
  limits.refusalBudgetMs = FetchLimits().refusalBudgetMs;
  SetFetchLimits(limits);
  BookSite& site = Book(kChapters, "封禁书");
  auto ban = std::make_shared<Ban>(40, std::chrono::milliseconds(3000));
  const bool asPage = GetParam().asPage;
  for (int n = 1; n <= kChapters; ++n) {
    site.routes[DemoChapterPath(n)] = [&site, ban, asPage, n](const std::string& path,
                                                              HostileConnection& c) {
      if (ban->Admit()) return ServeFault(c, Fault::None, path, DemoChapterPage(n, site.options));
      if (asPage) {
        return ServeFault(c, Fault::None, path,
                          "<html><head><title>提示</title></head><body><p>访问过于频繁，请稍后再试"
                          "</p></body></html>");
      }
      ServeFault(c, Fault::Error503Body, path, "");
    };
  }
  ASSERT_NO_FATAL_FAILURE(OpenBook());

  // What the progress bar's tip says while the run goes on.
  std::set<QString> tips;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout,
                   [&] { tips.insert(window_->collectProgress->toolTip()); });
  watch.start(20);
  ASSERT_NO_FATAL_FAILURE(Collect(seconds(120)));
  watch.stop();
  EXPECT_TRUE(tips.count(QString::fromUtf8("网站封禁，等待解封"))) << "the ban is told";
  ASSERT_EQ(ListRowCount(Control::chapterList), kChapters);
  EXPECT_EQ(EmptyRows(), 0);
  for (int n = 1; n <= kChapters; ++n)
    EXPECT_EQ(Row(n - 1), ExpectedChapterText(n, site.options)) << "chapter " << n;
  std::lock_guard<std::mutex> lock(ban->mutex);
  EXPECT_GE(ban->bans, 1);
  // The first burst's ban, and at most one more while the pace finds its way back.
  EXPECT_LE(ban->bans, 2) << ban->refused << " refused";
}

const BanCase kBans[] = {{"AnsweredWith503", false}, {"AnsweredWithAPage", true}};

INSTANTIATE_TEST_SUITE_P(Bans, BanTest, testing::ValuesIn(kBans),
                         [](const testing::TestParamInfo<BanCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ProtectedSiteTest, AHealthySiteGetsExactlyOneRequestPerChapter) {
  constexpr int kChapters = 30;
  BookSite& site = Book(kChapters, "顺畅书");
  ASSERT_NO_FATAL_FAILURE(OpenBook());
  ASSERT_NO_FATAL_FAILURE(Collect(seconds(60)));
  EXPECT_EQ(EmptyRows(), 0);
  EXPECT_EQ(site.server->Requests(DemoTocPath()), 1);
  for (int n = 1; n <= kChapters; ++n)
    EXPECT_EQ(site.server->Requests(DemoChapterPath(n)), 1) << "chapter " << n;
  EXPECT_EQ(site.server->TotalRequests(), kChapters + 1);
}

// The table of contents follows the same rules: refused twice, then served, it is matched whole.
TEST_F(ProtectedSiteTest, ARefusedContentsPageIsAskedForAgain) {
  BookSite& site = Book(3, "目录限速");
  auto refusals = std::make_shared<std::atomic<int>>(0);
  site.routes[DemoTocPath()] = [&site, refusals](const std::string& path, HostileConnection& c) {
    if (refusals->fetch_add(1) < 2) return ServeFault(c, Fault::Refused429, path, "");
    ServeFault(c, Fault::None, path, DemoTocPage(site.options));
  };
  ASSERT_NO_FATAL_FAILURE(OpenBook());
  EXPECT_EQ(ListRowCount(Control::linkList), 3);
  EXPECT_EQ(site.server->Requests(DemoTocPath()), 3);
  ASSERT_NO_FATAL_FAILURE(Collect(seconds(60)));
  EXPECT_EQ(EmptyRows(), 0);
}

}  // namespace
