#include "descriptor_refusals.h"

#include <dlfcn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> refusals{0};

// The next definition of a C library function after this program's own.
template <class Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int Count(int result) {
  if (result < 0 && (errno == EMFILE || errno == ENFILE)) refusals.fetch_add(1);
  return result;
}

}  // namespace

int DescriptorRefusals() {
  return refusals.load();
}

extern "C" {

int socket(int domain, int type, int protocol) noexcept {
  static const auto next = Next<int (*)(int, int, int)>("socket");
  return Count(next(domain, type, protocol));
}

int socketpair(int domain, int type, int protocol, int fds[2]) noexcept {
  static const auto next = Next<int (*)(int, int, int, int*)>("socketpair");
  return Count(next(domain, type, protocol, fds));
}

int pipe(int fds[2]) noexcept {
  static const auto next = Next<int (*)(int*)>("pipe");
  return Count(next(fds));
}

int pipe2(int fds[2], int flags) noexcept {
  static const auto next = Next<int (*)(int*, int)>("pipe2");
  return Count(next(fds, flags));
}

int eventfd(unsigned int count, int flags) noexcept {
  static const auto next = Next<int (*)(unsigned int, int)>("eventfd");
  return Count(next(count, flags));
}

}  // extern "C"
