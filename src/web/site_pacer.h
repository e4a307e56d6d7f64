// Paced page fetches: a site that pushes back (429, 502, 503, 504, or connections refused, reset or
// closed without an answer) gets fewer requests in flight and fewer started a second until its
// answers come back, and a refusal is never taken for a page.
//
// Promises:
// - Any number of threads may call `FetchPaced` at once; each call blocks its thread until it has
//   a page, a failure, or has given up. `ClassifyFetch` and `RetryAfterMs` are pure and may be
//   called from any thread. `AnySiteSlowed` may be called from any thread; it never waits.
// - Each site (scheme, host and port) keeps its own pace for the life of the process. As long as
//   a site never pushes back, a call waits for nothing but the descriptor room (below): it goes
//   out at once, with the request bytes of `FetchPage`(url, 0).
// - Against a site that pushes back, requests in flight shrink to what it answers (to 1 at the
//   least) and grow back, as its answers come, until the whole batch runs at once again. A
//   refusal keeps in flight what the site held when it refused (the calls still in flight that
//   started before the refused one), and the window then stays below the number in flight when
//   refused until the site has refused nothing for 10 s. Pages of calls sent with the whole
//   batch grow the window by half as much as those of calls that took a turn. A call in flight
//   for more than 2 s and more than four times what the site's pages lately took (a server
//   that stalls or drips) no longer counts against the window.
// - Once a call is refused although it started with fewer than half of the requests in flight
//   that the window allows and that the site's pages lately started with, or is told when to
//   come back (`Retry-After`), the site's requests also start evenly spaced, no more a second
//   than it served in the last second (20 at the least, and until the first cut never less than
//   it serves). That rate doubles each second until the next such refusal, which cuts it to 0.85
//   of what the site served in the last second, and so does each later one while calls wait for
//   the rate, at most once a second (to 1 a second at the least). Between cuts the rate grows by
//   a tenth a second (one at least) while calls wait for it; after a cut that came with
//   `Retry-After` it holds instead until the site has refused nothing for 10 s. The limits end
//   once the whole batch may run at once and start within a second.
// - A `Retry-After` (seconds or an HTTP date, at most 60 s) pauses the whole site, and the rate
//   does not grow in the pause. Each refused call waits a pause of its own, spread at random,
//   before it asks again. Waiting is not an attempt.
// - A call refused for the refusal budget in all (`FetchLimits::refusalBudgetMs`, 2 minutes)
//   gives up, and so does one refused by a site that has refused everything for that long.
// - No more paced calls run at once than the descriptor room set by `ReserveFetchDescriptors`
//   allows; the others wait for a turn, and no socket is refused for lack of a descriptor.
#pragma once

#include <chrono>
#include <ctime>
#include <string_view>

#include "text/text_ops.h"
#include "web/fetch_page.h"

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
  Page,    // the body is the site's answer
  Failed,  // a real failure; the body is empty or cut short
  GaveUp,  // refused for the whole budget; the body is empty
};

// One chapter's (or page's) refusals so far, carried across its attempts.
struct RefusalClock {
  int refusals = 0;
  std::chrono::steady_clock::time_point first{};
};

// One attempt at `url` with GET: waits for the site's turn, fetches, and asks again after each
// refusal until a page or a real failure comes, or the refusal budget is spent.
Bytes FetchPaced(const Text& url, RefusalClock& clock, PacedResult* result);

// True while some site is being paced below a whole batch.
bool AnySiteSlowed();

// Called by `ReserveFetchDescriptors`: at most `room` paced calls at once (-1: no limit), and a
// site is back at full pace once `wholeBatch` of its calls may run at once.
void SetPacedFetchRoom(long room, int wholeBatch);
