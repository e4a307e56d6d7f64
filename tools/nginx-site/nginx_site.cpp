#include "nginx_site.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr auto kReadyLimit = std::chrono::seconds(20);
constexpr auto kQuitLimit = std::chrono::seconds(10);
// How often a wait looks at its condition again.
constexpr auto kPollStep = std::chrono::milliseconds(5);

std::string FindNginx() {
  if (const char* path = std::getenv("PATH")) {
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
      const std::string candidate = dir + "/nginx";
      if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/local/sbin/nginx"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  return std::string();
}

bool WriteFile(const fs::path& path, const std::string& content) {
  std::error_code ignored;
  fs::create_directories(path.parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return out.good();
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

bool ToAddress(const std::string& address, int port, sockaddr_in* out) {
  std::memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  out->sin_port = htons(static_cast<uint16_t>(port));
  return inet_pton(AF_INET, address.c_str(), &out->sin_addr) == 1;
}

// A port nothing listens on at the address now. The address is the caller's own, so nobody else
// should take the port before nginx does.
int FreePort(const std::string& address) {
  sockaddr_in where{};
  if (!ToAddress(address, 0, &where)) return 0;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  int port = 0;
  socklen_t length = sizeof where;
  if (bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) == 0) {
    port = ntohs(where.sin_port);
  }
  close(fd);
  return port;
}

bool Accepts(const std::string& address, int port) {
  sockaddr_in where{};
  if (!ToAddress(address, port, &where)) return false;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
  close(fd);
  return connected;
}

}  // namespace

struct NginxSite {
  NginxSiteOptions options;
  fs::path directory;
  int port = 0;
  pid_t pid = 0;
  DemoSiteHandle upstream;
  bool stopped = false;
};

namespace {

std::string Configuration(const NginxSite& site, int upstreamPort) {
  const NginxSiteOptions& o = site.options;
  const std::string d = site.directory.string();
  std::string c;
  c += "# Written for one test run; nothing here is read from or written to the system's setup.\n";
  c += "daemon off;\nmaster_process off;\nworker_processes 1;\n";
  c += "pid " + d + "/nginx.pid;\nlock_file " + d + "/nginx.lock;\n";
  c += "error_log " + d + "/error.log warn;\n";
  c += "events { worker_connections 16384; }\n";
  c += "http {\n";
  c += "  log_format counts '$msec $status $uri';\n";
  c += "  access_log " + d + "/access.log counts;\n";
  for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    c += "  " + std::string(temp) + "_temp_path " + d + "/temp/" + temp + ";\n";
  }
  c += "  types { text/html html; }\n  default_type text/html;\n  charset utf-8;\n";
  c += "  keepalive_timeout 5s;\n  server_tokens off;\n";
  if (o.requestRate > 0) {
    c +=
        "  limit_req_zone $binary_remote_addr zone=pages:1m rate=" + std::to_string(o.requestRate) +
        "r/s;\n";
  }
  if (o.connectionLimit > 0) c += "  limit_conn_zone $binary_remote_addr zone=visitors:1m;\n";
  if (o.retryAfterSeconds > 0) {
    // Only refusals carry it; an empty value adds no header.
    c += "  map $status $retry_after { " + std::to_string(o.refusalStatus) + " " +
         std::to_string(o.retryAfterSeconds) + "; default \"\"; }\n";
  }
  c += "  server {\n";
  c += "    listen " + o.address + ":" + std::to_string(site.port) + " backlog=4096;\n";
  c += "    root " + d + "/html;\n";
  if (o.requestRate > 0) {
    // nginx takes no burst of 0: leaving it out is the same.
    c += "    limit_req zone=pages";
    if (o.requestBurst > 0) c += " burst=" + std::to_string(o.requestBurst) + " nodelay";
    c += ";\n";
    c += "    limit_req_status " + std::to_string(o.refusalStatus) + ";\n";
  }
  if (o.connectionLimit > 0) {
    c += "    limit_conn visitors " + std::to_string(o.connectionLimit) + ";\n";
    c += "    limit_conn_status " + std::to_string(o.refusalStatus) + ";\n";
  }
  if (o.retryAfterSeconds > 0) c += "    add_header Retry-After $retry_after always;\n";
  c += "    location /chapter/ {\n";
  if (o.refuseChapters) {
    c += "      return 503;\n";
  } else if (upstreamPort > 0) {
    c += "      proxy_pass http://" + o.address + ":" + std::to_string(upstreamPort) + ";\n";
    c += "      proxy_read_timeout 60s;\n";
  }
  c += "    }\n  }\n}\n";
  return c;
}

// Forks and runs nginx in the foreground; the child dies with this process.
pid_t SpawnNginx(const std::string& program, const NginxSite& site) {
  const std::string d = site.directory.string();
  const std::string prefix = d + "/";
  const std::string conf = d + "/nginx.conf";
  const std::string errorLog = d + "/error.log";
  const std::string output = d + "/output.log";
  std::vector<std::string> args = {program, "-p", prefix, "-c", conf, "-e", errorLog};
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return -1;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls until exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
      // Hundreds of client connections and as many to the proxied site.
      files.rlim_cur = files.rlim_max;
      setrlimit(RLIMIT_NOFILE, &files);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    dup2(out, 1);
    dup2(out, 2);
    close_range(3, ~0U, 0);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out);
  return pid;
}

// Reaps the child if it has ended; true when it has.
bool Ended(pid_t pid) {
  int status = 0;
  const pid_t got = waitpid(pid, &status, WNOHANG);
  return got == pid || (got < 0 && errno == ECHILD);
}

}  // namespace

void NginxSiteDeleter::operator()(NginxSite* site) const {
  if (site == nullptr) return;
  StopNginxSite(*site);
  std::error_code ignored;
  if (!site->directory.empty()) fs::remove_all(site->directory, ignored);
  delete site;
}

NginxSiteHandle StartNginxSite(const NginxSiteOptions& options, std::string* error) {
  std::string ignoredError;
  if (error == nullptr) error = &ignoredError;
  const std::string program = FindNginx();
  if (program.empty()) {
    *error = "nginx is not installed (apt-get install nginx-light)";
    return nullptr;
  }
  NginxSiteHandle site(new NginxSite);
  site->options = options;
  std::string pattern = (fs::temp_directory_path() / "norvel-nginx-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    *error = std::string("cannot make a temporary directory: ") + std::strerror(errno);
    site->stopped = true;
    return nullptr;
  }
  site->directory = pattern;
  // nginx may run as another user than the test's owner of the directory only when started by
  // root, and then it stays root (no workers): the directory's 0700 is enough.
  site->port = options.port > 0 ? options.port : FreePort(options.address);
  if (site->port <= 0) {
    *error = "no free port on " + options.address;
    site->stopped = true;
    return nullptr;
  }

  DemoSiteOptions book = options.book;
  const fs::path html = site->directory / "html";
  bool written = WriteFile(html / DemoTocPath().substr(1), DemoTocPage(book));
  // The cover picture the contents page names, as the demo site serves it.
  if (book.cover == DemoCover::Png)
    written = written && WriteFile(html / DemoCoverPath().substr(1), DemoCoverImage());
  int upstreamPort = 0;
  if (options.pageLatencyMs > 0 && !options.refuseChapters) {
    DemoSiteOptions upstream = book;
    upstream.address = options.address;
    upstream.port = 0;
    upstream.latencyMs = options.pageLatencyMs;
    upstream.faults.clear();
    upstream.fractionFailure = DemoFailure::None;
    site->upstream = StartDemoSite(upstream);
    if (site->upstream == nullptr) {
      *error = "the proxied demo site could not start on " + options.address;
      site->stopped = true;
      return nullptr;
    }
    upstreamPort = DemoSitePort(*site->upstream);
  } else if (!options.refuseChapters) {
    for (int n = 1; written && n <= book.chapters; ++n) {
      written = WriteFile(html / DemoChapterPath(n).substr(1), DemoChapterPage(n, book));
    }
  }
  std::error_code made;
  fs::create_directories(site->directory / "temp", made);
  written = written && !made &&
            WriteFile(site->directory / "nginx.conf", Configuration(*site, upstreamPort));
  if (!written) {
    *error = "cannot write the site's files in " + site->directory.string();
    site->stopped = true;
    return nullptr;
  }

  site->pid = SpawnNginx(program, *site);
  if (site->pid <= 0) {
    *error = std::string("cannot start nginx: ") + std::strerror(errno);
    site->pid = 0;
    site->stopped = true;
    return nullptr;
  }
  const auto deadline = Clock::now() + kReadyLimit;
  while (!Accepts(options.address, site->port)) {
    if (Ended(site->pid) || Clock::now() > deadline) {
      *error = "nginx did not start: " + ReadFile(site->directory / "error.log") +
               ReadFile(site->directory / "output.log");
      return nullptr;  // the deleter stops what is left
    }
    std::this_thread::sleep_for(kPollStep);
  }
  return site;
}

void StopNginxSite(NginxSite& site) {
  if (site.stopped) return;
  site.stopped = true;
  if (site.pid > 0) {
    if (!Ended(site.pid)) {
      kill(site.pid, SIGQUIT);
      const auto deadline = Clock::now() + kQuitLimit;
      while (!Ended(site.pid)) {
        if (Clock::now() > deadline) {
          kill(site.pid, SIGKILL);
          waitpid(site.pid, nullptr, 0);
          break;
        }
        std::this_thread::sleep_for(kPollStep);
      }
    }
    site.pid = 0;
  }
  site.upstream.reset();
}

int NginxSitePort(const NginxSite& site) {
  return site.port;
}

std::string NginxTocUrl(const NginxSite& site) {
  std::string url = "http://" + site.options.address;
  if (site.port != 80) {
    url += ':';
    url += std::to_string(site.port);
  }
  url += DemoTocPath();
  return url;
}

int NginxProcessId(const NginxSite& site) {
  return site.pid;
}

std::string NginxSiteDirectory(const NginxSite& site) {
  return site.directory.string();
}

std::vector<NginxRequest> NginxRequests(const NginxSite& site) {
  std::vector<NginxRequest> requests;
  std::ifstream log(site.directory / "access.log");
  std::string line;
  while (std::getline(log, line)) {
    std::istringstream fields(line);
    NginxRequest request;
    if (fields >> request.at >> request.status >> request.path) requests.push_back(request);
  }
  return requests;
}

bool IsRefusalStatus(int status) {
  return status == 429 || status == 444 || status == 502 || status == 503 || status == 504;
}

std::vector<ChapterTally> TallyChapters(const std::vector<NginxRequest>& requests, int chapters) {
  std::map<std::string, int> chapterOf;
  for (int n = 1; n <= chapters; ++n)
    chapterOf[DemoChapterPath(n)] = n;
  std::vector<ChapterTally> tally(static_cast<size_t>(chapters) + 1);
  for (const NginxRequest& request : requests) {
    const auto it = chapterOf.find(request.path);
    if (it == chapterOf.end()) continue;
    ChapterTally& t = tally[static_cast<size_t>(it->second)];
    t.at.push_back(request.at);
    t.statuses.push_back(request.status);
    if (request.status == 200) {
      ++t.served;
    } else if (IsRefusalStatus(request.status)) {
      ++t.refused;
    } else {
      ++t.other;
    }
  }
  return tally;
}
