// The pace of one site, as a plain state machine: events go in together with the time, decisions
// come out. It holds no thread, lock or clock: the caller serialises every call on one `SitePace`
// and passes the current time, which never goes backwards. The blocking fetches
// (web/site_pacer.h) and the simulator of the tests drive the same functions, so what the tests
// show in virtual time is what a run does in real time.
//
// Promises:
// - A site that never pushes back is free: every call goes at once (`PaceWantStart` answers Go),
//   one request a page, and no call ever waits.
// - A site that pushes back (refusals: 429, 502, 503, 504, a connection dropped by a site that
//   answered before, 403 or pages that are not chapters once it has served chapters) gets a
//   window of calls in flight and, when its refusals are about how fast calls start rather than
//   how many are in flight, a start rate. Both grow back as pages come, until the whole batch
//   may go at once again and the site is free.
// - A refused call asks again after a pause of its own (spread at random by the caller's
//   `jitter`), and after `Retry-After` when the site names one; the whole site pauses then too.
//   Waiting for a turn, a pause of the whole site or a ban is not counted against the call's
//   refusal budget: only its own pauses are. A call refused for the budget gives up, and so does
//   every call of a site that has refused everything (no page at all) for the budget.
// - A site that refuses every call for a while, however slowly they come, is banning: no call
//   goes but a rare probe, one at a time, until a probe is served; then calls start at a rate
//   well below what earned the ban, climbing slowly; each further ban lowers that ceiling.
// - A page that is not a chapter, on a site that has served chapters, is a spent try
//   (`NotAPage`) unless the site is seen to refuse with pages: such pages for many chapters in a
//   row, the same body for several chapters in a row, or 403. Then it is a refusal. Such a page
//   (or a 403) that comes before the site's first chapter (or first page) waits (`Wait` from
//   `PaceAnswered`) until the calls that started before it have ended: then it is judged as
//   above if a chapter came meanwhile, and stands otherwise. A site whose pages never carry the
//   marker gets no extra request.
// - A call in flight far longer than the site's pages take, while other pages come back, is a
//   stall (`PaceShouldAbandon`), at most twice for one page; a site whose every page is slow has
//   none.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <set>
#include <utility>
#include <vector>

using PaceClock = std::chrono::steady_clock;
using PaceTime = PaceClock::time_point;
using PaceDuration = PaceClock::duration;

struct PaceSettings {
  // Calls a batch sends at once: the site is free again once this many may be in flight and
  // start within a second.
  int wholeBatch = 500;
  // How long one page may be refused in all (its own pauses), and how long a site may refuse
  // everything, before the calls give up.
  PaceDuration refusalBudget = std::chrono::minutes(2);
};

// What one attempt brought back, as the caller judged it.
enum class PaceAnswer {
  Page,        // an answer to use, not judged further (error pages included)
  Chapter,     // a page the caller judged to be a chapter
  NotChapter,  // a page the caller judged not to be a chapter
  Forbidden,   // 403
  Refused,     // 429, 502, 503, 504, or dropped without an answer by a site that answered before
  Failed,      // nothing came, or it broke off
  Abandoned,   // cut by the caller as a stall, as `PaceShouldAbandon` told it
};

// What the caller does next with a call.
enum class PaceStep {
  Go,        // send the request now: the call is counted in flight
  Wait,      // wait for `PaceRelease` to release it with its next step
  Done,      // the answer stands: use it (a page, or a failure)
  NotAPage,  // a page, but not a chapter: one of the page's own tries is spent
  Again,     // call `PaceWantStart` again once `at` has come; nothing is spent
  GiveUp,    // refused for the whole budget: no page
};

struct PaceDecision {
  PaceStep step = PaceStep::Done;
  PaceTime at{};  // for Again: not before this
};

// One page's fetch across its attempts. The caller sets `address` and `owner` and keeps the
// struct alive while the call waits or is in flight; the rest is the controller's.
struct PaceCall {
  std::uint64_t address = 0;  // the same for every attempt at one page (a hash of its address)
  void* owner = nullptr;      // the caller's own, handed back by `PaceRelease`
  // The controller's:
  bool inFlight = false;
  bool queued = false;
  bool free = false;          // sent while the site was free (with the whole batch)
  bool wasRefused = false;    // its last answer was a refusal
  PaceTime started{};         // when the current attempt went out
  int inFlightBefore = 0;     // calls in flight, counted against the window, when it went
  PaceDuration refusedFor{};  // its own pauses after refusals so far
  int stalls = 0;             // attempts abandoned as stalls
  bool probe = false;         // it went as the probe of a banned site
  bool doubted = false;       // its answer waits for the calls that started before it
  PaceAnswer doubtedAnswer = PaceAnswer::Page;
  std::uint64_t doubtedBody = 0;
};

enum class PaceMode {
  Free,    // never pushed back (or back to full pace): nothing waits
  Paced,   // a window, and maybe a start rate
  Banned,  // refusing everything: only probes go
};

// The pages of the last few seconds: when their calls started and when they came back.
struct PaceHistory {
  struct ServedPage {
    PaceTime started;
    PaceTime ended;
  };
  std::deque<ServedPage> pages;  // in the order they came back
  // Pages whose calls started between `from` and `to`, both included.
  int ServedBetween(PaceTime from, PaceTime to) const;
  // Pages that came back since `from`.
  int ServedSince(PaceTime from) const;
  void Served(PaceTime started, PaceTime now);
};

// A page that was not a chapter: which page, and what it said.
struct NotChapterSeen {
  std::uint64_t address;
  std::uint64_t bodyHash;
};

struct SitePace {
  PaceSettings settings;
  PaceMode mode = PaceMode::Free;

  // Calls.
  int inFlight = 0;                       // all calls in flight
  std::multiset<PaceTime> starts;         // when each call in flight started
  std::multiset<PaceTime> pacedInFlight;  // starts of those that took a turn
  std::deque<PaceCall*> queue;            // calls waiting for a turn, first come first served
  std::vector<PaceCall*> doubtful;        // answers waiting for earlier calls to end

  // The window: calls in flight that count (stragglers do not).
  double window = 1;
  double threshold = 0;     // below it the window grows by one a page, above it by 1/window
  double ceiling = 1e9;     // the calls in flight last refused: the window stays below it
  double servedAtOnce = 0;  // calls in flight as the site's pages started, a running mean
  PaceTime limitedSince{};  // when it was first paced
  PaceTime lastCut{};

  // The start rate (0: none): starts a second, one at each `nextStart`.
  double rate = 0;
  double rateCeiling = 0;    // after a ban: the rate stays below this (0: no ceiling)
  bool probingRate = false;  // no cut since the rate began: it doubles a second
  bool rateHolds = false;    // the last cut came with Retry-After: it holds while refused
  PaceTime nextStart{};
  PaceTime lastRateCut{};
  PaceTime lastGrowth{};
  PaceTime lastRateWait{};  // when a call last waited for its start time
  PaceTime lastCeilingRise{};

  // Pauses and refusals.
  PaceTime pauseUntil{};        // Retry-After: nobody goes before this
  bool refusing = false;        // nothing served since `refusingSince`
  PaceTime refusingSince{};     // the first refusal of the current streak
  PaceTime streakFirstStart{};  // when the call of that first refusal went out
  int streakPacedRefusals = 0;  // refused calls that started after the streak began
  bool streakRepeated = false;  // one of them had been refused before
  PaceTime lastRefusal{};
  bool spent = false;  // refused everything for the whole budget

  // Bans.
  int bans = 0;
  PaceTime banSince{};
  int earned = 0;  // pages of calls that started in the second before the streak's first refusal
  PaceTime nextProbe{};
  PaceDuration probeGap{};
  bool probeInFlight = false;

  // Pages.
  double pageSeconds = 0;  // how long pages take, a running mean; 0: unknown
  PaceTime lastPage{};
  bool served = false;  // it has served some page
  PaceHistory history;
  long chapters = 0;               // pages judged to be chapters
  bool refusingWithPages = false;  // pages that are not chapters are refusals for now
  std::vector<NotChapterSeen> notChaptersInARow;  // since the last chapter
};

// A call wants to start (its first attempt, or again after `Again`). Go: it is in flight now.
// Wait: it is queued; `PaceRelease` hands it back with Go or GiveUp. GiveUp: the site has refused
// everything for the budget and this call was refused already.
PaceDecision PaceWantStart(SitePace& site, PaceCall& call, PaceTime now);

// The answer of a call that went. `retryAfterMs` is the refusal's Retry-After (-1: none),
// `bodyHash` a hash of a page's body (for NotChapter), `jitter` a number in [0, 1) that spreads
// the call's own pause. Wait: the answer is doubtful (see above); `PaceRelease` hands the call
// back with Done, NotAPage, Again or GiveUp.
PaceDecision PaceAnswered(SitePace& site, PaceCall& call, PaceAnswer answer, long retryAfterMs,
                          std::uint64_t bodyHash, double jitter, PaceTime now);

// The waiting calls whose next step is known now: queued calls that may go, first come first
// served, with Go (it is in flight now) or GiveUp (the site is spent and it was refused
// already); doubtful answers with what they turned out to be. Call it after every event and at
// `PaceNextWake`.
std::vector<std::pair<PaceCall*, PaceDecision>> PaceRelease(SitePace& site, PaceTime now);

// When `PaceRelease` may release a call without any other event (max: not before an event).
PaceTime PaceNextWake(const SitePace& site, PaceTime now);

// True when the call in flight should be cut as a stall and asked again.
bool PaceShouldAbandon(const SitePace& site, const PaceCall& call, PaceTime now);

// True while the site is paced below a whole batch (or banned).
bool PaceSlowed(const SitePace& site);

// Forgets everything of the site but its settings, as a fresh process would know it.
void PaceReset(SitePace& site);
