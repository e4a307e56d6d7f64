// Paced page fetches: each site's requests follow its pace (web/pace_controller.h), so that a site
// that pushes back gets fewer requests in flight, fewer started a second, or none but a rare probe
// while it bans, and a refusal is never taken for a page.
//
// Promises:
// - Any number of threads may call `FetchPaced` at once; each call blocks its thread until it has
//   a page, a failure, or has given up. `ClassifyFetch` and `RetryAfterMs` are pure and may be
//   called from any thread. `AnySiteSlowed` and `AnySiteBanned` may be called from any thread;
//   they never wait.
// - Each site (scheme, host and port) keeps its own pace for the life of the process. As long as
//   a site never pushes back, a call waits for nothing but the descriptor room (below): it goes
//   out at once, with the request bytes of `FetchPage`(url, 0), one request a page.
// - A refused call asks again after its pause, without spending any try of its caller's; it gives
//   up once it has paused for the refusal budget in all (`FetchLimits::refusalBudgetMs`, 2
//   minutes), or once its site has refused everything for that long. Waiting for a turn or out a
//   ban is not counted.
// - A call that the site holds far longer than its pages take, while other pages come back, is
//   cut and asked again, twice at the most.
// - No more paced calls run at once than the descriptor room set by `SetPacedFetchRoom` (or
//   `ReservePacedFetches`) allows; the others wait for a place, and no socket is refused for lack
//   of a descriptor. Call those two while no paced fetch runs.
#pragma once

#include <ctime>
#include <functional>
#include <string_view>

#include "text/text_ops.h"
#include "web/fetch_page.h"
#include "web/pace_controller.h"

// What one call of FetchPage amounts to.
enum class FetchVerdict {
  Page,     // an answer to render, error pages included
  Failed,   // a real failure: nothing came, or it broke off
  Refused,  // the site turned the request away: ask again later
};

// 429, 502, 503 and 504 are refusals, and so is a connection refused, reset or closed without an
// answer once the site has answered at all (`siteAnswered`): before that, the site may just be
// down, and that is a failure like any other.
FetchVerdict ClassifyFetch(const FetchOutcome& outcome, bool siteAnswered);

// The pause a Retry-After value asks for, in milliseconds, at most 60000; `now` is the time of
// the answer (for an HTTP date). -1 when `value` is empty or neither delta-seconds nor a date.
long RetryAfterMs(std::string_view value, std::time_t now);

// What a paced call ended with.
enum class PacedResult {
  Page,      // the body is the site's answer
  NotAPage,  // the body is a page the judge found not to be a chapter, on a site that serves
             // chapters: a failed attempt of the caller's
  Failed,    // a real failure; the body is empty or cut short
  GaveUp,    // refused for the whole budget; the body is empty
};

// One page's fetch across its attempts: the caller keeps it from the first to the last.
struct RefusalClock {
  int refusals = 0;  // refused answers so far
  PaceCall call;
};

// Tells a chapter from a page that is not one (PaceAnswer::Chapter or NotChapter), or does not
// judge (PaceAnswer::Page). Called on the fetching thread, outside every lock.
using PageJudge = std::function<PaceAnswer(const Bytes& body)>;

// One attempt at `url` with GET: waits for the site's turn, fetches, and asks again after each
// refusal until a page or a real failure comes, or the refusal budget is spent. A page the judge
// finds no chapter, before its site's first chapter, is kept until the calls sent before it have
// ended, to tell a site without chapters from one that refuses with pages.
Bytes FetchPaced(const Text& url, RefusalClock& clock, PacedResult* result,
                 const PageJudge& judge = {});

// True while some site is being paced below a whole batch (or bans).
bool AnySiteSlowed();

// True while some site bans: nothing goes to it but a probe now and then.
bool AnySiteBanned();

// At most `room` paced calls at once (-1: no limit); a site is back at full pace once
// `wholeBatch` of its calls may run at once.
void SetPacedFetchRoom(long room, int wholeBatch);

// Makes room for `fetches` calls at once (ReserveFetchDescriptors) and sets the paced calls' room
// and whole batch from it; returns what ReserveFetchDescriptors returned. Main thread, once, at
// start-up.
long ReservePacedFetches(int fetches);
