// How the translation works: one pass over the pattern, term by term, that copies what both
// languages read alike and rewrites the rest; a first pass counts the capturing groups, since
// whether \N is a back reference depends on the whole pattern. Every escape that names a
// character comes out as \x{...}, every back reference as (?:\g{N}), so PCRE2's own rules for
// digits after a backslash never come into play.
//
// Repetition bounds above 65535, which PCRE2 does not take, are rewritten without changing what
// matches:
// - An upper bound at least `longestSubject` above the lower one is no bound: once the lower count
//   is met ECMAScript refuses an iteration that matches empty, so every further iteration takes a
//   character, and there are never that many.
// - A single character, class or character escape repeated: a lower bound above the subject's
//   length can never be met, so the term never matches; otherwise the exact count is written as
//   nested groups of 65535, and the rest of the range as a chain that tries the counts from the
//   most to the fewest (fewest first when lazy), which is the order a one-character item tries
//   them in.
// - A group or back reference repeated beyond 65535 otherwise is left to PCRE2, which rejects it:
//   PCRE2 writes out a repeated group once per repetition, so such a pattern is beyond it anyway.
//
// A term that can only match empty (a lookahead, or a group of nothing but assertions and
// lookarounds) is never repeated: ECMAScript refuses an iteration that matches empty once the lower
// count is met, so with a lower count of 0 the term never applies (its groups stay unset) and
// otherwise it applies exactly once. PCRE2 would try (?=(a))? once, setting the group. A term that
// never applies, and a group or back reference repeated {0}, is written as (?:(?!)term)?, which
// keeps its groups' numbers.
//
// Ignoring case, the characters ECMAScript lets match only themselves come out as (?-i:...), in a
// class split off into a class of their own, so PCRE2's case folding cannot reach them.
//
// Known and left as they are (the system reads only whole matches, never a group inside a
// repetition, so these show only in rare patterns):
// - A quantified group's captures are not reset at each iteration: a group that took no part in
//   the last iteration keeps what it captured in an earlier one. A back reference to it after the
//   repetition can then match where ECMAScript's would not: ((a)|b)+\2 over "abb".
// - An iteration that matches empty is not refused once the lower count is met; the repetition
//   stops there instead of trying the group's other ways: (?:\.??)? over "." matches empty, where
//   ECMAScript matches the dot.
// - What PCRE2 cannot express does not compile: a group or back reference whose lower bound is
//   above 65535, or whose upper bound is above 65535 and within the subject's length of the
//   lower one; a lookbehind without a bounded length.
// - A subject character outside the Basic Multilingual Plane is one character, not two UTF-16
//   units (decoded GBK holds none).
// - Ignoring case, a subject's Kelvin sign, long s and the like (decoded GBK holds none of them)
//   still match a pattern's k, s, [a-z] and so on, and a few letters added to Unicode after the
//   version PCRE2 knows fold together only in newer JavaScript engines.
#include "extract/pattern_translation.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Assertions for the line rule; a one-character lookbehind is fixed length, as PCRE2 requires.
constexpr std::string_view kLineStart = "(?<![^\\n\\r])";
constexpr std::string_view kLineEnd = "(?![^\\n\\r])";
constexpr std::string_view kSubjectStart = "\\A";
constexpr std::string_view kSubjectEnd = "\\z";

// PCRE2's largest repetition bound, and the deepest chain written for a larger one (PCRE2 nests
// parentheses no deeper than 250 by default).
constexpr uint64_t kMaxBound = 65535;
constexpr uint64_t kMaxChain = 200;
constexpr uint64_t kUnbounded = UINT64_MAX;
// Bounds are read up to here; a larger one means the same to every subject that fits in memory.
constexpr uint64_t kBoundCeiling = uint64_t{1} << 60;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of `count` hex digits at `pos`, or -1 when they are not all there.
long HexDigits(std::string_view text, size_t pos, size_t count) {
  if (pos + count > text.size()) return -1;
  long value = 0;
  for (size_t i = 0; i < count; ++i) {
    const int digit = HexValue(text[pos + i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

std::string CodePoint(long codePoint) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "\\x{%lx}", codePoint);
  return buffer;
}

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsOctal(char c) {
  return c >= '0' && c <= '7';
}

// The length of the UTF-8 character that starts with `lead`; a stray byte counts as one.
size_t CharLength(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// The code point of the UTF-8 character at `pos`; a stray or cut-off byte stands for itself.
long DecodeChar(std::string_view text, size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  const size_t length = CharLength(lead);
  if (length == 1 || pos + length > text.size()) return lead;
  long value = lead & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i)
    value = (value << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  return value;
}

// Ignoring case, ECMAScript compares characters by their upper case, and keeps a character whose
// upper case is more than one UTF-16 unit, or an ASCII letter for a character beyond ASCII, as it
// is. PCRE2 folds by Unicode's case folding instead, which puts each of these characters together
// with others that ECMAScript keeps apart: the long s with s and S, the Kelvin sign with k and K,
// the Angstrom sign with the a-ring, the Ohm sign with omega, the capital theta symbol with theta,
// the capital sharp s with the sharp s, and Greek letters with a ypogegrammeni with their title
// case forms. Each of them matches only itself in ECMAScript. (Found by comparing every BMP
// character's caseless matches in both engines.)
struct CodePointRange {
  long first;
  long last;
};
constexpr CodePointRange kOwnCaseOnly[] = {
    {0x017F, 0x017F}, {0x03F4, 0x03F4}, {0x1E9E, 0x1E9E}, {0x1F80, 0x1FAF},
    {0x1FB3, 0x1FB3}, {0x1FBC, 0x1FBC}, {0x1FC3, 0x1FC3}, {0x1FCC, 0x1FCC},
    {0x1FF3, 0x1FF3}, {0x1FFC, 0x1FFC}, {0x2126, 0x2126}, {0x212A, 0x212B},
};

bool IsOwnCaseOnly(long codePoint) {
  // Everything below the long s folds alike in both.
  if (codePoint < 0x017F) return false;
  for (const CodePointRange& range : kOwnCaseOnly) {
    if (codePoint >= range.first && codePoint <= range.last) return true;
  }
  return false;
}

struct GroupCount {
  int groups = 0;
  bool named = false;
};

// The capturing groups: ( not followed by ?, and named groups (?<name>.
GroupCount CountGroups(std::string_view in) {
  GroupCount count;
  bool inClass = false;
  for (size_t pos = 0; pos < in.size(); ++pos) {
    const char c = in[pos];
    if (c == '\\') {
      ++pos;
    } else if (inClass) {
      if (c == ']') inClass = false;
    } else if (c == '[') {
      inClass = true;
      if (pos + 1 < in.size() && in[pos + 1] == '^') ++pos;
      if (pos + 1 < in.size() && in[pos + 1] == ']') {  // [] and [^] end at once
        ++pos;
        inClass = false;
      }
    } else if (c == '(') {
      const std::string_view rest = in.substr(pos + 1);
      const bool named =
          rest.substr(0, 2) == "?<" && rest.substr(0, 3) != "?<=" && rest.substr(0, 3) != "?<!";
      if (rest.substr(0, 1) != "?" || named) ++count.groups;
      count.named = count.named || named;
    }
  }
  return count;
}

enum class EscapeKind {
  kCharacter,    // one character
  kClassEscape,  // \d \D \s \S \w \W: one character of a set
  kBackReference,
  kAssertion,  // \b \B outside a class
  kInvalid,    // ECMAScript rejects it
};

struct Escape {
  std::string text;
  EscapeKind kind = EscapeKind::kCharacter;
  size_t end = 0;       // the position after the escape in the input
  long codePoint = -1;  // the character a kCharacter escape stands for
};

// A legacy octal escape starting at the digit at `pos`: up to three octal digits, the value below
// 256.
Escape OctalEscape(std::string_view in, size_t pos) {
  const size_t maxDigits = in[pos] <= '3' ? 3 : 2;
  long value = 0;
  size_t end = pos;
  while (end < in.size() && end - pos < maxDigits && IsOctal(in[end])) {
    value = value * 8 + (in[end] - '0');
    ++end;
  }
  return {CodePoint(value), EscapeKind::kCharacter, end, value};
}

// Reads the escape whose backslash is at `pos`.
Escape ReadEscape(std::string_view in, size_t pos, bool inClass, const GroupCount& count) {
  const uint64_t groups = static_cast<uint64_t>(count.groups);
  if (pos + 1 >= in.size()) return {"\\", EscapeKind::kCharacter, in.size()};  // PCRE2 rejects it
  const char c = in[pos + 1];
  switch (c) {
    case 'd':
    case 'D':
    case 's':
    case 'S':
    case 'w':
    case 'W':
      return {std::string(in.substr(pos, 2)), EscapeKind::kClassEscape, pos + 2};
    case 'b':
      // A backspace inside a class, a word boundary outside; PCRE2 reads \b the same way.
      return {"\\b", inClass ? EscapeKind::kCharacter : EscapeKind::kAssertion, pos + 2, 8};
    case 'B':
      if (inClass) return {"B", EscapeKind::kCharacter, pos + 2, 'B'};
      return {"\\B", EscapeKind::kAssertion, pos + 2};
    case 'f':
      return {"\\f", EscapeKind::kCharacter, pos + 2, 0x0C};
    case 'n':
      return {"\\n", EscapeKind::kCharacter, pos + 2, 0x0A};
    case 'r':
      return {"\\r", EscapeKind::kCharacter, pos + 2, 0x0D};
    case 't':
      return {"\\t", EscapeKind::kCharacter, pos + 2, 0x09};
    case 'v':
      return {CodePoint(0x0B), EscapeKind::kCharacter, pos + 2, 0x0B};
    case 'u': {
      const long unit = HexDigits(in, pos + 2, 4);
      if (unit < 0) return {"u", EscapeKind::kCharacter, pos + 2, 'u'};
      // Each escape is one UTF-16 unit, a surrogate too, as ECMAScript reads a pattern without
      // the u flag: \ud83d\ude00* repeats only the low surrogate.
      return {CodePoint(unit), EscapeKind::kCharacter, pos + 6, unit};
    }
    case 'x': {
      const long value = HexDigits(in, pos + 2, 2);
      if (value < 0) return {"x", EscapeKind::kCharacter, pos + 2, 'x'};
      return {CodePoint(value), EscapeKind::kCharacter, pos + 4, value};
    }
    case 'c': {
      const char next = pos + 2 < in.size() ? in[pos + 2] : '\0';
      if (IsAsciiLetter(next) || (inClass && (IsDigit(next) || next == '_')))
        return {CodePoint(next % 32), EscapeKind::kCharacter, pos + 3, next % 32};
      // Not a control escape: the backslash is itself, and the c is read next.
      return {"\\\\", EscapeKind::kCharacter, pos + 1, '\\'};
    }
    case 'k':
      // Without named groups \k is the letter; with them it must name one.
      if (!count.named) return {"k", EscapeKind::kCharacter, pos + 2, 'k'};
      if (inClass) return {"", EscapeKind::kInvalid, pos + 2};
      if (pos + 2 < in.size() && in[pos + 2] == '<') {
        const size_t close = in.find('>', pos + 3);
        if (close == std::string_view::npos) return {"", EscapeKind::kInvalid, pos + 3};
        return {"(?:" + std::string(in.substr(pos, close + 1 - pos)) + ")",
                EscapeKind::kBackReference, close + 1};
      }
      return {"", EscapeKind::kInvalid, pos + 2};
    default:
      break;
  }
  if (IsDigit(c)) {
    if (!inClass && c != '0') {
      size_t end = pos + 1;
      uint64_t number = 0;
      while (end < in.size() && IsDigit(in[end])) {
        if (number <= groups) number = number * 10 + (in[end] - '0');
        ++end;
      }
      // In a group, because PCRE2 fails a repeated reference to an unset group (\1+(a)),
      // where ECMAScript, and PCRE2 for an unrepeated one, match empty.
      if (number <= groups)
        return {"(?:\\g{" + std::to_string(number) + "})", EscapeKind::kBackReference, end};
    }
    if (IsOctal(c)) return OctalEscape(in, pos + 1);
    return {std::string(1, c), EscapeKind::kCharacter, pos + 2, c};  // \8 and \9: the digit
  }
  if (IsAsciiLetter(c)) return {std::string(1, c), EscapeKind::kCharacter, pos + 2, c};
  // Escaped punctuation means the same in both, and so does a backslash before any other
  // character.
  const size_t length = 1 + CharLength(static_cast<unsigned char>(c));
  return {std::string(in.substr(pos, length)), EscapeKind::kCharacter,
          std::min(pos + length, in.size()), DecodeChar(in, pos + 1)};
}

// What the last term was, for the quantifier that may follow it.
enum class Term {
  kNone,       // nothing to repeat: start, after | or (, after a quantifier
  kCharacter,  // one character, a class or a character escape
  kGroup,      // a group or a back reference
  kZeroWidth,  // a lookahead, or a group that holds only assertions and lookarounds
  kAssertion,  // ^, $, \b, \B, a lookbehind: ECMAScript refuses to repeat them
};

struct Quantifier {
  uint64_t min = 0;
  uint64_t max = 0;  // kUnbounded for none
  bool lazy = false;
  size_t end = 0;
};

// Reads digits at `pos` into `value` (capped); false when there are none.
bool ReadNumber(std::string_view in, size_t& pos, uint64_t& value) {
  const size_t start = pos;
  value = 0;
  while (pos < in.size() && IsDigit(in[pos])) {
    value = std::min(kBoundCeiling, value * 10 + (in[pos] - '0'));
    ++pos;
  }
  return pos > start;
}

// The quantifier at `pos`, or none when the text there is not one ({ then is a literal brace).
std::optional<Quantifier> ReadQuantifier(std::string_view in, size_t pos) {
  Quantifier q;
  const char c = in[pos];
  if (c == '*' || c == '+' || c == '?') {
    q.min = c == '+' ? 1 : 0;
    q.max = c == '?' ? 1 : kUnbounded;
    q.end = pos + 1;
  } else {
    size_t p = pos + 1;
    if (!ReadNumber(in, p, q.min)) return std::nullopt;
    q.max = q.min;
    if (p < in.size() && in[p] == ',') {
      ++p;
      if (!ReadNumber(in, p, q.max)) q.max = kUnbounded;
    }
    if (p >= in.size() || in[p] != '}') return std::nullopt;
    q.end = p + 1;
  }
  if (q.end < in.size() && in[q.end] == '?') {
    q.lazy = true;
    ++q.end;
  }
  return q;
}

std::string Bounds(uint64_t min, uint64_t max) {
  std::string out = "{";
  out += std::to_string(min);
  if (max != min) out += ',';
  if (max != min && max != kUnbounded) out += std::to_string(max);
  out += '}';
  return out;
}

// `atom` exactly `count` times, with no bound above 65535: written in base 65535 as nested
// groups, which is the same concatenation.
std::string ExactRepeat(const std::string& atom, uint64_t count) {
  std::string out;
  std::string unit = atom;
  while (count > 0) {
    const uint64_t digit = count % kMaxBound;
    if (digit > 0) out = unit + Bounds(digit, digit) + out;
    count /= kMaxBound;
    unit = "(?:" + unit + Bounds(kMaxBound, kMaxBound) + ")";
  }
  return out;
}

// A one-character `atom` from 0 to `extra` times (extra above 65535), trying the counts from the
// most to the fewest, or the other way round when lazy. Empty when the chain would be too deep.
std::string RangeChain(const std::string& atom, uint64_t extra, bool lazy) {
  if (extra / kMaxBound > kMaxChain) return {};
  const std::string full = atom + Bounds(kMaxBound, kMaxBound);
  const std::string fewer = atom + Bounds(0, kMaxBound - 1) + (lazy ? "?" : "");
  std::string head;
  std::string tail;
  while (extra > kMaxBound) {
    head += lazy ? "(?:" + fewer + "|" + full : "(?:" + full;
    tail = (lazy ? ")" : "|" + fewer + ")") + tail;
    extra -= kMaxBound;
  }
  return head + atom + Bounds(0, extra) + (lazy ? "?" : "") + tail;
}

class Translator {
 public:
  Translator(std::string_view in, bool multiline, bool ignoreCase, uint64_t longest)
      : in(in),
        multiline(multiline),
        ignoreCase(ignoreCase),
        longest(longest),
        groups(CountGroups(in)) {}

  std::optional<std::string> Run() {
    out.reserve(in.size() + 16);
    while (pos < in.size() && ok)
      Step();
    if (!ok) return std::nullopt;
    return std::move(out);
  }

 private:
  struct OpenGroup {
    size_t start;
    Term kind;
    bool consumes = false;  // some term inside may take a character
  };

  void Emit(std::string_view text, Term kind) {
    lastStart = out.size();
    out += text;
    last = kind;
    if (kind == Term::kCharacter || kind == Term::kGroup) Consumes();
  }

  void Consumes() {
    if (!open.empty()) open.back().consumes = true;
  }

  bool InLookbehind() const {
    return std::any_of(open.begin(), open.end(),
                       [](const OpenGroup& group) { return group.kind == Term::kAssertion; });
  }

  // One character of the pattern, outside a class. Ignoring case, a character that ECMAScript
  // lets match only itself is kept from PCRE2's wider folding.
  void EmitCharacter(std::string_view text, long codePoint) {
    if (ignoreCase && IsOwnCaseOnly(codePoint)) {
      Emit("(?-i:" + std::string(text) + ")", Term::kCharacter);
    } else {
      Emit(text, Term::kCharacter);
    }
  }

  void Step() {
    const char c = in[pos];
    switch (c) {
      case '\\': {
        const Escape e = ReadEscape(in, pos, false, groups);
        pos = e.end;
        ok = e.kind != EscapeKind::kInvalid;
        if (e.kind == EscapeKind::kCharacter) {
          EmitCharacter(e.text, e.codePoint);
        } else {
          Emit(e.text, e.kind == EscapeKind::kAssertion       ? Term::kAssertion
                       : e.kind == EscapeKind::kBackReference ? Term::kGroup
                                                              : Term::kCharacter);
        }
        return;
      }
      case '[':
        Class();
        return;
      case '(':
        OpenParen();
        return;
      case ')':
        ++pos;
        if (open.empty()) {
          Emit(")", Term::kNone);  // unbalanced: PCRE2 rejects it
          return;
        }
        out += ')';
        lastStart = open.back().start;
        last = open.back().kind;
        if (last == Term::kGroup && !open.back().consumes) last = Term::kZeroWidth;
        open.pop_back();
        if (last == Term::kGroup) Consumes();
        return;
      case '|':
        ++pos;
        Emit("|", Term::kNone);
        return;
      case '^':
        ++pos;
        Emit(multiline ? kLineStart : kSubjectStart, Term::kAssertion);
        return;
      case '$':
        ++pos;
        Emit(multiline ? kLineEnd : kSubjectEnd, Term::kAssertion);
        return;
      case '*':
      case '+':
      case '?':
      case '{': {
        const std::optional<Quantifier> q = ReadQuantifier(in, pos);
        if (q) {
          Repeat(*q);
          pos = q->end;
        } else {
          ++pos;
          Emit("\\{", Term::kCharacter);  // not a quantifier: a literal brace
        }
        return;
      }
      case '}':
        ++pos;
        Emit("\\}", Term::kCharacter);
        return;
      default: {
        const size_t length = CharLength(static_cast<unsigned char>(c));
        EmitCharacter(in.substr(pos, length), DecodeChar(in, pos));
        pos += length;
      }
    }
  }

  void OpenParen() {
    const std::string_view rest = in.substr(pos);
    std::string_view opener = "(";
    Term kind = Term::kGroup;
    if (rest.substr(0, 2) == "(?") {
      if (rest.substr(0, 3) == "(?:") {
        opener = "(?:";
      } else if (rest.substr(0, 3) == "(?=" || rest.substr(0, 3) == "(?!") {
        opener = rest.substr(0, 3);
        kind = Term::kZeroWidth;
      } else if (rest.substr(0, 4) == "(?<=" || rest.substr(0, 4) == "(?<!") {
        opener = rest.substr(0, 4);
        kind = Term::kAssertion;
      } else if (rest.substr(0, 3) == "(?<") {
        const size_t close = rest.find('>');
        opener = close == std::string_view::npos ? rest : rest.substr(0, close + 1);
      } else {
        ok = false;  // (?i), (?#...), (?>...), (?|...) and the rest are PCRE2's own
        return;
      }
    }
    open.push_back({out.size(), kind});
    out += opener;
    pos += opener.size();
    last = Term::kNone;
  }

  void Repeat(const Quantifier& q) {
    if (last == Term::kNone || last == Term::kAssertion || q.min > q.max) {
      ok = false;
      return;
    }
    const Term kind = last;
    last = Term::kNone;  // a second quantifier has nothing to repeat
    const std::string lazy = q.lazy ? "?" : "";
    // An iteration that matches empty is refused once the lower count is met, and every
    // iteration of a zero-width term is empty: with a lower count of 0 it never applies,
    // otherwise it applies once. PCRE2 would try it once in both cases.
    if (kind == Term::kZeroWidth && q.min > 0) return;
    if ((kind == Term::kZeroWidth && q.min == 0) || (kind == Term::kGroup && q.max == 0)) {
      // Written as a group that cannot match rather than with {0}: PCRE2 10.42 takes the first
      // character of a group with alternatives repeated {0} as one the match must start with,
      // and (?=(?:a|b){0}) then matches only before a b. A lookbehind gives no first character
      // but needs a fixed length, which only {0} keeps.
      if (InLookbehind()) {
        out += "{0}";
      } else {
        out.insert(lastStart, "(?:(?!)");
        out += ")?";
      }
      return;
    }
    const bool fits = q.min <= kMaxBound && (q.max == kUnbounded || q.max <= kMaxBound);
    if (fits) {
      if (q.min == 0 && q.max == kUnbounded) {
        out += "*" + lazy;
      } else if (q.min == 1 && q.max == kUnbounded) {
        out += "+" + lazy;
      } else if (q.min == 0 && q.max == 1) {
        out += "?" + lazy;
      } else {
        out += Bounds(q.min, q.max) + lazy;
      }
      return;
    }
    const uint64_t extra = q.max == kUnbounded ? kUnbounded : q.max - q.min;
    const bool extraUnbounded = extra == kUnbounded || extra >= longest;
    if (q.min <= kMaxBound && extraUnbounded) {
      out += Bounds(q.min, kUnbounded) + lazy;
      return;
    }
    if (kind != Term::kCharacter) {
      out += Bounds(q.min, q.max) + lazy;  // beyond PCRE2: it rejects the bound
      return;
    }
    const std::string atom = out.substr(lastStart);
    std::string repeated;
    if (q.min > longest) {
      // Each iteration takes a character: never enough of them. The atom stays, so that
      // PCRE2 still rejects it when it is malformed.
      repeated = "(?!)" + atom;
    } else {
      repeated = ExactRepeat(atom, q.min);
      if (extraUnbounded) {
        repeated += atom + "*" + lazy;
      } else if (extra > 0) {
        const std::string chain = RangeChain(atom, extra, q.lazy);
        if (chain.empty()) {
          out += Bounds(q.min, q.max) + lazy;  // too deep to write: PCRE2 rejects the bound
          return;
        }
        repeated += chain;
      }
    }
    out.resize(lastStart);
    out += "(?:" + repeated + ")";
  }

  // A character class, from its [ to its ]. An unterminated class is copied as it is, and PCRE2
  // rejects it.
  void Class() {
    const size_t start = out.size();
    lastStart = start;
    last = Term::kCharacter;
    Consumes();
    out += '[';
    ++pos;
    const bool negated = pos < in.size() && in[pos] == '^';
    if (negated) {
      out += '^';
      ++pos;
    }
    if (pos < in.size() && in[pos] == ']') {  // [] matches nothing, [^] any character
      ++pos;
      // PCRE2 loses a quantified empty class ([]* fails where it should match empty) and has no
      // length for it in a lookbehind; an assertion that always fails has neither problem.
      if (negated) {
        out += ']';
      } else {
        out.replace(start, std::string::npos, "(?!)");
      }
      return;
    }
    // The class's members as PCRE2 reads them, and, ignoring case, apart from them the
    // characters that must match only themselves.
    std::string members;
    std::string ownCase;
    const auto add = [&](const Escape& e) {
      if (ignoreCase && e.kind == EscapeKind::kCharacter && IsOwnCaseOnly(e.codePoint)) {
        ownCase += e.text;
      } else {
        members += e.text;
      }
    };
    bool first = true;
    while (pos < in.size() && in[pos] != ']') {
      const Escape from = ClassAtom(first);
      first = false;
      if (pos + 1 < in.size() && in[pos] == '-' && in[pos + 1] != ']') {
        ++pos;
        const Escape to = ClassAtom(false);
        // A range with a class escape at either end is no range: the hyphen is itself.
        if (from.kind == EscapeKind::kClassEscape || to.kind == EscapeKind::kClassEscape) {
          add(from);
          members += "\\-";
          add(to);
        } else if (ignoreCase && from.codePoint >= 0 && from.codePoint <= to.codePoint) {
          AddRange(from, to, members, ownCase);
        } else {
          members += from.text + "-" + to.text;  // PCRE2 rejects it when out of order
        }
      } else {
        add(from);
      }
    }
    const bool closed = pos < in.size();
    if (closed) ++pos;
    if (ownCase.empty() || !closed) {
      out += members;
      if (closed) out += ']';
      return;
    }
    out.resize(start);
    const std::string own = "(?-i:[" + std::string(negated ? "^" : "") + ownCase + "])";
    if (members.empty()) {
      out += own;
    } else if (negated) {
      out += "(?:(?!(?-i:[" + ownCase + "]))[^" + members + "])";
    } else {
      out += "(?:[" + members + "]|" + own + ")";
    }
  }

  // The range from `from` to `to` ignoring case: the characters that must match only themselves
  // go to `ownCase`, the rest stay ranges in `members`.
  static void AddRange(const Escape& from, const Escape& to, std::string& members,
                       std::string& ownCase) {
    const auto range = [](long first, long last) {
      return first == last ? CodePoint(first) : CodePoint(first) + "-" + CodePoint(last);
    };
    long next = from.codePoint;
    for (const CodePointRange& own : kOwnCaseOnly) {
      if (own.last < next || own.first > to.codePoint) continue;
      if (own.first > next) members += range(next, own.first - 1);
      const long ownLast = std::min(own.last, to.codePoint);
      ownCase += range(std::max(own.first, next), ownLast);
      next = ownLast + 1;
    }
    if (next == from.codePoint) {
      members += from.text + "-" + to.text;  // nothing to take out
    } else if (next <= to.codePoint) {
      members += range(next, to.codePoint);
    }
  }

  Escape ClassAtom(bool first) {
    const char c = in[pos];
    if (c == '\\') {
      Escape e = ReadEscape(in, pos, true, groups);
      pos = e.end;
      ok = ok && e.kind != EscapeKind::kInvalid;
      return e;
    }
    // [ would start a POSIX class inside, and . : = first would make the class one.
    if (c == '[' || c == '-' || (first && (c == '.' || c == ':' || c == '='))) {
      ++pos;
      return {std::string("\\") + c, EscapeKind::kCharacter, pos, c};
    }
    const long codePoint = DecodeChar(in, pos);
    const size_t length = CharLength(static_cast<unsigned char>(c));
    const std::string text(in.substr(pos, length));
    pos = std::min(pos + length, in.size());
    return {text, EscapeKind::kCharacter, pos, codePoint};
  }

  std::string_view in;
  bool multiline;
  bool ignoreCase;
  uint64_t longest;
  GroupCount groups;
  std::string out;
  size_t pos = 0;
  bool ok = true;
  Term last = Term::kNone;
  size_t lastStart = 0;  // where the last term begins in `out`
  std::vector<OpenGroup> open;
};

}  // namespace

std::optional<std::string> TranslatePattern(std::string_view pattern, bool multiline,
                                            bool ignoreCase, std::size_t longestSubject) {
  return Translator(pattern, multiline, ignoreCase, longestSubject).Run();
}
