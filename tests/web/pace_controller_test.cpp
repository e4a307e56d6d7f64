#include "web/pace_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <vector>

#include "pace_sim.h"

// A case by its name in gtest's messages.
void PrintTo(const SimCase& c, std::ostream* out) {
  *out << c.name;
}

namespace {

using namespace std::chrono_literals;

// --- Whole runs against models of sites, in virtual time ----------------------------------------

std::vector<SimCase> UnitCases() {
  std::vector<SimCase> cases;
  for (SimCase& c : PaceSimCases())
    if (!c.benchOnly) cases.push_back(c);
  return cases;
}

class PaceSimTest : public testing::TestWithParam<SimCase> {};

TEST_P(PaceSimTest, MeetsItsTargets) {
  const SimCase& c = GetParam();
  SiteModel site = c.site();
  const SimFigures f = Simulate(site, c.run);
  for (const SimCheck& check : Checks(c, f))
    EXPECT_TRUE(check.met) << c.title << ": " << check.what << " " << check.measured << ", target "
                           << check.target << "\n  " << Describe(f);
}

INSTANTIATE_TEST_SUITE_P(Sites, PaceSimTest, testing::ValuesIn(UnitCases()),
                         [](const testing::TestParamInfo<SimCase>& info) {
                           return info.param.name;
                         });

// The jitter and the stalls are drawn from seeded generators: a seed gives one run.
TEST(PaceSimTest, SameSeedSameRun) {
  for (const SimCase& c : UnitCases()) {
    SiteModel first = c.site();
    SiteModel second = c.site();
    EXPECT_EQ(Describe(Simulate(first, c.run)), Describe(Simulate(second, c.run))) << c.name;
  }
}

// --- Single decisions
// -----------------------------------------------------------------------------

const PaceTime kT0 = PaceTime{} + 1h;

// Serves `pages` chapters on a fresh site, one after another.
void ServeChapters(SitePace& site, int pages, PaceTime now) {
  for (int i = 0; i < pages; ++i) {
    PaceCall call;
    call.address = 1000 + i;
    ASSERT_EQ(PaceWantStart(site, call, now).step, PaceStep::Go);
    PaceAnswered(site, call, PaceAnswer::Chapter, -1, 1000 + i, 0.5, now + 20ms);
  }
}

TEST(PaceDecisionTest, AFreeSiteLetsAWholeBatchGoAtOnce) {
  SitePace site;
  std::vector<PaceCall> calls(site.settings.wholeBatch);
  for (PaceCall& call : calls)
    EXPECT_EQ(PaceWantStart(site, call, kT0).step, PaceStep::Go);
  EXPECT_TRUE(site.queue.empty());
  EXPECT_TRUE(PaceRelease(site, kT0).empty());
  for (PaceCall& call : calls)
    EXPECT_EQ(PaceAnswered(site, call, PaceAnswer::Chapter, -1, 0, 0.5, kT0 + 20ms).step,
              PaceStep::Done);
  EXPECT_EQ(site.mode, PaceMode::Free);
}

// How one answer is taken, after the site has served some chapters (or none).
TEST(PaceDecisionTest, PagesThatAreNotChapters) {
  struct Case {
    const char* what;
    int chaptersBefore;
    PaceAnswer answer;
    PaceStep step;
  };
  const Case cases[] = {
      {"not a chapter, after chapters: a spent try", 10, PaceAnswer::NotChapter,
       PaceStep::NotAPage},
      {"not a chapter, before any chapter: the page stands", 0, PaceAnswer::NotChapter,
       PaceStep::Done},
      {"403 after chapters: a refusal, asked again", 10, PaceAnswer::Forbidden, PaceStep::Again},
      {"a page nobody judged", 10, PaceAnswer::Page, PaceStep::Done},
  };
  for (const Case& c : cases) {
    SitePace site;
    ServeChapters(site, c.chaptersBefore, kT0);
    PaceCall call;
    call.address = 7;
    const PaceTime now = kT0 + 1s;
    ASSERT_EQ(PaceWantStart(site, call, now).step, PaceStep::Go) << c.what;
    EXPECT_EQ(PaceAnswered(site, call, c.answer, -1, 99, 0.5, now + 20ms).step, c.step) << c.what;
  }
}

TEST(PaceDecisionTest, ARefusalWaitsForItsRetryAfter) {
  SitePace site;
  ServeChapters(site, 10, kT0);
  PaceCall call;
  const PaceTime now = kT0 + 1s;
  ASSERT_EQ(PaceWantStart(site, call, now).step, PaceStep::Go);
  const PaceDecision d = PaceAnswered(site, call, PaceAnswer::Refused, 5000, 0, 0.5, now);
  EXPECT_EQ(d.step, PaceStep::Again);
  EXPECT_GE(d.at, now + 5s);
}

}  // namespace
