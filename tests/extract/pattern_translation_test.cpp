#include "extract/pattern_translation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct TranslationCase {
  const char* pattern;
  bool multiline;
  const char* expected;  // null: ECMAScript rejects the pattern
  size_t longestSubject = std::numeric_limits<size_t>::max();
};

TEST(PatternTranslationTest, RewritesOnlyWhatDiffers) {
  const TranslationCase cases[] = {
      {"^a$", true, "(?<![^\\n\\r])a(?![^\\n\\r])"},
      {"^a$", false, "\\Aa\\z"},
      {"[^$]", true, "[^$]"},
      {"[a^$]", false, "[a^$]"},
      {"\\^\\$", true, "\\^\\$"},
      {"[]^", false, "(?:[])\\A"},
      {"\\u4e00", true, "\\x{4e00}"},
      {"[\\u4e00-\\u9FA5]", true, "[\\x{4e00}-\\x{9fa5}]"},
      {"\\ud83d\\ude00", true, "\\x{d83d}\\x{de00}"},
      {"\\u12", true, "u12"},
      {"\\x41\\x4", true, "\\x{41}x4"},
      {"\\v", true, "\\x{b}"},
      {"\\cJ\\c1", true, "\\x{a}\\\\c1"},
      {"\\e\\h\\z\\Q", true, "ehzQ"},
      {"\\d\\s\\w\\b\\n\\r\\t\\f\\.", true, "\\d\\s\\w\\b\\n\\r\\t\\f\\."},
      {"(?<n>a)\\k<n>", true, "(?<n>a)(?:\\k<n>)"},
      {"(?<n>a)\\k", true, nullptr},
      {"(?<n>a)[\\k]", true, nullptr},
      {"\\k<n>", true, "k<n>"},
      {"[[:alpha:]]", true, "[\\[:alpha:]]"},
      {"第\\d+章$", false, "第\\d+章\\z"},
      {"a\\", true, "a\\"},
      // Back references are written so that PCRE2 cannot read them as octal, and octal escapes
      // so that PCRE2 cannot read them as references.
      {"(a)\\1\\2", true, "(a)(?:\\g{1})\\x{2}"},
      {"\\10(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", true, "(?:\\g{10})(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)"},
      {"[\\w-.][a-\\d]", true, "[\\w\\-.][a\\-\\d]"},
      {"[.a.][:a:][=a=]", true, "[\\.a.][\\:a:][\\=a=]"},
      {"a{,5}x{1,2", true, "a\\{,5\\}x\\{1,2"},
      // Bounds beyond PCRE2's: nested groups for the count, a chain for the range.
      {"a{70000}", true, "(?:(?:a{65535}){1}a{4465})", 100000},
      {"a{70000}", true, "(?:(?!)a)", 69999},
      {"a{0,70000}", true, "a{0,}", 70000},
      {"a{1,70000}", true, "(?:a{1}(?:a{65535}a{0,4464}|a{0,65534}))", 100000},
      {"a{1,70000}?", true, "(?:a{1}(?:a{0,65534}?|a{65535}a{0,4464}?))", 100000},
      {"(?:ab){0,70000}", true, "(?:ab){0,}", 70000},
      {"(?=a){70000}", true, "(?=a){1}", 10},
      {"^*", true, nullptr},
      {"a**", true, nullptr},
      {"a{2}{3}", true, nullptr},
      {"(?i)a", true, nullptr},
  };
  for (const TranslationCase& c : cases) {
    const std::optional<std::string> translated =
        TranslatePattern(c.pattern, c.multiline, c.longestSubject);
    if (c.expected == nullptr) {
      EXPECT_EQ(translated, std::nullopt) << c.pattern;
    } else {
      EXPECT_EQ(translated, std::optional<std::string>(c.expected)) << c.pattern;
    }
  }
}

}  // namespace
