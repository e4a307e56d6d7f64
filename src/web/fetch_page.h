// One complete, synchronous HTTP or HTTPS request, returning the response body.
//
// Promises:
// - Every call is self-contained: its own connection, nothing reused from earlier calls. Calls
//   share two process-wide in-memory stores: the cookie store, used whenever the caller omits
//   `cookies` and left untouched when it supplies them, and the name cache (a host is resolved
//   once a minute, whoever asks). `FetchPage` itself waits for nothing else; the pacing of the
//   requests to one site and the descriptor room (web/site_pacer.h) are the paced callers' state.
// - The request carries exactly the composed header block (returned in `requestHeaders`), the
//   default user agent unless the caller's headers name one, and no header of the client's own
//   apart from Host and the body length. HTTPS certificates are checked against the system's
//   trust store. Redirects are followed (http to http or https, https to https) unless
//   `noRedirect`; a redirect from https to http is not followed and its response is the result.
// - Failures are quiet: no connection within 60 s, nothing received for 60 s, a body above
//   64 MiB, or any other failed transfer gives the empty body. The status code does not change
//   the body; `outcome` (when supplied) tells the caller what came back.
// - Any number of threads may call it at once; each call blocks its thread until it is done.
// - `ReserveFetchDescriptors` acts on the whole process: call it once, on the main thread, at
//   start-up, before any fetch; it never throws.
// - `FetchPageCuttable` is `FetchPage`(url) that its caller may cut short: `cut` is asked on the
//   calling thread about once a second while the transfer runs, and a true answer ends it.
#pragma once

#include <functional>

#include "text/text_ops.h"

// What became of one call, for callers that tell a page from a refusal.
struct FetchOutcome {
  long status = 0;         // the final response's status code; 0 when no answer came
  bool answered = false;   // a response line arrived, on any hop
  bool completed = false;  // the transfer ended normally (the body is the whole body)
  // The connection was refused, reset or closed before any answer came; a server that stays
  // silent until a time-out, or fails its TLS check, is not counted here.
  bool noAnswer = false;
  Text retryAfter;   // the value of the final response's Retry-After line, trimmed; empty if none
  bool cut = false;  // the caller cut the transfer short (FetchPageCuttable); the body is empty
};

// `method`: 0 GET, 1 POST, 2 HEAD; anything else is GET. `postText` is the body when `postBytes`
// is empty. In/out and out arguments are pointers; nullptr means omitted. A supplied `cookies`,
// even an empty one, bypasses the shared cookie store, goes out as the Cookie line and gets the
// response's cookies merged in (so do `cookiesOut`). `cookiesOut` receives the response's cookies
// as "name=value" entries joined by "; ". `requestHeaders` holds extra lines separated by CR LF on
// entry and the whole block that was sent on return. `responseHeaders` receives the final
// response's status and header lines, each ended by CR LF (5000 spaces when the block is 5000
// bytes or more, or missing). `proxy` is "host:port"; empty means a direct connection. `outcome`
// receives what became of the call; supplying it changes nothing on the wire.
Bytes FetchPage(const Text& url, int method = 0, const Text& postText = {}, Text* cookies = nullptr,
                Text* cookiesOut = nullptr, Text* requestHeaders = nullptr,
                Text* responseHeaders = nullptr, bool noRedirect = false,
                Bytes* postBytes = nullptr, const Text& proxy = {},
                FetchOutcome* outcome = nullptr);

// A GET of `url` with the default headers, as FetchPage(url) sends it, that ends early once `cut`
// says so (asked about once a second; see the promises above).
Bytes FetchPageCuttable(const Text& url, FetchOutcome* outcome, const std::function<bool()>& cut);

// Makes room for `fetches` calls of FetchPage at once. Each call holds three descriptors while it
// runs (its socket and curl's wake-up pair), so a batch of 500 needs about 1500, where a desktop
// session's default soft limit is 1024 and calls past it fail. Raises the soft limit on open
// descriptors to what the calls need with room for the rest of the program (never above the hard
// limit, never lowering it), then grows the process's descriptor table to that size at once:
// growing it later, while threads run, holds every thread that opens a descriptor for a whole
// RCU grace period, tens of milliseconds on a virtual machine. Returns the soft limit now in
// force (the largest long when unlimited), or -1 when the platform has none to raise.
long ReserveFetchDescriptors(int fetches);

// How many calls of FetchPage at once fit under the soft limit `ReserveFetchDescriptors`
// returned, with room for the rest of the program; -1: no limit.
long FetchesWithin(long softLimit);
