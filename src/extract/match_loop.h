// The one loop that takes a compiled pattern's matches over a subject, one after another, the way
// a global RegexObject run takes them: each try starts where the last match ended, and after an
// empty match one character further on, so a run never stands still.
//
// Promises: any thread may call `ForEachMatch`, also on a code shared between threads (a code is
// only read). Every run is held to the limits of extract/regex_limits.h. Nothing throws.
#pragma once

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <cstddef>
#include <functional>
#include <string_view>

// How many bytes the character at byte `at` of `subject` has: the step after an empty match.
using CharStep = std::size_t (*)(std::string_view subject, std::size_t at);

// Runs `code` over `subject` and hands each match to `onMatch`: pcre2_match's result (the count of
// groups set, the whole match included) and the match's offset vector. Without `global` it stops
// after the first match. The first try checks a UTF pattern's subject; later ones do not repeat
// it. When the JIT's default stack is too small a larger one is tried, and when that runs out too,
// the interpreter, which keeps its backtracking on the heap. False when a try fails otherwise (a
// limit reached, no memory): the matches handed on before stay handed on.
bool ForEachMatch(const pcre2_code* code, std::string_view subject, bool global, CharStep step,
                  const std::function<void(int count, const PCRE2_SIZE* ovector)>& onMatch);
