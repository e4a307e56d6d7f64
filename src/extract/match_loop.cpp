/*
 * Walks a compiled PCRE2 pattern's matches across a subject, handing each one to a callback until
 * no match is left, the run is not global, or a try fails. Match data, a limited match context
 * and, only if needed, a larger JIT stack are made per call and freed before returning.
 */
#include "extract/match_loop.h"

#include "extract/regex_limits.h"

bool ForEachMatch(const pcre2_code* code, std::string_view subject, bool global, CharStep step,
                  const std::function<void(int count, const PCRE2_SIZE* ovector)>& onMatch) {
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  pcre2_match_context* context = LimitedMatchContext();
  pcre2_jit_stack* jitStack = nullptr;  // made only when the default one is too small
  bool ok = data != nullptr && context != nullptr;
  const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
  const std::size_t length = subject.size();
  std::size_t start = 0;
  uint32_t options = 0;  // the first try checks the subject's UTF-8, later ones need not
  while (ok && start <= length) {
    int rc = pcre2_match(code, text, length, start, options, data, context);
    // The larger JIT stack is made at most once per call; once assigned, it serves every later
    // try.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT && jitStack == nullptr) {
      jitStack = pcre2_jit_stack_create(kRegexJitStackStart, kRegexJitStackMax, nullptr);
      if (jitStack != nullptr) {
        pcre2_jit_stack_assign(context, nullptr, jitStack);
        rc = pcre2_match(code, text, length, start, options, data, context);
      }
    }
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
      // Both JIT stacks exhausted: this one try reruns in the interpreter.
      rc = pcre2_match(code, text, length, start, options | PCRE2_NO_JIT, data, context);
    }
    options = PCRE2_NO_UTF_CHECK;
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc <= 0) {
      ok = false;
      break;
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    onMatch(rc, ovector);
    const std::size_t matchStart = ovector[0];
    const std::size_t matchEnd = ovector[1];
    if (!global) break;
    if (matchEnd > matchStart) {
      start = matchEnd;
    } else {
      if (matchEnd >= length) break;
      start = matchEnd + step(subject, matchEnd);
    }
  }
  // PCRE2's free functions do nothing on null, so a failed create or an unmade stack needs no
  // check.
  pcre2_jit_stack_free(jitStack);
  pcre2_match_context_free(context);
  pcre2_match_data_free(data);
  return ok;
}
