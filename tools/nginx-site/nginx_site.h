// A real nginx on a loopback address serving the demo book, for the tests and benchmarks of a site
// that limits its visitors. The site writes its own configuration into a temporary directory of its
// own (prefix, pid file, lock file, error and access logs, temp paths) and never reads or touches
// the machine's nginx setup. nginx runs in the foreground as one process (no master, no workers),
// a child of this one that dies with it, so nothing is left running when a test fails or crashes.
//
// The pages are the demo site's: the table of contents and every chapter are written as static
// files, or, with a page latency, the chapters come from an in-process demo site behind nginx's
// proxy. Every request goes into the access log with its time and status, which is how callers
// count the requests and refusals of each chapter.
//
// Threads: StartNginxSite, StopNginxSite and the handle's deleter from one thread at a time for a
// site; the readers (NginxSitePort ... NginxRequests) from any thread. nginx is killed when the
// thread that started it ends, so start it from one that outlives the site (the main thread).
// Nothing throws.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "demo_site.h"

struct NginxSiteOptions {
  std::string address = "127.0.0.1";
  int port = 0;  // 0 picks a free port
  // The book: chapters, chapterBytes and bookTitle are used; its address, port, latency and
  // failure settings are not.
  DemoSiteOptions book;
  // Above 0, chapter pages are proxied to an in-process demo site that answers after this long.
  int pageLatencyMs = 0;
  // limit_req: requests a second from one client address, with this many over the rate served at
  // once (nodelay); 0: no limit.
  int requestRate = 0;
  int requestBurst = 0;
  // limit_conn: requests in progress at once from one client address; 0: no limit.
  int connectionLimit = 0;
  // The status of a request over either limit; 444 closes the connection without an answer.
  int refusalStatus = 503;
  // Above 0, every refusal carries "Retry-After: <seconds>".
  int retryAfterSeconds = 0;
  // Every chapter page answered 503; the table of contents is still served.
  bool refuseChapters = false;
};

// One line of the access log.
struct NginxRequest {
  double at = 0;  // seconds since the epoch, with milliseconds, when nginx logged it
  int status = 0;
  std::string path;
};

struct NginxSite;
struct NginxSiteDeleter {
  void operator()(NginxSite* site) const;  // stops the site, then removes its directory
};
using NginxSiteHandle = std::unique_ptr<NginxSite, NginxSiteDeleter>;

// Writes the configuration and the pages, starts nginx and waits until it accepts connections.
// Null, with the reason in *error, when nginx is missing, fails to start, or does not accept
// connections within 20 s.
NginxSiteHandle StartNginxSite(const NginxSiteOptions& options, std::string* error);
// Ends nginx gracefully (requests in progress are finished and logged), killing it if it has not
// ended within 10 s, then stops the proxied demo site. Calling it again does nothing. After it, the
// access log holds every request the site received.
void StopNginxSite(NginxSite& site);

int NginxSitePort(const NginxSite& site);
// "http://<address>[:<port>]/list/1537326.html"; the port is left out when it is 80.
std::string NginxTocUrl(const NginxSite& site);
// nginx's process id; 0 once it has been stopped.
int NginxProcessId(const NginxSite& site);
// The site's own directory (configuration, logs, pages).
std::string NginxSiteDirectory(const NginxSite& site);
// The access log as it stands, in the order nginx wrote it.
std::vector<NginxRequest> NginxRequests(const NginxSite& site);

// Whether a status is a site's refusal to serve now rather than an answer about the page.
bool IsRefusalStatus(int status);

// Requests per chapter, index 1..chapters (index 0 unused); requests for other paths are left out.
struct ChapterTally {
  int served = 0;   // answered 200
  int refused = 0;  // answered with a refusal status (or closed without an answer)
  int other = 0;
  std::vector<double> at;     // when each request was logged
  std::vector<int> statuses;  // and its status
};
std::vector<ChapterTally> TallyChapters(const std::vector<NginxRequest>& requests, int chapters);
