#include "extract/chapter_cleanup.h"

#include <algorithm>
#include <bitset>
#include <optional>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "extract/match_loop.h"
#include "extract/pattern_translation.h"
#include "extract/regex_object.h"
#include "text/codepage.h"

namespace {

// A line feed, any white space, then a carriage return: a blank line and the break before it.
constexpr std::string_view kBlankLinePattern = "\\n\\s*\\r";

// The blank-line pattern compiled once for the process, over bytes instead of characters, with
// the options a RegexObject gives it by default. Its matches hold only ASCII white space. In text
// that comes back whole from a trip through Unicode (GbkRoundTrips), such a byte is never the
// second byte of a character (those are 0x40 and above), and every character keeps its bytes
// through the trip; so the run over the GBK bytes finds the same matches as a RegexObject run over
// the characters, and deleting them leaves the same text, without the two conversions and the
// compilation per call. Null when it does not compile. Read only once made, so threads share it.
const pcre2_code* BlankLineBytes() {
  static pcre2_code* const code = [] {
    const std::optional<std::string> translated = TranslatePattern(kBlankLinePattern, true, true);
    if (!translated) return static_cast<pcre2_code*>(nullptr);
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (context == nullptr) return static_cast<pcre2_code*>(nullptr);
    pcre2_set_newline(context, PCRE2_NEWLINE_LF);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* made =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated->data()), translated->size(),
                      PCRE2_CASELESS | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS,
                      &errorCode, &errorOffset, context);
    pcre2_compile_context_free(context);
    if (made != nullptr) pcre2_jit_compile(made, PCRE2_JIT_COMPLETE);
    return made;
  }();
  return code;
}

// `text` with every match of `code` deleted, matches taken left to right as a global RegexObject
// run takes them; nullopt when the run fails or hits a limit.
std::optional<Text> DeleteMatches(const pcre2_code* code, std::string_view text) {
  Text out;
  out.reserve(text.size());
  size_t copied = 0;
  const bool ok = ForEachMatch(code, text, true, &CharWidth, [&](int, const PCRE2_SIZE* ovector) {
    out.append(text, copied, ovector[0] - copied);
    copied = ovector[1];
  });
  if (!ok) return std::nullopt;
  out.append(text, copied);
  return out;
}

}  // namespace

Text StripBlankLines(std::string_view text) {
  // The cuts count plain bytes, as TextLeft and TextRight do.
  if (text.substr(0, 2) == "\r\n") text.remove_prefix(2);
  if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") text.remove_suffix(2);
  if (const pcre2_code* bytes = BlankLineBytes(); bytes != nullptr && GbkRoundTrips(text)) {
    std::optional<Text> stripped = DeleteMatches(bytes, text);
    return stripped ? std::move(*stripped) : Text();
  }
  RegexObject blankLines;
  blankLines.Create(kBlankLinePattern, text);
  return blankLines.Replace(Text());
}

Text CutBetweenMarkers(std::string_view text, std::string_view startMarker,
                       std::string_view endMarker) {
  const int start = FindText(text, startMarker, 1, true);
  if (start < 0) return Text();
  const int end = FindText(text, endMarker, start, true);
  const int length = TextLength(text);
  if (end < 0) {
    // An advert line without the domain: drop that line alone. A line feed is never the second
    // byte of a GBK character, so the bytes can be searched directly.
    const size_t lineStart = text.find_last_of('\n', static_cast<size_t>(start - 1));
    const size_t from = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    const size_t lineEnd = text.find('\n', static_cast<size_t>(start - 1));
    const size_t to = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
    return Concat(text.substr(0, from), text.substr(to));
  }
  const int cutEnd = end - 1 + TextLength(endMarker);
  return Concat(TextLeft(text, start - 1), TextRight(text, length - cutEnd));
}

namespace {

// The first two bytes of every navigation word (each is longer than that), so that a text is
// searched for all the words in one walk over its characters, and a word is compared only where
// its first two bytes stand.
const std::bitset<65536>& NavigationWordStarts() {
  static const std::bitset<65536> starts = [] {
    std::bitset<65536> made;
    for (const std::string_view word : navigationWords)
      made.set(static_cast<unsigned char>(word[0]) << 8 | static_cast<unsigned char>(word[1]));
    return made;
  }();
  return starts;
}

// Whether a navigation word starts at `at` and ends by `end`.
bool NavigationWordAt(std::string_view text, size_t at, size_t end) {
  if (at + 1 >= end || !NavigationWordStarts().test(static_cast<unsigned char>(text[at]) << 8 |
                                                    static_cast<unsigned char>(text[at + 1]))) {
    return false;
  }
  return std::any_of(navigationWords.begin(), navigationWords.end(), [&](std::string_view word) {
    return word.size() <= end - at && text.compare(at, word.size(), word) == 0;
  });
}

}  // namespace

Text FilterNavigationLines(int count, const TextArray& lines) {
  Text result;
  const int last = std::max(0, std::min(count, ArrayCount(lines)));
  size_t bytes = 0;
  for (int i = 0; i < last; ++i)
    bytes += lines[static_cast<size_t>(i)].size() + 2;
  result.reserve(bytes);
  for (int i = 0; i < last; ++i) {
    const std::string_view line = lines[static_cast<size_t>(i)];
    const bool navigation =
        std::any_of(navigationWords.begin(), navigationWords.end(),
                    [&](std::string_view word) { return FindText(line, word) != -1; });
    if (!navigation) {
      result += line;
      result += "\r\n";
    }
  }
  return result;
}

Text FilterNavigationText(std::string_view text) {
  Text result;
  result.reserve(text.size() + 2);
  // One walk over the characters finds both the line breaks, as SplitText finds them (a CR LF that
  // starts on a character), and the words. No word holds a CR or an LF, so a word found from a
  // character of a line lies within that line.
  size_t lineStart = 0;
  bool navigation = false;
  const auto endLine = [&](size_t lineEnd) {
    if (!navigation) {
      result.append(text, lineStart, lineEnd - lineStart);
      result += "\r\n";
    }
  };
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      endLine(i);
      i += 2;
      lineStart = i;
      navigation = false;
      continue;
    }
    if (!navigation) navigation = NavigationWordAt(text, i, text.size());
    i += CharWidth(text, i);
  }
  if (lineStart < text.size()) endLine(text.size());
  return result;
}
