// The limits every run of a regular expression in this library is held to, so that a run which
// backtracks without end fails instead, the same way wherever the engine is driven from.
// Constants only: any thread may read them.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t kRegexMatchLimit = 10'000'000;
inline constexpr std::uint32_t kRegexDepthLimit = 1'000'000;
inline constexpr std::uint32_t kRegexHeapLimitKiB = 256 * 1024;
// The JIT stack a run gets when the default one is too small, and how far it may grow.
inline constexpr std::size_t kRegexJitStackStart = 32 * 1024;
inline constexpr std::size_t kRegexJitStackMax = 8 * 1024 * 1024;
