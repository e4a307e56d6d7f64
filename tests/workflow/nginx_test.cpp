// The whole tool against a real nginx that limits its visitors: one press of 采集 in the real
// window (offscreen) must give the whole book, and every run must end. Outcomes are judged by the
// rows and by nginx's own access log: the requests and refusals of every chapter.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "app/report_model.h"
#include "nginx_site.h"
#include "web/fetch_test_hooks.h"
#include "workflow/window_ops.h"
#include "workflow_fixture.h"

namespace {

using std::chrono::seconds;

// Runs a program with this process's environment and takes what it prints; false when it has not
// ended within `limit` (it is killed then) or could not start. Not QProcess: ThreadSanitizer
// stops a process that starts threads after Qt's way of starting a child among many threads.
bool RunProgram(std::vector<std::string> args, std::chrono::milliseconds limit, std::string* said) {
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    // Nothing of this process's counts against the child's limit.
    close_range(3, ~0U, 0);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool ended = false;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) {
      ended = true;
      break;
    }
    said->append(buffer, static_cast<size_t>(got));
  }
  close(out[0]);
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int UnprivilegedPortStart() {
  std::ifstream in("/proc/sys/net/ipv4/ip_unprivileged_port_start");
  int start = 1024;
  in >> start;
  return start;
}

class NginxWorkflowTest : public WorkflowTest {
 protected:
  void SetUp() override {
    WorkflowTest::SetUp();
    // The tool reaches a site on port 80 only.
    if (geteuid() != 0 && UnprivilegedPortStart() > 80) {
      GTEST_SKIP() << "listening on port 80 takes root here";
    }
  }
  void TearDown() override {
    WorkflowTest::TearDown();
    nginx_.reset();
  }

  // Starts nginx with `options` on this process's own address, port 80.
  void StartSite(NginxSiteOptions options) {
    options.address = OwnLoopbackAddress();
    options.port = 80;
    options_ = options.book;
    std::string error;
    nginx_ = StartNginxSite(options, &error);
    ASSERT_NE(nginx_, nullptr) << error;
  }

  // And opens a fresh window on it.
  void OpenSite(const NginxSiteOptions& options) {
    ASSERT_NO_FATAL_FAILURE(StartSite(options));
    window_ = std::make_unique<MainWindow>();
    window_->show();
    SetEdit(Control::tocUrlEdit, QString::fromStdString(NginxTocUrl(*nginx_)));
  }

  int EmptyRows() const {
    int empty = 0;
    for (int row = 0; row < ListRowCount(Control::chapterList); ++row)
      empty += Row(row).empty() ? 1 : 0;
    return empty;
  }

  // Every row holds its own chapter's text.
  void ExpectWholeBook() {
    const int chapters = options_.chapters;
    ASSERT_EQ(ListRowCount(Control::chapterList), chapters);
    EXPECT_EQ(EmptyRows(), 0) << "rows left empty after one run";
    int wrong = 0;
    for (int n = 1; n <= chapters; ++n) {
      if (Row(n - 1) != ExpectedChapterText(n, options_)) {
        if (++wrong <= 3) ADD_FAILURE() << "row " << n - 1 << " does not hold chapter " << n;
      }
    }
    EXPECT_EQ(wrong, 0) << "rows with the wrong text";
  }

  // Stops nginx, so that every request is in its log, and counts them per chapter.
  std::vector<ChapterTally> Tally() {
    StopNginxSite(*nginx_);
    return TallyChapters(NginxRequests(*nginx_), options_.chapters);
  }

  // Each chapter was served exactly once: a page that came is never fetched again.
  static void ExpectServedOnce(const std::vector<ChapterTally>& tally) {
    int wrong = 0;
    for (size_t n = 1; n < tally.size(); ++n) {
      if (tally[n].served != 1 && ++wrong <= 3) {
        ADD_FAILURE() << "chapter " << n << " served " << tally[n].served << " times";
      }
      EXPECT_EQ(tally[n].other, 0) << "chapter " << n;
    }
    EXPECT_EQ(wrong, 0) << "chapters not served exactly once";
  }

  static int Refusals(const std::vector<ChapterTally>& tally) {
    int refused = 0;
    for (const ChapterTally& t : tally)
      refused += t.refused;
    return refused;
  }

  NginxSiteHandle nginx_;
};

NginxSiteOptions Book(int chapters) {
  NginxSiteOptions options;
  options.book.chapters = chapters;
  return options;
}

// A few hundred chapters keep each case to seconds: the least a limit allows is 2.5 s for
// limit_req ((300 - 50) / 100) and about 1 s for limit_conn (300 x 0.1 s / 32).
constexpr int kChapters = 300;

struct LimitCase {
  const char* name;
  int rate;
  int burst;
  int connections;
  int latencyMs;
  int status;
  int retryAfter;
};

void PrintTo(const LimitCase& c, std::ostream* out) {
  *out << c.name;
}

class SiteLimits : public NginxWorkflowTest, public testing::WithParamInterface<LimitCase> {};

// One run gives the whole book, each chapter is served once, and a Retry-After is kept. How few
// refusals the pace costs is the simulator's to show (pace_controller_test.cpp, the same limits):
// here it depends on the machine's load, and the first wave alone, sent at once, is refused
// beyond the burst for most of the chapters.
TEST_P(SiteLimits, OneRunGivesTheWholeBook) {
  const LimitCase& c = GetParam();
  NginxSiteOptions options = Book(kChapters);
  options.requestRate = c.rate;
  options.requestBurst = c.burst;
  options.connectionLimit = c.connections;
  options.pageLatencyMs = c.latencyMs;
  options.refusalStatus = c.status;
  options.retryAfterSeconds = c.retryAfter;
  ASSERT_NO_FATAL_FAILURE(OpenSite(options));
  ASSERT_NO_FATAL_FAILURE(Match());
  ASSERT_NO_FATAL_FAILURE(Collect(seconds(180)));
  ExpectWholeBook();
  const std::vector<ChapterTally> tally = Tally();
  ExpectServedOnce(tally);
  if (c.retryAfter > 0) {
    // No chapter is asked for again before the site said it may be.
    int early = 0;
    for (size_t n = 1; n < tally.size(); ++n) {
      const std::vector<double>& at = tally[n].at;
      for (size_t i = 0; i + 1 < at.size(); ++i) {
        // nginx logs with milliseconds, after the answer has gone out.
        if (IsRefusalStatus(tally[n].statuses[i]) && at[i + 1] - at[i] < c.retryAfter - 0.01 &&
            ++early <= 3) {
          ADD_FAILURE() << "chapter " << n << " asked again " << at[i + 1] - at[i]
                        << " s after a Retry-After of " << c.retryAfter << " s";
        }
      }
    }
    EXPECT_EQ(early, 0) << "requests before Retry-After had passed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Nginx, SiteLimits,
    testing::Values(LimitCase{"RequestRate503", 100, 50, 0, 0, 503, 0},
                    LimitCase{"RequestRate429RetryAfter", 100, 50, 0, 0, 429, 1},
                    LimitCase{"Connections32SlowPages", 0, 0, 32, 100, 503, 0},
                    LimitCase{"RequestRateClosedWithoutAnswer", 100, 50, 0, 0, 444, 0}),
    [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// A site that never pushes back: every chapter is asked for exactly once, nothing is refused.
TEST_F(NginxWorkflowTest, HealthySiteIsAskedOncePerChapter) {
  ASSERT_NO_FATAL_FAILURE(OpenSite(Book(kChapters)));
  ASSERT_NO_FATAL_FAILURE(Match());
  ASSERT_NO_FATAL_FAILURE(Collect(seconds(60)));
  ExpectWholeBook();
  const std::vector<ChapterTally> tally = Tally();
  ExpectServedOnce(tally);
  EXPECT_EQ(Refusals(tally), 0);
  for (size_t n = 1; n < tally.size(); ++n)
    EXPECT_EQ(tally[n].at.size(), 1u) << "chapter " << n;
}

// A site that refuses every chapter: each refusal is asked again, and the run still ends, within
// the bound on refusals (2 minutes of a site refusing everything), every row empty and marked.
// The whole bound is waited once, in the plain build; the sanitizer builds (where
// NORVEL_SHORT_REFUSAL_BUDGET is set) cut it to 10 s, as the simulated pace covers the rule.
TEST_F(NginxWorkflowTest, SiteRefusingEverythingEndsTheRunWithEmptyRows) {
  constexpr int kFew = 8;
  const FetchLimits saved = GetFetchLimits();
  if (std::getenv("NORVEL_SHORT_REFUSAL_BUDGET") != nullptr) {
    FetchLimits limits = saved;
    limits.refusalBudgetMs = 10000;
    SetFetchLimits(limits);
  }
  struct Restore {
    FetchLimits limits;
    ~Restore() { SetFetchLimits(limits); }
  } restore{saved};
  NginxSiteOptions options = Book(kFew);
  options.refuseChapters = true;
  ASSERT_NO_FATAL_FAILURE(OpenSite(options));
  ASSERT_NO_FATAL_FAILURE(Match());
  ASSERT_NO_FATAL_FAILURE(Collect(seconds(240)));
  ASSERT_EQ(ListRowCount(Control::chapterList), kFew);
  for (int row = 0; row < kFew; ++row) {
    EXPECT_TRUE(Row(row).empty()) << "row " << row;
    EXPECT_TRUE(window_->chapterModel->Marked(row)) << "row " << row;
  }
  const std::vector<ChapterTally> tally = Tally();
  for (size_t n = 1; n < tally.size(); ++n) {
    EXPECT_EQ(tally[n].served, 0);
    EXPECT_GE(tally[n].refused, 2) << "chapter " << n << ": a refusal was taken for the page";
  }
}

// Under a hard limit of 1024 open files, a batch of 500 chapters whose pages take 300 ms: no
// descriptor is refused and no row is left empty. The run goes on in a child process that sets
// the limit on itself first; the site, in this one, has none.
TEST_F(NginxWorkflowTest, HardDescriptorLimitRefusesNoSocket) {
  constexpr int kBatch = 500;
  NginxSiteOptions options = Book(kBatch);
  options.pageLatencyMs = 300;
  ASSERT_NO_FATAL_FAILURE(StartSite(options));
  std::string said;
  ASSERT_TRUE(
      RunProgram({NORVEL_DESCRIPTOR_LIMIT_RUN, NginxTocUrl(*nginx_), "1024"}, seconds(180), &said))
      << "the run did not end: " << said;
  int rows = -1, empty = -1, refused = -1;
  ASSERT_EQ(std::sscanf(said.c_str(), "rows %d empty %d refused %d", &rows, &empty, &refused), 3)
      << said;
  EXPECT_EQ(rows, kBatch);
  EXPECT_EQ(refused, 0) << "descriptors refused for the limit";
  EXPECT_EQ(empty, 0) << "rows left empty after one run";
  ExpectServedOnce(Tally());
}

}  // namespace
