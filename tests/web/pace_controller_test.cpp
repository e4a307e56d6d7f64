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

// A page that is not a chapter, answered before the site's first chapter, waits for the calls
// that went before it: a chapter among them makes it a spent try; none makes it stand.
TEST(PaceDecisionTest, AnEarlyPageThatIsNotAChapterWaitsForTheCallsBeforeIt) {
  for (const bool chapterCame : {true, false}) {
    SitePace site;
    PaceCall first, second;
    first.address = 1;
    second.address = 2;
    ASSERT_EQ(PaceWantStart(site, first, kT0).step, PaceStep::Go);
    ASSERT_EQ(PaceWantStart(site, second, kT0 + 1ms).step, PaceStep::Go);
    EXPECT_EQ(PaceAnswered(site, second, PaceAnswer::NotChapter, -1, 5, 0.5, kT0 + 10ms).step,
              PaceStep::Wait);
    EXPECT_TRUE(PaceRelease(site, kT0 + 10ms).empty()) << "the first call is still out";
    const PaceAnswer firstAnswer = chapterCame ? PaceAnswer::Chapter : PaceAnswer::NotChapter;
    EXPECT_EQ(PaceAnswered(site, first, firstAnswer, -1, 6, 0.5, kT0 + 20ms).step, PaceStep::Done);
    const auto released = PaceRelease(site, kT0 + 20ms);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].first, &second);
    EXPECT_EQ(released[0].second.step, chapterCame ? PaceStep::NotAPage : PaceStep::Done);
  }
}

// Banned: refused calls wait without spending their budget, and one probe goes at a time.
TEST(PaceDecisionTest, ABanIsWaitedOutWithOneProbeAtATime) {
  SitePace site;
  ServeChapters(site, 10, kT0);
  std::vector<PaceCall> calls(4);
  PaceTime now = kT0 + 1s;
  for (PaceCall& call : calls)
    ASSERT_EQ(PaceWantStart(site, call, now).step, PaceStep::Go);
  // The first refusal paces the site; one naming a long wait is a ban.
  PaceAnswered(site, calls[0], PaceAnswer::Refused, -1, 0, 0.5, now);
  const PaceDecision d = PaceAnswered(site, calls[1], PaceAnswer::Refused, 30000, 0, 0.5, now);
  EXPECT_EQ(site.mode, PaceMode::Banned);
  EXPECT_EQ(d.step, PaceStep::Again);
  EXPECT_EQ(d.at, now) << "waiting out a ban is the site's, not the page's";
  EXPECT_EQ(calls[1].refusedFor, PaceDuration::zero());
  for (PaceCall* call : {&calls[1], &calls[2], &calls[3]}) {
    if (call->inFlight) PaceAnswered(site, *call, PaceAnswer::Refused, 30000, 0, 0.5, now);
    EXPECT_EQ(PaceWantStart(site, *call, now).step, PaceStep::Wait);
  }
  EXPECT_TRUE(PaceRelease(site, now + 10s).empty()) << "nothing before the site's own wait ends";
  EXPECT_EQ(PaceRelease(site, now + 31s).size(), 1u) << "one probe";
  EXPECT_TRUE(PaceRelease(site, now + 32s).empty()) << "one probe at a time";
}

// A call the site holds far longer than its pages take is cut, twice at the most, and only while
// other pages come back after it went.
TEST(PaceDecisionTest, AStallIsCutWhileOtherPagesComeBack) {
  SitePace site;
  ServeChapters(site, 10, kT0);
  PaceCall held, other;
  const PaceTime sent = kT0 + 1s;
  ASSERT_EQ(PaceWantStart(site, held, sent).step, PaceStep::Go);
  EXPECT_FALSE(PaceShouldAbandon(site, held, sent + 10s)) << "no page came back since it went";
  ASSERT_EQ(PaceWantStart(site, other, sent + 1s).step, PaceStep::Go);
  PaceAnswered(site, other, PaceAnswer::Chapter, -1, 0, 0.5, sent + 1s + 20ms);
  EXPECT_FALSE(PaceShouldAbandon(site, held, sent + 2s)) << "younger than the least stall";
  EXPECT_TRUE(PaceShouldAbandon(site, held, sent + 3s));
  held.stalls = 2;
  EXPECT_FALSE(PaceShouldAbandon(site, held, sent + 3s)) << "cut twice already";
}

}  // namespace
