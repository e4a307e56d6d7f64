// The limits every run of a regular expression in this library is held to, so that a run which
// backtracks without end fails instead, the same way wherever the engine is driven from.
// Any thread may read the constants and call `LimitedMatchContext`.
#pragma once

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t kRegexMatchLimit = 10'000'000;
inline constexpr std::uint32_t kRegexDepthLimit = 1'000'000;
inline constexpr std::uint32_t kRegexHeapLimitKiB = 256 * 1024;
// The JIT stack a run gets when the default one is too small, and how far it may grow.
inline constexpr std::size_t kRegexJitStackStart = 32 * 1024;
inline constexpr std::size_t kRegexJitStackMax = 8 * 1024 * 1024;

// A fresh match context held to the limits above; null when it cannot be made. The caller frees
// it with pcre2_match_context_free.
inline pcre2_match_context* LimitedMatchContext() {
  pcre2_match_context* context = pcre2_match_context_create(nullptr);
  if (context != nullptr) {
    pcre2_set_match_limit(context, kRegexMatchLimit);
    pcre2_set_depth_limit(context, kRegexDepthLimit);
    pcre2_set_heap_limit(context, kRegexHeapLimitKiB);
  }
  return context;
}
