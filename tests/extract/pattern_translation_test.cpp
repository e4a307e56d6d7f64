// What the translated string itself promises. What the translation means is judged by the
// matches it finds, in regex_object_test.cpp.
#include "extract/pattern_translation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The blank-line pattern is compiled over GBK bytes, without PCRE2's UTF mode, so its
// translation must stay plain ASCII that means the same over bytes.
TEST(PatternTranslationTest, BlankLinePatternStaysAsItIs) {
  EXPECT_EQ(TranslatePattern("\\n\\s*\\r", true, true), std::optional<std::string>("\\n\\s*\\r"));
}

// Only ASCII syntax is rewritten: every other character is copied byte for byte, so the result
// is valid UTF-8 whenever the input is.
TEST(PatternTranslationTest, CopiesOtherCharactersAsTheyAre) {
  for (const bool ignoreCase : {false, true}) {
    const std::optional<std::string> translated =
        TranslatePattern("第\\d+章[一-十]", false, ignoreCase);
    ASSERT_TRUE(translated.has_value());
    EXPECT_NE(translated->find("第"), std::string::npos);
    EXPECT_NE(translated->find("章"), std::string::npos);
    EXPECT_NE(translated->find("[一-十]"), std::string::npos);
  }
}

TEST(PatternTranslationTest, NoResultForWhatEcmaScriptRejects) {
  const char* const patterns[] = {
      "^*", "a**", "a{2}{3}", "(?i)a", "(?<n>a)\\k", "(?<n>a)[\\k]", "(?<=a)*", "a{3,2}",
  };
  for (const char* pattern : patterns) {
    EXPECT_EQ(TranslatePattern(pattern, true, true), std::nullopt) << pattern;
  }
}

}  // namespace
