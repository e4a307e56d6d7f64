// Rewrites a regular expression written in ECMAScript syntax (with the web-compatibility rules that
// browsers follow) into the syntax of the PCRE2 engine that `RegexObject` runs, so the user's
// pattern keeps its ECMAScript meaning.
//
// Promises:
// - The input and the output are UTF-8. Only ASCII syntax is rewritten; every other character is
//   copied as it is, so the result is valid UTF-8 whenever the input is.
// - No result when ECMAScript rejects the pattern for a reason PCRE2 would let pass: a quantifier
//   with nothing to repeat (at the start, after | or (, after another quantifier, or after ^, $,
//   \b, \B or a lookbehind), bounds out of order, group syntax that ECMAScript does not know
//   ((?i), (?#...), (?>...) and the like), and a \k without a group name in a pattern that has
//   named groups. Other malformed patterns stay malformed, and the engine rejects them.
// - Outside character classes: ^ and $ become assertions with the line rule below; \uXXXX, \xHH,
//   \cX and \v become code points (a surrogate stays a lone surrogate, which needs
//   PCRE2_EXTRA_ALLOW_SURROGATE_ESCAPES); an escaped letter that ECMAScript does not know stands
//   for the letter itself. \N is a back reference when the
//   pattern has at least N capturing groups, and otherwise a legacy octal escape (\1 is U+0001,
//   \12 a line feed, \18 U+0001 and "8") or the digit itself (\8, \9).
// - Inside character classes the same escapes are rewritten (\N is always octal or the digit,
//   \B is "B", \c with a digit or _ is a control character); a hyphen next to a class escape such
//   as [\w-.] is a literal hyphen; ^ and $ are left alone, and a class never reads as POSIX
//   syntax ([:a:], [.a.], [[:alpha:]] are plain classes).
// - A repetition bound above PCRE2's 65535 keeps its meaning (see the .cpp for how). Such a bound
//   needs `longestSubject`: at least the length, in characters, of every subject the result will
//   run over. Left at its default, nothing is assumed about the subject.
// - With `ignoreCase` (for PCRE2_CASELESS), a character that ECMAScript's upper-casing leaves
//   matching only itself (the Kelvin sign U+212A, the long s U+017F, the Ohm sign U+2126 and the
//   few others listed in the .cpp) matches only itself, where PCRE2's case folding would let it
//   match k, s or omega too; in literals, escapes, classes and ranges alike.
// - Line rule: with `multiline`, ^ matches at the start and just after LF or CR, and $ at the end
//   and just before LF or CR; without it they match only at the very start and the very end (a
//   final line break does not count as the end).
// - The result is meant for pcre2_compile with PCRE2_UTF, PCRE2_ALLOW_EMPTY_CLASS,
//   PCRE2_MATCH_UNSET_BACKREF and PCRE2_EXTRA_ALLOW_SURROGATE_ESCAPES, and without
//   PCRE2_MULTILINE.
// - A pure function: any thread may call it at any time.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

std::optional<std::string> TranslatePattern(
    std::string_view pattern, bool multiline, bool ignoreCase,
    std::size_t longestSubject = std::numeric_limits<std::size_t>::max());
