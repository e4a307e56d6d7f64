#include "web/pace_controller.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// --- Every tuning value, with why it is what it is ---------------------------------------------

// A refused call's own pause before it asks again: 250 ms, growing with what it has already
// paused up to 4 s, each spread over half to one and a half of it so that refused calls never
// come back together. 250 ms is longer than a refusal takes to come back on any site worth
// reading, 4 s short enough that a page refused at random costs seconds.
constexpr PaceDuration kFirstPause = milliseconds(250);
constexpr PaceDuration kLongestPause = seconds(4);
// A site that has refused nothing for this long may be asked for more again: what it refused at
// was a moment's load, not a limit.
constexpr PaceDuration kQuietForMore = seconds(10);
// Refusals further apart than this do not make one streak of a site that refuses everything: a
// later run must find out at once whether it serves again.
constexpr PaceDuration kStreakGap = seconds(30);
// The start rate, in requests a second. It begins at what the site served in the last second,
// never below kLeastFirstRate (a site that served fewer had barely begun), doubles each second
// until its first cut (it knows nothing yet), then grows by a tenth a second, or one a second
// where that is more. A cut takes it to kRateCut of what the site served in the last second: just
// below what the limit let through, so the limit's burst refills. Cuts come at most once a
// second, the time a request-a-second limit needs to show a change.
constexpr double kLeastRate = 1;
constexpr double kLeastFirstRate = 20;
constexpr double kRateCut = 0.85;
constexpr double kFirstGrowth = 2.0;
constexpr double kSteadyGrowth = 1.1;
constexpr PaceDuration kRateCutGap = seconds(1);
// What a page of a call sent with the whole batch adds to the window, against one for a call
// that took its turn: such pages show how many the site took, but not whether at once (a limit on
// connections) or over time (a limit on requests, where counting them all would send as many
// again at once into it). Each counts half; slow start doubles within a round trip if there is
// more room.
constexpr double kBatchPageGrowth = 0.5;
// The weight of the latest page in the running means (requests in flight as pages started, how
// long pages take): about the last ten pages, enough to smooth one odd page, few enough to follow
// a site that slows down.
constexpr double kMeanWeight = 0.1;
// A call in flight for longer than this, and than kStragglerFactor times what pages lately took,
// is held by a server that stalls or drips: it no longer counts against the window, or one such
// call would hold a site cut to one call until its time-out.
constexpr PaceDuration kLeastStragglerAge = seconds(2);
constexpr double kStragglerFactor = 4;
// A call in flight for longer than this, and than kStallFactor times what pages take, while
// pages that started after it have come back, is cut and asked again: a stalled page otherwise
// waits a minute for the idle limit. Twice at most for one page, so a page that the site always
// holds still ends at its time-out. 3 s and ten times: a healthy site's slowest pages, even 500
// at once, stay well inside.
constexpr PaceDuration kLeastStallAge = seconds(3);
constexpr double kStallFactor = 10;
constexpr int kMostStalls = 2;
// A ban: every call refused for at least kBanEvidence, among them at least kBanRefusals calls
// that started after the streak began (so after the pace had a chance to slow down), one of them
// refused before. A limit on requests lets a call through at least once a second even at one
// request a second; a ban lets none. Pages that are each refused once (a site that turns away
// each page's first request) never look like a ban. A Retry-After of at least kBanRetryAfter
// names a ban outright.
constexpr PaceDuration kBanEvidence = seconds(1);
constexpr int kBanRefusals = 3;
constexpr long kBanRetryAfterMs = 5000;
// While banned, one probe at a time: the first after 1 s, each later one twice as far, at most
// 8 s apart, so that a ban of D seconds costs at most D + 8 s and a handful of refusals.
constexpr PaceDuration kFirstProbeGap = seconds(1);
constexpr PaceDuration kLongestProbeGap = seconds(8);
// After a ban the rate stays at most kBanShare of what the site served in the second that earned
// it (the site's own threshold, as near as pages show it), and a further ban takes the ceiling to
// kLaterBanShare of the last one: below what earned it, close enough to lose little time. It
// starts again at 0.6 of the ceiling and climbs a tenth of it a second, and the ceiling itself
// rises by a twentieth after each kCeilingQuiet without a refusal: a site whose limit was
// underrated is found again within minutes, while one rated right earns its next ban only after
// a long run.
constexpr double kBanShare = 0.85;
constexpr double kLaterBanShare = 0.7;
constexpr double kResumeShare = 0.6;
constexpr double kBanClimb = 0.1;
constexpr double kCeilingRise = 1.05;
constexpr PaceDuration kCeilingQuiet = seconds(60);
// Pages that are not chapters, from a site that serves chapters, are refusals once
// kManyNotChapters come for different pages in a row, or kSameBodyNotChapters different pages in
// a row get the same body: a few broken chapters never do that, a site turning everyone away
// does within a fraction of a second.
constexpr size_t kManyNotChapters = 8;
constexpr int kSameBodyNotChapters = 3;
// How far back pages are remembered, for what earned a ban.
constexpr PaceDuration kHistoryKept = seconds(5);

double Seconds(PaceDuration d) {
  return std::chrono::duration<double>(d).count();
}
PaceDuration FromSeconds(double s) {
  return std::chrono::duration_cast<PaceDuration>(std::chrono::duration<double>(s));
}

// The calls in flight that count against the window: all but the stragglers. Calls sent with the
// whole batch count as started when the site was first paced. `*next` is when the next counted
// call becomes a straggler (max: none).
int CountedInFlight(const SitePace& site, PaceTime now, PaceTime* next) {
  const PaceDuration age =
      std::max(kLeastStragglerAge, FromSeconds(kStragglerFactor * site.pageSeconds));
  const int batchCalls = std::max(0, site.inFlight - static_cast<int>(site.pacedInFlight.size()));
  *next = PaceTime::max();
  int stragglers = 0;
  if (batchCalls > 0) {
    if (now - site.limitedSince >= age) {
      stragglers = batchCalls;
    } else {
      *next = site.limitedSince + age;
    }
  }
  const auto fresh = site.pacedInFlight.lower_bound(now - age);
  if (fresh != site.pacedInFlight.end()) *next = std::min(*next, *fresh + age);
  stragglers += static_cast<int>(std::distance(site.pacedInFlight.begin(), fresh));
  return site.inFlight - stragglers;
}

int WindowRoom(const SitePace& site) {
  return std::max(1, static_cast<int>(site.window));
}

void Start(SitePace& site, PaceCall& call, PaceTime now, bool free) {
  PaceTime unused;
  call.inFlightBefore = free ? site.inFlight : CountedInFlight(site, now, &unused);
  call.inFlight = true;
  call.free = free;
  call.started = now;
  ++site.inFlight;
  site.starts.insert(now);
  if (!free) site.pacedInFlight.insert(now);
}

void Finish(SitePace& site, PaceCall& call) {
  call.inFlight = false;
  --site.inFlight;
  const auto start = site.starts.find(call.started);
  if (start != site.starts.end()) site.starts.erase(start);
  if (!call.free) {
    const auto mine = site.pacedInFlight.find(call.started);
    if (mine != site.pacedInFlight.end()) site.pacedInFlight.erase(mine);
  }
  if (call.probe) {
    call.probe = false;
    site.probeInFlight = false;
  }
}

// Grows the start rate for the time since it last grew, while calls wait for it (`wanted`): a
// rate nobody waits for says nothing about the site.
void GrowRate(SitePace& site, PaceTime now, bool wanted) {
  // A pause of the whole site is no time at the rate.
  const double elapsed = Seconds(now - std::max(site.lastGrowth, site.pauseUntil));
  site.lastGrowth = now;
  if (!wanted || elapsed <= 0) return;
  const double step = std::min(elapsed, 1.0);
  if (site.rateCeiling > 0) {
    // After a ban: a slow climb, never above the ceiling.
    site.rate = std::min(site.rateCeiling, site.rate + kBanClimb * site.rateCeiling * step);
    return;
  }
  // Against a site that pauses everything on a refusal (Retry-After), each step above what it
  // allows costs a pause of the whole site: after such a cut the rate holds until it is quiet.
  if (site.rateHolds && !site.probingRate && now - site.lastRefusal < kQuietForMore) return;
  const double grown = site.rate * std::pow(site.probingRate ? kFirstGrowth : kSteadyGrowth, step);
  site.rate = std::max(grown, site.rate + step);
}

bool StreakSpent(const SitePace& site, PaceTime now) {
  return site.refusing && now - site.lastRefusal <= kStreakGap &&
         now - site.refusingSince >= site.settings.refusalBudget;
}

bool EarnedBan(const SitePace& site, PaceTime started) {
  return started >= site.streakFirstStart - seconds(1) && started <= site.streakFirstStart;
}

void EnterBan(SitePace& site, PaceTime now) {
  site.mode = PaceMode::Banned;
  site.banSince = now;
  ++site.bans;
  // What earned it: the pages of calls that started in the second before the first refused one;
  // those still in flight are counted as they come back.
  site.earned =
      site.history.ServedBetween(site.streakFirstStart - seconds(1), site.streakFirstStart);
  site.probeGap = kFirstProbeGap;
  site.nextProbe = std::max(now + site.probeGap, site.pauseUntil);
}

void LeaveBan(SitePace& site, PaceTime now) {
  // Nothing served in that second (the site banned at once): start from what a site that had
  // barely begun would get.
  const double earned = site.earned > 0 ? site.earned : kLeastFirstRate;
  double ceiling = std::max(kLeastRate, kBanShare * earned);
  if (site.rateCeiling > 0) ceiling = std::min(ceiling, kLaterBanShare * site.rateCeiling);
  site.rateCeiling = std::max(kLeastRate, ceiling);
  site.mode = PaceMode::Paced;
  site.rate = std::max(kLeastRate, kResumeShare * site.rateCeiling);
  site.probingRate = false;
  site.rateHolds = false;
  site.nextStart = now;
  site.lastGrowth = now;
  site.lastRateCut = now;
  site.lastCeilingRise = now;
  // The rate paces the site now; the window only keeps a count of calls the site may hold.
  site.threshold = 1e9;
  site.ceiling = 1e9;
  site.window = std::max(site.window, 2.0);
}

// `again`: the call had been refused before.
void OnRefusal(SitePace& site, PaceCall& call, bool again, long retryAfterMs, PaceTime now) {
  if (!site.refusing || now - site.lastRefusal > kStreakGap) {
    site.refusing = true;
    site.refusingSince = now;
    site.streakFirstStart = call.started;
    site.streakPacedRefusals = 0;
    site.streakRepeated = false;
  }
  site.lastRefusal = now;
  if (retryAfterMs > 0)
    site.pauseUntil = std::max(site.pauseUntil, now + milliseconds(retryAfterMs));

  if (site.mode == PaceMode::Free) {
    // Whatever was sent at once was too much: start again from one call, growing fast up to
    // about half of what was in flight.
    site.mode = PaceMode::Paced;
    site.threshold = std::max(2.0, (site.inFlight + 1) / 2.0);
    site.window = 1;
    site.ceiling = 1e9;
    site.servedAtOnce = 0;
    site.limitedSince = now;
    site.lastCut = now;
  } else if (site.mode == PaceMode::Paced) {
    if (!call.free && call.started > site.refusingSince) {
      ++site.streakPacedRefusals;
      if (again) site.streakRepeated = true;
    }
    // Refused although it started with fewer than half as many in flight as the window allows
    // and as the site's pages lately had with them, or refused again although it went alone: not
    // refused for the calls in flight but for how fast they started. Calls sent with the batch
    // went all at once and say nothing of that. (A page refused once and then served says nothing
    // of it either: some sites turn away each page's first request.)
    const bool tooFast = !call.free && call.started >= site.limitedSince &&
                         (call.inFlightBefore < std::min(site.window, site.servedAtOnce) / 2 ||
                          (again && call.inFlightBefore == 0));
    const bool paceStarts = tooFast || retryAfterMs > 0;
    if (!tooFast && call.started >= site.lastCut) {
      // One cut per round of requests. What the site held when it refused is the calls still in
      // flight that started before this one (those of the batch included): keep that many, one
      // fewer than were in flight at the most, and stay below the number in flight when refused
      // until the site has been quiet. Under a start rate the window is not what the site
      // counts, so there it grows back freely.
      const auto pacedBefore =
          std::distance(site.pacedInFlight.begin(), site.pacedInFlight.lower_bound(call.started));
      const double inFlight = site.inFlight + 1;
      const double held = inFlight - 1 - static_cast<double>(site.pacedInFlight.size()) +
                          static_cast<double>(pacedBefore);
      const double before = std::min(site.window, inFlight);
      site.window = std::max(1.0, std::min(held, before - 1));
      site.threshold = site.window;
      if (site.rate == 0 && before >= 2) site.ceiling = before;
      site.lastCut = now;
    }
    if (paceStarts && site.rate == 0) {
      // No faster than the site served in the last second: refusals of a site that limits
      // requests a second come back at once, so a small window alone still starts too many.
      site.rate = std::max(kLeastFirstRate,
                           static_cast<double>(site.history.ServedSince(now - seconds(1))));
      if (site.rateCeiling > 0) site.rate = std::min(site.rate, site.rateCeiling);
      site.ceiling = 1e9;
      site.probingRate = site.rateCeiling == 0;
      site.nextStart = now;
      site.lastRateCut = now;
      site.lastGrowth = now;
    } else if (paceStarts && call.started >= site.lastRateCut &&
               now - site.lastRateCut >= kRateCutGap && now - site.lastRateWait <= kRateCutGap) {
      // Only a rate that holds calls back is cut: while fewer calls come than it allows, its
      // refusals are those of a few pages, and a cut would only slow the pages that are served.
      // Below kLeastFirstRate / 2 only for a page refused again: a site that turns away each
      // page's first request and serves the next would otherwise be cut to a request a second,
      // however fast it serves, while a real limit that low refuses pages again soon enough.
      const double served = static_cast<double>(site.history.ServedSince(now - seconds(1)));
      const double least = again ? kLeastRate : kLeastFirstRate / 2;
      site.rate = std::max(least, std::min(site.rate, served) * kRateCut);
      site.rateHolds = retryAfterMs > 0;
      site.probingRate = false;
      site.lastRateCut = now;
      site.lastGrowth = now;
    }
    const bool banned = retryAfterMs >= kBanRetryAfterMs ||
                        (site.streakPacedRefusals >= kBanRefusals && site.streakRepeated &&
                         now - site.refusingSince >= kBanEvidence);
    if (banned) EnterBan(site, now);
  } else if (call.probe || site.probeInFlight == false) {
    // Banned, and still refusing: probe less often.
    site.probeGap = std::min(kLongestProbeGap, site.probeGap * 2);
    site.nextProbe = std::max(site.nextProbe, site.pauseUntil);
  }
  site.spent = StreakSpent(site, now);
}

void OnPage(SitePace& site, PaceCall& call, PaceTime now) {
  const double took = Seconds(now - call.started);
  site.pageSeconds =
      site.pageSeconds == 0 ? took : site.pageSeconds + kMeanWeight * (took - site.pageSeconds);
  site.lastPage = now;
  site.served = true;
  site.refusing = false;
  site.spent = false;
  site.history.Served(call.started, now);
  if (site.mode == PaceMode::Banned) {
    // Only a call sent since the ban began shows it is over; the others count toward what
    // earned it.
    if (call.started < site.banSince) {
      if (EarnedBan(site, call.started)) ++site.earned;
      return;
    }
    LeaveBan(site, now);
  }
  if (site.mode != PaceMode::Paced) return;

  if (!call.free && call.started >= site.limitedSince)
    site.servedAtOnce += kMeanWeight * (call.inFlightBefore + 1 - site.servedAtOnce);
  // Until its first cut the rate is never below what the site serves: the pages of the wave that
  // was refused are still coming in when the rate begins.
  if (site.probingRate)
    site.rate =
        std::max(site.rate, static_cast<double>(site.history.ServedSince(now - seconds(1))));
  if (now - site.lastRefusal >= kQuietForMore) {
    site.threshold = 1e9;
    site.ceiling = 1e9;
  }
  if (site.rateCeiling > 0 && now - site.lastRefusal >= kCeilingQuiet &&
      now - site.lastCeilingRise >= kCeilingQuiet) {
    site.rateCeiling *= kCeilingRise;
    site.lastCeilingRise = now;
  }
  // Just below the number last refused, the window waits for the site to stay quiet before it
  // asks for more: every step above it would be one more refusal.
  const bool nearCeiling = site.window + 1 >= site.ceiling;
  const double growth = call.free ? kBatchPageGrowth : 1.0;
  if (!nearCeiling)
    site.window += growth * (site.window < site.threshold ? 1.0 : 1.0 / site.window);
  const double batch = site.settings.wholeBatch;
  if (site.window >= batch && (site.rate == 0 || site.rate >= batch) && site.rateCeiling == 0) {
    site.mode = PaceMode::Free;
    site.rate = 0;
  }
}

// Whether a page that is not a chapter is the site refusing: such pages for many pages in a row,
// or the same body for several.
bool PagesRefuse(SitePace& site, PaceCall& call, std::uint64_t bodyHash) {
  auto& row = site.notChaptersInARow;
  const bool seen = std::any_of(row.begin(), row.end(),
                                [&](const NotChapterSeen& s) { return s.address == call.address; });
  if (!seen) row.push_back({call.address, bodyHash});
  const auto sameBody = std::count_if(
      row.begin(), row.end(), [&](const NotChapterSeen& s) { return s.bodyHash == bodyHash; });
  if (row.size() >= kManyNotChapters || sameBody >= kSameBodyNotChapters)
    site.refusingWithPages = true;
  // Keep the row short: only its size and the bodies matter.
  if (row.size() > 4 * kManyNotChapters) row.erase(row.begin(), row.begin() + kManyNotChapters);
  return site.refusingWithPages;
}

// What an answer amounts to for the page and the site.
enum class Reading { Page, NotAPage, Refusal, Doubt };

// True while a call that started no later than `call` is still in flight.
bool EarlierInFlight(const SitePace& site, const PaceCall& call) {
  return !site.starts.empty() && *site.starts.begin() <= call.started;
}

Reading Read(SitePace& site, PaceCall& call, PaceAnswer answer, std::uint64_t bodyHash) {
  switch (answer) {
    case PaceAnswer::Refused:
      return Reading::Refusal;
    case PaceAnswer::Forbidden:
      // A site that has served pages and then forbids them is turning this visitor away. Before
      // any page, the calls sent before this one tell whether it serves at all.
      if (site.served) return Reading::Refusal;
      return EarlierInFlight(site, call) ? Reading::Doubt : Reading::Page;
    case PaceAnswer::NotChapter:
      if (site.chapters > 0)
        return PagesRefuse(site, call, bodyHash) ? Reading::Refusal : Reading::NotAPage;
      // Before the first chapter: a site that refuses with pages may answer the refusals of a
      // burst before its chapters, or a site may carry no marker at all. The calls sent before
      // this one tell.
      return EarlierInFlight(site, call) ? Reading::Doubt : Reading::Page;
    case PaceAnswer::Chapter:
      ++site.chapters;
      site.notChaptersInARow.clear();
      site.refusingWithPages = false;
      return Reading::Page;
    default:
      return Reading::Page;
  }
}

// The step after an answer that is no longer in doubt.
PaceDecision Conclude(SitePace& site, PaceCall& call, Reading reading, long retryAfterMs,
                      double jitter, PaceTime now) {
  if (reading != Reading::Refusal) {
    call.wasRefused = false;
    // A page that is no chapter tells nothing of the pace: it may be a refusal not yet known as
    // one.
    if (reading == Reading::NotAPage) return {PaceStep::NotAPage};
    OnPage(site, call, now);
    return {PaceStep::Done};
  }
  const bool again = call.refusedFor > PaceDuration::zero();
  call.wasRefused = true;
  OnRefusal(site, call, again, retryAfterMs, now);
  if (site.spent) return {PaceStep::GiveUp};
  // Waiting out a ban is the site's, not the page's: nothing is spent.
  if (site.mode == PaceMode::Banned) return {PaceStep::Again, now};
  const PaceDuration base = std::clamp(call.refusedFor, kFirstPause, kLongestPause);
  PaceDuration pause = FromSeconds(Seconds(base) * (0.5 + jitter));
  if (retryAfterMs > 0) {
    const double after = retryAfterMs / 1000.0;
    pause = std::max(pause, FromSeconds(after + jitter * std::max(0.25, after / 2)));
  }
  call.refusedFor += pause;
  if (call.refusedFor >= site.settings.refusalBudget) return {PaceStep::GiveUp};
  return {PaceStep::Again, now + pause};
}

}  // namespace

int PaceHistory::ServedBetween(PaceTime from, PaceTime to) const {
  return static_cast<int>(std::count_if(pages.begin(), pages.end(), [&](const ServedPage& p) {
    return p.started >= from && p.started <= to;
  }));
}

int PaceHistory::ServedSince(PaceTime from) const {
  int count = 0;
  for (auto page = pages.rbegin(); page != pages.rend() && page->ended >= from; ++page)
    ++count;
  return count;
}

void PaceHistory::Served(PaceTime started, PaceTime now) {
  pages.push_back({started, now});
  while (!pages.empty() && now - pages.front().ended > kHistoryKept)
    pages.pop_front();
}

PaceDecision PaceWantStart(SitePace& site, PaceCall& call, PaceTime now) {
  if (site.spent) site.spent = StreakSpent(site, now);
  if (site.spent) {
    // A site that has refused everything for the whole budget: a call already refused gives up,
    // any other asks once, without waiting, so that the run ends and a later run finds out at
    // once whether the site serves again.
    if (call.wasRefused) return {PaceStep::GiveUp};
    Start(site, call, now, false);
    return {PaceStep::Go};
  }
  if (site.mode == PaceMode::Free && site.queue.empty()) {
    Start(site, call, now, true);
    return {PaceStep::Go};
  }
  call.queued = true;
  // A page asked again after a refusal goes before those not yet asked: it has waited its turn
  // once already, and a site that refuses first requests serves it.
  if (call.wasRefused) {
    site.queue.push_front(&call);
  } else {
    site.queue.push_back(&call);
  }
  return {PaceStep::Wait};
}

std::vector<std::pair<PaceCall*, PaceDecision>> PaceRelease(SitePace& site, PaceTime now) {
  std::vector<std::pair<PaceCall*, PaceDecision>> out;
  // Doubtful answers first: what they turned out to be may change the pace for the queue.
  for (size_t i = 0; i < site.doubtful.size();) {
    PaceCall& call = *site.doubtful[i];
    const bool known = (call.doubtedAnswer == PaceAnswer::NotChapter && site.chapters > 0) ||
                       (call.doubtedAnswer == PaceAnswer::Forbidden && site.served) ||
                       !EarlierInFlight(site, call);
    if (!known) {
      ++i;
      continue;
    }
    site.doubtful.erase(site.doubtful.begin() + static_cast<std::ptrdiff_t>(i));
    call.doubted = false;
    const Reading reading = Read(site, call, call.doubtedAnswer, call.doubtedBody);
    // No Retry-After and no spread of its own to hand: the pause is the plain one.
    out.emplace_back(
        &call,
        Conclude(site, call, reading == Reading::Doubt ? Reading::Page : reading, -1, 0.5, now));
  }
  auto release = [&](PaceStep step) {
    PaceCall* call = site.queue.front();
    site.queue.pop_front();
    call->queued = false;
    if (step == PaceStep::Go) Start(site, *call, now, site.mode == PaceMode::Free);
    out.emplace_back(call, PaceDecision{step});
  };
  if (site.refusing) site.spent = StreakSpent(site, now) || site.spent;
  if (site.spent) {
    while (!site.queue.empty())
      release(site.queue.front()->wasRefused ? PaceStep::GiveUp : PaceStep::Go);
    return out;
  }
  switch (site.mode) {
    case PaceMode::Free:
      while (!site.queue.empty())
        release(PaceStep::Go);
      break;
    case PaceMode::Banned:
      if (!site.queue.empty() && !site.probeInFlight && now >= site.nextProbe) {
        PaceCall* probe = site.queue.front();
        release(PaceStep::Go);
        probe->probe = true;
        site.probeInFlight = true;
        site.nextProbe = now + site.probeGap;
      }
      break;
    case PaceMode::Paced:
      while (!site.queue.empty() && now >= site.pauseUntil) {
        PaceTime unused;
        if (CountedInFlight(site, now, &unused) >= WindowRoom(site)) break;
        if (site.rate > 0 && now < site.nextStart) {
          site.lastRateWait = now;
          break;
        }
        const bool others = site.queue.size() > 1;
        release(PaceStep::Go);
        if (site.rate > 0) {
          GrowRate(site, now, others || now - site.lastRateWait <= kRateCutGap);
          site.nextStart = std::max(site.nextStart, now) + FromSeconds(1.0 / site.rate);
        }
      }
      break;
  }
  return out;
}

PaceTime PaceNextWake(const SitePace& site, PaceTime now) {
  if (site.queue.empty()) return PaceTime::max();
  if (site.spent || site.mode == PaceMode::Free) return now;
  // A site that refuses everything is spent at the end of the budget: its calls end then.
  PaceTime wake =
      site.refusing ? site.refusingSince + site.settings.refusalBudget : PaceTime::max();
  if (site.mode == PaceMode::Banned)
    return site.probeInFlight ? wake : std::min(wake, std::max(now, site.nextProbe));
  if (now < site.pauseUntil) return std::min(wake, site.pauseUntil);
  PaceTime nextStraggler;
  if (CountedInFlight(site, now, &nextStraggler) >= WindowRoom(site))
    return std::min(wake, nextStraggler);
  if (site.rate > 0) return std::min(wake, std::max(now, site.nextStart));
  return now;
}

PaceDecision PaceAnswered(SitePace& site, PaceCall& call, PaceAnswer answer, long retryAfterMs,
                          std::uint64_t bodyHash, double jitter, PaceTime now) {
  Finish(site, call);
  if (answer == PaceAnswer::Abandoned) {
    ++call.stalls;
    return {PaceStep::Again, now};
  }
  if (answer == PaceAnswer::Failed) {
    call.wasRefused = false;
    return {PaceStep::Done};
  }
  const Reading reading = Read(site, call, answer, bodyHash);
  if (reading == Reading::Doubt) {
    call.doubted = true;
    call.doubtedAnswer = answer;
    call.doubtedBody = bodyHash;
    site.doubtful.push_back(&call);
    return {PaceStep::Wait};
  }
  return Conclude(site, call, reading, retryAfterMs, jitter, now);
}

bool PaceShouldAbandon(const SitePace& site, const PaceCall& call, PaceTime now) {
  if (!call.inFlight || call.stalls >= kMostStalls || site.pageSeconds == 0) return false;
  // Only while other pages come back: a site whose every page is slow has no stall.
  if (site.lastPage <= call.started) return false;
  const PaceDuration age = now - call.started;
  return age >= kLeastStallAge && age >= FromSeconds(kStallFactor * site.pageSeconds);
}

bool PaceSlowed(const SitePace& site) {
  return site.mode != PaceMode::Free;
}

void PaceReset(SitePace& site) {
  const PaceSettings settings = site.settings;
  site = SitePace();
  site.settings = settings;
}
