/*
 * Tests RegexObject, which compiles a pattern against an ANSI (GBK) subject in one Create call and
 * then answers questions about that run: match and group text, byte offsets, counts, and
 * replacement. Patterns and subjects are written here in UTF-8, converted with G before Create,
 * and results are converted back with GbkToUtf8 before they are compared. The parameterized suites
 * compare whole match lists with what a JavaScript engine returns for the same pattern and flags,
 * including corners that PCRE2 reads differently. The plain tests cover rejected patterns, the
 * empty state, index bounds, offsets, the quote marker option, copies and Replace. Each Create
 * replaces the previous run's results, so a failed Create leaves no matches behind.
 */
#include "extract/regex_object.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "text/codepage.h"

namespace {

// Converts a UTF-8 literal to the ANSI text that Create takes; the offset tests below count its
// bytes as GBK, for example two bytes per Chinese character.
Text G(std::string_view utf8) {
  return Utf8ToAnsi(utf8);
}

// One row of a match suite; the defaults (ignore case, multiline, global) mirror the JavaScript
// flags "gim".
struct MatchCase {
  const char* name;
  const char* pattern;                // UTF-8
  std::string subject;                // UTF-8
  std::vector<std::string> expected;  // UTF-8
  // Aggregate initialization fills the trailing flags by position: caseSensitive, then multiline,
  // then global. So {..., false, true, false} turns off only global, and {..., false, false} turns
  // off only multiline.
  bool caseSensitive = false;
  bool multiline = true;
  bool global = true;
};

// The case's name where a failure or a test listing shows the parameter.
void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << c.name;
}

// An empty fixture; each row reaches the test body through GetParam.
class RegexMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(RegexMatchTest, FindsTheExpectedMatches) {
  const MatchCase& c = GetParam();
  RegexObject regex;
  // The test stops here if the pattern is rejected, since comparing match lists would then mean
  // nothing.
  ASSERT_TRUE(regex.Create(G(c.pattern), G(c.subject), c.caseSensitive, c.multiline, c.global));
  std::vector<std::string> found;
  // Match indices are 1-based, so the loop runs from 1 to MatchCount inclusive; MatchText(0)
  // returns "" (see Submatches).
  for (int i = 1; i <= regex.MatchCount(); ++i)
    found.push_back(GbkToUtf8(regex.MatchText(i)));
  // The whole vector is compared, so the order and number of matches count, and empty matches
  // count too.
  EXPECT_EQ(found, c.expected);
}

// General behaviour under "gim" unless a row says otherwise. "^" over "a\r\nb" matches at byte 0,
// after the \r and after the \n, so it gives three empty matches. "x*" over "axb" gives "", "x",
// then an empty match where "x" ended, and one at the end. An empty pattern over "第一" gives three
// matches, not five, so the scan steps by character rather than by GBK byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegexMatchTest,
    ::testing::Values(
        MatchCase{"IgnoresCaseByDefault", "a", "A a", {"A", "a"}},
        MatchCase{"CaseSensitive", "a", "A a", {"a"}, true},
        MatchCase{"NotGlobal", "a", "A a", {"A"}, false, true, false},
        MatchCase{"CaretAfterCrLf", "^b", "a\r\nb", {"b"}},
        MatchCase{"CaretNotMultiline", "^b", "a\r\nb", {}, false, false},
        MatchCase{"CaretAfterLoneCr", "^b", "a\rb", {"b"}},
        MatchCase{"DollarBeforeCr", "a$", "a\r\nb", {"a"}},
        MatchCase{"DollarNotBeforeFinalBreak", "a$", "a\n", {}, false, false},
        MatchCase{"DollarAtEnd", "b$", "a\nb", {"b"}, false, false},
        MatchCase{"EveryLineStart", "^", "a\r\nb", {"", "", ""}},
        MatchCase{"EveryLineEnd", "$", "a\r\nb", {"", "", ""}},
        MatchCase{"CaretInsideClassIsLiteral", "[\\^x]+", "a^x", {"^x"}},
        MatchCase{"DotSkipsLineFeed", "a.b", "a\nb", {}},
        MatchCase{"DotTakesCarriageReturn", "a.b", "a\rb", {"a\rb"}},
        MatchCase{"ChineseCharactersAreCharacters", "^..$", "第一", {"第一"}},
        MatchCase{"UnicodeEscape", "\\u7b2c\\d+", "第12章", {"第12"}},
        MatchCase{"UnicodeEscapeRange", "[\\u4e00-\\u9fa5]+", "ab第一章cd", {"第一章"}},
        MatchCase{"HexEscape", "\\x41\\u0042", "xAB", {"AB"}, true},
        MatchCase{"Lazy", "<b>(.*?)</b>", "<b>x</b><b>y</b>", {"<b>x</b>", "<b>y</b>"}},
        MatchCase{"Greedy", "<b>(.*)</b>", "<b>x</b><b>y</b>", {"<b>x</b><b>y</b>"}},
        MatchCase{"NonCapturing", "(?:ab)+", "ababx", {"abab"}},
        MatchCase{"Lookahead", "\\d+(?=元)", "10元 20角", {"10"}},
        MatchCase{"NegativeLookahead", "\\d+(?!\\d|元)", "10元 20角", {"20"}},
        MatchCase{"BackReference", "(\\w)\\1", "aabcc", {"aa", "cc"}},
        MatchCase{"UnsetGroupMatchesEmpty", "(x)?\\1y", "y", {"y"}},
        MatchCase{"NegatedClass", "[^,]+", "a,b,,c", {"a", "b", "c"}},
        MatchCase{"WhiteSpaceClass",
                  "a\\sb",
                  "a\tb a\vb a\fb a b a\rb",
                  {"a\tb", "a\vb", "a\fb", "a b", "a\rb"}},
        MatchCase{"EmptyMatchMovesOn", "x*", "axb", {"", "x", "", ""}},
        MatchCase{"EmptyMatchMovesOnByCharacter", "", "第一", {"", "", ""}},
        MatchCase{
            "ChapterLinks",
            "<a href=\"(/\\d+/\\d+\\.html)\">([^<]*)</a>",
            "<li><a href=\"/1/1.html\">第一章</a></li><li><a href=\"/1/2.html\">第二章</a></li>",
            {"<a href=\"/1/1.html\">第一章</a>", "<a href=\"/1/2.html\">第二章</a>"}}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

// Builds expected lists for the huge-bound rows, such as 70000 single-"a" matches, without writing
// them out.
std::vector<std::string> Repeated(const std::string& text, size_t count) {
  return std::vector<std::string>(count, text);
}

// The corners of the pattern language that PCRE2 reads otherwise. Every expected list is what a
// JavaScript engine returns for subject.match(new RegExp(pattern, "gim")).
INSTANTIATE_TEST_SUITE_P(
    EcmaScript, RegexMatchTest,
    ::testing::Values(
        // A range with a class escape at an end is no range: the hyphen is itself.
        MatchCase{"LinkWithWordHyphenDot",
                  "href=\"([\\w-./]+)\"",
                  "<a href=\"/book/1-2.html\">x</a>",
                  {"href=\"/book/1-2.html\""}},
        MatchCase{"WordThenHyphen", "[\\w-.]+", "a-b.c d", {"a-b.c", "d"}},
        MatchCase{"SpaceHyphenDigit", "[\\s-\\d]+", "a 1-2 b", {" 1-2 "}},
        MatchCase{"LetterHyphenDigit", "[a-\\d]+", "xa-5b", {"a-5"}},
        MatchCase{"ChineseHyphenSpace", "[第-\\s]+", "x第-\t章", {"第-\t"}},
        MatchCase{"HyphenAfterRange", "[a-z-\\d]+", "q-7!", {"q-7"}},
        MatchCase{"DigitThenHyphenAtEnd", "[\\d-]+", "1-2", {"1-2"}},
        // Classes that look like POSIX syntax are plain classes.
        MatchCase{"DotsClass", "[..]", "a.b", {"."}},
        MatchCase{"DotLetterDotClass", "[.a.]+", "xa.b", {"a."}},
        MatchCase{"ColonClass", "[:a:]+", "x:a", {":a"}},
        MatchCase{"EqualsClass", "[==]", "a=b", {"="}},
        MatchCase{"DotCommaDotClass", "[.,.]+", "a.,b", {".,"}},
        MatchCase{"NegatedColonClass", "[^:a:]+", "a:bc", {"bc"}},
        // \N beyond the groups: a legacy octal escape, or the digit itself.
        MatchCase{"OneWithoutGroup",
                  "\\1",
                  "a\x01"
                  "b",
                  {"\x01"}},
        MatchCase{"EightWithoutGroup", "\\8", "a8b", {"8"}},
        MatchCase{"TwelveIsLineFeed", "\\12", "a\nb", {"\n"}},
        MatchCase{"EighteenIsOneThenEight",
                  "\\18",
                  "a\x01"
                  "8b",
                  {"\x01"
                   "8"}},
        MatchCase{"TwelveWithOneGroup", "(a)\\12", "aa\n", {"a\n"}},
        MatchCase{"ThreeOctalDigits", "\\101", "A", {"A"}},
        MatchCase{"OctalStopsBelow256", "\\400", " 0", {" 0"}},
        MatchCase{"ForwardReference", "\\1(a)", "a", {"a"}},
        MatchCase{"RepeatedReferenceToUnsetGroup", "\\1+x(a)", "xab", {"xa"}},
        MatchCase{"RepeatedSurrogateOnly", "\\ud83d\\ude00*|b", "ab", {"b"}},
        MatchCase{"OneInClass", "[\\1]", "\x01", {"\x01"}},
        MatchCase{"EightInClass", "[\\8]", "8", {"8"}},
        MatchCase{"TwelveInClass", "[\\12]", "\n", {"\n"}},
        MatchCase{"NotWordBoundaryInClass", "[\\B]", "B", {"B"}},
        MatchCase{"ControlDigitInClass", "[\\c1]", "\x11", {"\x11"}},
        MatchCase{"BackslashCInClass", "[\\c]+", "\\c", {"\\c"}},
        MatchCase{"BackslashCDigit", "\\c1", "\\c1", {"\\c1"}},
        // Braces that are no quantifier are literal.
        MatchCase{"OpenRange", "a{,5}", "a{,5}", {"a{,5}"}},
        MatchCase{"UnclosedBrace", "x{1,2", "x{1,2", {"x{1,2"}},
        MatchCase{"ClosingBrackets", "}]", "}]", {"}]"}},
        // Lookaheads may be repeated.
        MatchCase{"LookaheadTwice", "(?=a){2}", "ab", {""}},
        MatchCase{"LookaheadAnyTimes", "(?=a)*", "ab", {"", "", ""}},
        MatchCase{"NegativeLookaheadOnceOrMore", "(?!a)+", "ba", {"", ""}},
        MatchCase{"EmptyClassRepeated", "[]*", "ab", {"", "", ""}},
        // Surrogate escapes are valid; a decoded subject never holds a lone surrogate.
        MatchCase{"SurrogateRangesOrNonAscii",
                  "[\\ud800-\\udbff][\\udc00-\\udfff]|[^\\x00-\\x7f]",
                  "a第b",
                  {"第"}},
        MatchCase{"LoneSurrogateOrB", "\\ud800|b", "abc", {"b"}},
        MatchCase{"AnythingButSurrogates", "[^\\ud800-\\udfff]+", "a第b", {"a第b"}},
        // Bounds above 65535.
        MatchCase{"ExactlySeventyThousand", "a{70000}", std::string(70000, 'a'),
                  Repeated(std::string(70000, 'a'), 1)},
        MatchCase{"OneShortOfSeventyThousand", "a{70000}", std::string(69999, 'a'), {}},
        MatchCase{"AnchoredSeventyThousand", "^a{70000}$", std::string(70001, 'a'), {}},
        MatchCase{"UpToSeventyThousand",
                  "a{0,70000}",
                  std::string(70001, 'a'),
                  {std::string(70000, 'a'), "a", ""}},
        MatchCase{"OneToSeventyThousand",
                  "a{1,70000}",
                  std::string(140001, 'a'),
                  {std::string(70000, 'a'), std::string(70000, 'a'), "a"}},
        MatchCase{"OneToSeventyThousandThenB",
                  "a{1,70000}b",
                  std::string(70001, 'a') + "b",
                  {std::string(70001, 'a').substr(1) + "b"}},
        MatchCase{"SeventyThousandOrOneMore",
                  "a{70000,70001}",
                  std::string(140001, 'a'),
                  {std::string(70001, 'a'), std::string(70000, 'a')}},
        MatchCase{"AtLeastBeyondLimit", "a{65536,}", std::string(70000, 'a'),
                  Repeated(std::string(70000, 'a'), 1)},
        MatchCase{"LazyToSeventyThousand", "a{1,70000}?", std::string(70000, 'a'),
                  Repeated("a", 70000)},
        MatchCase{"GroupUpToSeventyThousand", "(?:ab){0,70000}", "ababx", {"abab", "", ""}},
        MatchCase{"GroupLazyHugeBound", "(?:ab){1,99999999999}?", "ababx", {"ab", "ab"}},
        MatchCase{"DotHugeBound", ".{0,99999999999}", "abc\ndef", {"abc", "", "def", ""}},
        MatchCase{"EmptyClassHugeBound", "[]{0,99999999999}", "ab", {"", "", ""}}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

// What the translation to PCRE2 rewrites, judged by the matches. The rows come from
// tests/extract/regex_expected.js, which prints them with the matches a JavaScript engine finds
// (node); run it again to regenerate them.
INSTANTIATE_TEST_SUITE_P(
    Translation, RegexMatchTest,
    ::testing::Values(
        MatchCase{"LineAnchors", "^a$", "a\r\na\nba\ra", {"a", "a", "a"}},
        MatchCase{"SubjectAnchors", "^a$", "a\na", {}, false, false},
        MatchCase{"SubjectAnchorsWholeSubject", "^a$", "a", {"a"}, false, false},
        MatchCase{"DollarInNegatedClass", "[^$]", "$a", {"a"}},
        MatchCase{"AnchorsInClass", "[a^$]+", "x^$a", {"^$a"}, false, false},
        MatchCase{"EscapedAnchors", "\\^\\$", "a^$", {"^$"}},
        MatchCase{"EmptyClassThenCaret", "[]^", "ab", {}, false, false},
        MatchCase{"EmptyClassInLookbehind", "(?<=[])|b", "ab", {"b"}},
        MatchCase{"EmptyClassInNegativeLookbehind", "(?<![])a", "ab", {"a"}},
        MatchCase{"RepeatedEmptyClassInLookbehind", "(?<=x[]*)a", "xa a", {"a"}},
        MatchCase{"EmptyClassTwice", "[]{2}|a", "ab", {"a"}},
        MatchCase{"UnicodeEscapeChinese", "\\u4e00", "一二", {"一"}},
        MatchCase{"UnicodeEscapeRangeUpperHex", "[\\u4e00-\\u9FA5]+", "a一龥b", {"一龥"}},
        MatchCase{"ShortUnicodeEscapeIsLetters", "\\u12", "u12", {"u12"}},
        MatchCase{"ShortHexEscapeIsLetters", "\\x41\\x4", "Ax4", {"Ax4"}},
        MatchCase{"VerticalTab", "\\v", "a\vb", {"\v"}},
        MatchCase{"ControlLetterAndNotControl", "\\cJ\\c1", "a\n\\c1", {"\n\\c1"}},
        MatchCase{"UnknownEscapesAreLetters", "\\e\\h\\z\\Q", "ehzQ", {"ehzQ"}},
        MatchCase{"KnownEscapes", "\\d\\s\\w\\b\\n\\r\\t\\f\\.", "1 a\n\r\t\f.", {"1 a\n\r\t\f."}},
        MatchCase{"NamedBackReference", "(?<n>a)\\k<n>", "aab", {"aa"}},
        MatchCase{"KWithoutNamedGroups", "\\k<n>", "k<n>", {"k<n>"}},
        MatchCase{"PosixLookingClass", "[[:alpha:]]", "a] :] x", {"a]", ":]"}},
        MatchCase{"ChineseThenEnd", "第\\d+章$", "第1章\n第12章", {"第12章"}, false, false},
        MatchCase{"ReferenceThenOctal", "(a)\\1\\2", "aa\x02", {"aa\x02"}},
        MatchCase{"TenIsAReferenceWithTenGroups",
                  "\\10(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)",
                  "abcdefghij",
                  {"abcdefghij"}},
        MatchCase{"HyphenNextToClassEscapes", "[\\w-.][a-\\d]+", "x.a-5", {".a-5"}},
        MatchCase{"PosixLookingMembers", "[.a.][:a:][=a=]", ".:=", {".:="}},
        MatchCase{"OptionalLookaheadNeverApplies", "(?=(a))?\\1", "aab", {"", "", "", ""}},
        MatchCase{"StarredLookaheadNeverApplies", "(?=(a))*\\1", "aab", {"", "", "", ""}},
        MatchCase{"LookaheadUpToThreeNeverApplies", "(?=(a)){0,3}\\1", "aab", {"", "", "", ""}},
        MatchCase{"LazyOptionalLookahead", "(?=(a))??\\1", "aab", {"", "", "", ""}},
        MatchCase{"LookaheadOneToThreeAppliesOnce", "(?=(a)){1,3}\\1", "aab", {"a", "a"}},
        MatchCase{"LookaheadPlusAppliesOnce", "(?=(a))+\\1", "aab", {"a", "a"}},
        MatchCase{"LookaheadHugeCount", "(?=a){70000}a", "ab", {"a"}},
        MatchCase{"OptionalNegativeLookahead", "(?!(a))?b", "aab", {"b"}},
        MatchCase{"OptionalGroupOfLookahead", "(?:(?=(a)))?\\1", "aab", {"", "", "", ""}},
        MatchCase{"GroupOfLookaheadUpToTwo", "(?:(?=(a))){0,2}\\1", "aab", {"", "", "", ""}},
        MatchCase{"CapturingGroupOfLookahead", "((?=a))?a", "aab", {"a", "a"}},
        MatchCase{"OptionalGroupOfAnchor", "(?:^)*a", "ab", {"a"}},
        MatchCase{"AlternativesOfLookaheadsStarred", "(?:(?=a)|(?=b))*", "cc", {"", "", ""}},
        MatchCase{"GroupWithAlternativesNoTimesInLookahead", "(?=(?:a|b){0})", "ab", {"", "", ""}},
        MatchCase{"GroupNoTimesThenReference", "(?:(a)|b){0}\\1", "ab", {"", "", ""}},
        MatchCase{"GroupNoTimesInLookbehind", "(?<=(?:ab){0}c)d", "cd", {"d"}},
        MatchCase{"OptionalLookaheadInLookbehind", "(?<=(?=a)?b)c", "bc", {"c"}},
        MatchCase{"GroupThatConsumesStillRepeats", "(?:(a)|b)?\\1", "aab", {"aa", "b", ""}},
        MatchCase{"KelvinSignIsNotK", "\\u212a", "kK", {}},
        MatchCase{"LongSIsNotS", "\\u017f", "sS", {}},
        MatchCase{"OhmSignIsNotOmega", "\\u2126", "ωΩ", {}},
        MatchCase{"ThetaSymbolCapitalIsNotTheta", "\\u03f4", "θΘ", {}},
        MatchCase{"CapitalSharpSAndYpogegrammeni", "\\u1e9e|\\u1f80|\\u1fb3", "aA", {}},
        MatchCase{"KelvinSignRepeated", "\\u212a{2}|k", "k", {"k"}},
        MatchCase{"KelvinSignInClass", "[\\u212a]|[\\u017f\\u2126]", "kKsSωΩ", {}},
        MatchCase{"KelvinSignInNegatedClass", "[^\\u212a]+", "kK", {"kK"}},
        MatchCase{"KelvinSignAmongOthersInNegatedClass", "[^\\u212ax]+", "kKxa", {"kK", "a"}},
        MatchCase{"RangeOverKelvinSign", "[\\u2100-\\u2130]", "kKωΩ", {}},
        MatchCase{"RangeFromLongS", "[\\u017f-\\u0180]+", "sS", {}},
        MatchCase{"NegatedRangeFromLongS", "[^\\u017f-\\u0180]+", "sS", {"sS"}},
        MatchCase{"RangeAroundKelvinSign", "[\\u2120-\\u212a\\w]+", "kK_", {"kK_"}},
        MatchCase{"ThetaSymbolFoldsToTheta", "\\u03d1", "θΘ", {"θ", "Θ"}},
        MatchCase{"OmegaFolds", "\\u03c9", "ωΩ", {"ω", "Ω"}},
        MatchCase{"AsciiRangeFolds", "[a-z]+", "kKsS", {"kKsS"}},
        MatchCase{"NotWordIsNotLetters", "\\W", "kKsS", {}},
        MatchCase{"NegatedLetter", "[^k]", "kK", {}},
        MatchCase{"CaseSensitiveKelvinSign", "\\u212a|k", "kK", {"k"}, true}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

// Each pattern here must make Create return false and leave no matches.
TEST(RegexObjectTest, PatternsThatEcmaScriptRejectsFindNothing) {
  // Each of these throws a SyntaxError in a JavaScript engine; PCRE2 alone would accept most.
  const char* const patterns[] = {
      "^*",    "$+",         "${0}",         "c|^*",   "\\b*",
      "\\B+",  "(?<=a)?",    "(?<!a){2}",    "a**",    "a{2}{3}",
      "a*+",   "a?+",        "{2}",          "(?i)a",  "(?#x)a",
      "(?>a)", "a(?|b)",     "(*ACCEPT)a",   "a{3,2}", "a{70001,70000}",
      "[b-a]", "(?<n>a)\\k", "(?<n>a)[\\k]", "a\\",
  };
  // A fresh object per pattern, so one pattern's failure cannot hide another's.
  for (const char* pattern : patterns) {
    RegexObject regex;
    // A successful run first, so that a zero count afterwards proves the failed Create cleared
    // earlier matches rather than never having had any.
    ASSERT_TRUE(regex.Create("a", "a"));
    // The subject holds ^, $, *, + and {2}, so a pattern that was accepted as literal text would
    // find something here. The pattern is streamed into the failure message.
    EXPECT_FALSE(regex.Create(pattern, "abc^$*+{2}")) << pattern;
    EXPECT_EQ(regex.MatchCount(), 0) << pattern;
  }
}

// A default-constructed object answers every query with zero or "", including Replace with no
// argument and GetPattern.
TEST(RegexObjectTest, EmptyBeforeAnyCreate) {
  RegexObject regex;
  EXPECT_EQ(regex.MatchCount(), 0);
  EXPECT_EQ(regex.MatchText(1), "");
  EXPECT_EQ(regex.SubmatchCount(), 0);
  EXPECT_EQ(regex.SubmatchText(1, 1), "");
  EXPECT_EQ(regex.GetPattern(), "");
  EXPECT_EQ(regex.Replace(), "");
}

// A pattern that fails to compile clears the matches from the earlier successful run.
TEST(RegexObjectTest, BadPatternFailsAndDropsEarlierMatches) {
  RegexObject regex;
  ASSERT_TRUE(regex.Create("a", "aaa"));
  ASSERT_EQ(regex.MatchCount(), 3);
  // "(" is an unclosed group, so Create returns false.
  EXPECT_FALSE(regex.Create("(", "aaa"));
  EXPECT_EQ(regex.MatchCount(), 0);
  EXPECT_EQ(regex.MatchText(1), "");
  // With no run, Replace returns "" rather than the subject left unchanged.
  EXPECT_EQ(regex.Replace("b"), "");
  // GetPattern still reports the rejected pattern's text.
  EXPECT_EQ(regex.GetPattern(), "(");
}

// Nested quantifiers over 40 "a"s followed by "!" cannot match and try on the order of 2^40
// splits. The engine's limit must turn this into a failed Create with no matches, just as a syntax
// error would.
TEST(RegexObjectTest, RunawayBacktrackingFailsLikeABadPattern) {
  RegexObject regex;
  ASSERT_TRUE(regex.Create("a", "a"));
  const Text subject = std::string(40, 'a') + "!";
  // There is no "b" or "c" anywhere in the subject, so every split of the "a"s is tried before the
  // match fails.
  EXPECT_FALSE(regex.Create("(a+)+(b|c)", subject));
  EXPECT_EQ(regex.MatchCount(), 0);
  EXPECT_EQ(regex.Replace(), "");
}

// A lazy group over 200000 characters backtracks very deeply; Create must still succeed and
// capture the whole body as group 1 of match 1.
TEST(RegexObjectTest, LongLazyScanDoesNotRunOutOfStack) {
  // A lazy group repeated over a long subject backtracks deeply; it must still match.
  const Text body(200000, 'x');
  const Text subject = "<div id=\"content\">" + body + "</div>";
  RegexObject regex;
  // (?:.|\n) also takes line feeds, which "." alone skips.
  ASSERT_TRUE(regex.Create("<div id=\"content\">((?:.|\\n)*?)</div>", subject));
  ASSERT_EQ(regex.MatchCount(), 1);
  EXPECT_EQ(regex.SubmatchText(1, 1), body);
}

// SubmatchText takes a 1-based match index, then a 1-based group index. Indices outside either
// range return "".
TEST(RegexObjectTest, Submatches) {
  RegexObject regex;
  ASSERT_TRUE(regex.Create("(\\d+)-(\\d+)", "12-34 5-6"));
  EXPECT_EQ(regex.SubmatchCount(), 2);
  // Match 1 is "12-34", so its group 2 is "34"; match 2 is "5-6", so its group 1 is "5".
  EXPECT_EQ(regex.SubmatchText(1, 2), "34");
  EXPECT_EQ(regex.SubmatchText(2, 1), "5");
  EXPECT_EQ(regex.SubmatchText(1, 0), "");
  EXPECT_EQ(regex.SubmatchText(1, 3), "");
  EXPECT_EQ(regex.SubmatchText(3, 1), "");
  EXPECT_EQ(regex.MatchText(0), "");
  EXPECT_EQ(regex.MatchText(3), "");

  // A run with no match reports zero groups, even though the pattern has one.
  ASSERT_TRUE(regex.Create("(\\d+)", "abc"));
  EXPECT_EQ(regex.SubmatchCount(), 0);
}

// Offsets are byte positions in the GBK subject. "第一章" takes bytes 0-5, so "12" starts at 6. Then
// come the space (8) and "a" (9), so "3" is at 10.
TEST(RegexObjectTest, OffsetsCountBytesOfTheGbkSubject) {
  RegexObject regex;
  ASSERT_TRUE(regex.Create("(x)?(\\d+)", G("第一章12 a3")));
  int offset = 0;
  EXPECT_EQ(regex.MatchText(1, &offset), "12");
  EXPECT_EQ(offset, 6);
  EXPECT_EQ(regex.SubmatchText(2, 2, &offset), "3");
  EXPECT_EQ(offset, 10);
  // Group 1 (x)? takes no part in the match, so it yields "" and the offset is set to -1.
  EXPECT_EQ(regex.SubmatchText(1, 1, &offset), "");
  EXPECT_EQ(offset, -1);
  // An out-of-range match index also sets the offset to -1.
  EXPECT_EQ(regex.MatchText(5, &offset), "");
  EXPECT_EQ(offset, -1);
}

// An optional lookahead with a lower count of 0 never applies, so its group stays unset (offset
// -1). With {1,1} it applies, and group 1 captures "abc" at offset 0 although the match itself is
// only "a".
TEST(RegexObjectTest, RepeatedLookaheadSetsItsGroupOnlyWhenItMustApply) {
  // The standard's own cases for a quantified lookahead: with a lower count of 0 the lookahead
  // never applies and its group stays unset; with {1,1} it applies.
  RegexObject regex;
  ASSERT_TRUE(regex.Create("(?:(?=(abc)))?a", "abc"));
  int offset = 0;
  EXPECT_EQ(regex.MatchText(1), "a");
  EXPECT_EQ(regex.SubmatchText(1, 1, &offset), "");
  EXPECT_EQ(offset, -1);
  ASSERT_TRUE(regex.Create("(?:(?=(abc))){1,1}a", "abc"));
  EXPECT_EQ(regex.MatchText(1), "a");
  EXPECT_EQ(regex.SubmatchText(1, 1, &offset), "abc");
  EXPECT_EQ(offset, 0);
}

// Builds a byte string with every single byte from 1 to 0xFF, then every pair of lead 0x81-0xFE
// and trail 0x40-0xFE (126 × 191 = 24066 pairs). It decodes the string once and checks that none
// of the listed characters appears.
TEST(RegexObjectTest, SubjectsHoldNoneOfTheOwnCaseCharacters) {
  // Ignoring case, a subject's Kelvin sign would still match a pattern's k (a known difference);
  // no subject holds one, since no GBK text decodes to any of these characters.
  std::string every;
  for (int single = 1; single <= 0xFF; ++single)
    every += static_cast<char>(single);
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      every += static_cast<char>(lead);
      every += static_cast<char>(trail);
    }
  }
  // The decoded UTF-8 is searched for each character, and any hit is named in the failure message.
  const std::string decoded = GbkToUtf8(every);
  // The long s, capital theta symbol, capital sharp s, the Greek letters with a ypogegrammeni,
  // the Ohm sign, the Kelvin sign and the Angstrom sign.
  const char* const characters[] = {"\u017f", "\u03f4", "\u1e9e", "\u1f80", "\u1faf",
                                    "\u1fb3", "\u1fbc", "\u1fc3", "\u1fcc", "\u1ff3",
                                    "\u1ffc", "\u2126", "\u212a", "\u212b"};
  for (const char* character : characters) {
    EXPECT_EQ(decoded.find(character), std::string::npos) << character;
  }
}

// Asks for offsets out of order and more than once, so no answer can depend on the query before
// it.
TEST(RegexObjectTest, OffsetsInAnyOrder) {
  // "第一章" and "第二章" are six bytes each in GBK, "三" two; the zero byte is one.
  RegexObject regex;
  // std::string("\0a", 2) keeps the zero byte, which a plain literal would end at. Tracing the
  // subject: "a" at 6, then a space at 7, "第二章" at 8-13, "a" at 14, a space at 15, "三" at 16-17,
  // "a" at 18, the zero byte at 19 and "a" at 20.
  const Text subject = G("第一章a 第二章a 三a") + std::string("\0a", 2);
  ASSERT_TRUE(regex.Create("a", subject));
  ASSERT_EQ(regex.MatchCount(), 4);
  const int expected[] = {6, 14, 18, 20};
  const int order[] = {1, 2, 3, 4, 2, 1, 4, 3, 3};
  for (const int index : order) {
    // Starting from -2 shows that MatchText wrote the offset, since neither -1 nor any real offset
    // equals it.
    int offset = -2;
    EXPECT_EQ(regex.MatchText(index, &offset), "a");
    EXPECT_EQ(offset, expected[index - 1]) << "match " << index;
  }
  // A new run counts from its own start.
  ASSERT_TRUE(regex.Create("a", G("第一章第一章第一章第一章a")));
  int offset = -2;
  EXPECT_EQ(regex.MatchText(1, &offset), "a");
  EXPECT_EQ(offset, 24);
}

// Passing the sixth argument to Create as true turns each "#引号" in the pattern into a double quote
// before compiling, and GetPattern then reports the rewritten pattern.
TEST(RegexObjectTest, QuoteMarker) {
  const Text pattern = G("href=#引号(.*?)#引号");
  const Text subject = "<a href=\"/1.html\">";
  RegexObject regex;
  ASSERT_TRUE(regex.Create(pattern, subject, false, true, true, true));
  EXPECT_EQ(regex.GetPattern(), "href=\"(.*?)\"");
  ASSERT_EQ(regex.MatchCount(), 1);
  EXPECT_EQ(regex.SubmatchText(1, 1), "/1.html");

  // Without that flag the marker stays literal, GetPattern returns the pattern unchanged, and
  // nothing matches.
  ASSERT_TRUE(regex.Create(pattern, subject));
  EXPECT_EQ(regex.GetPattern(), pattern);
  EXPECT_EQ(regex.MatchCount(), 0);
}

// A copy keeps the two matches of "b" in "abcb" even after the original's next Create fails, so
// its Replace("-") still gives "a-c-".
TEST(RegexObjectTest, CopySharesTheMatchesOfItsTime) {
  RegexObject regex;
  ASSERT_TRUE(regex.Create("b", "abcb"));
  const RegexObject copy(regex);
  EXPECT_FALSE(regex.Create("(", "x"));
  EXPECT_EQ(copy.MatchCount(), 2);
  EXPECT_EQ(copy.Replace("-"), "a-c-");
}

// One Replace row, written in UTF-8; global defaults to true, and false replaces only the first
// match.
struct ReplaceCase {
  const char* pattern;
  const char* subject;
  const char* replacement;
  const char* expected;
  bool global = true;
};

// The replacement syntax follows JavaScript: $n is a group, $& the whole match, $$ a dollar, $`
// the text before and $' the text after. A $ with no matching group stays literal, so "$2$1$0$"
// with one group gives "$2a$0$". With ten groups, $10 is group 10 and $11 reads as group 1
// followed by "1". "x*" over "ab" matches empty at 0, 1 and 2, which gives "-a-b-".
TEST(RegexObjectTest, Replace) {
  const ReplaceCase cases[] = {
      {"\\n\\s*\\r", "x\r\n\r\ny", "", "x\r\ny"},
      {"(\\w+)@(\\w+)", "me@host", "$2 at $1", "host at me"},
      {"b", "abc", "[$&$$]", "a[b$]c"},
      {"b", "abc", "$`|$'", "aa|cc"},
      {"(a)", "a", "$2$1$0$", "$2a$0$"},
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "abcdefghij", "$10-$11", "j-a1"},
      {"a", "aaa", "b", "baa", false},
      {"章", "第一章第二章", "节", "第一节第二节"},
      {"x*", "ab", "-", "-a-b-"},
  };
  // A fresh object for each row, so no row sees another's results.
  for (const ReplaceCase& c : cases) {
    RegexObject regex;
    // The row's global flag is the fifth argument; matching is case-insensitive and multiline, and
    // the pattern is streamed on failure.
    ASSERT_TRUE(regex.Create(G(c.pattern), G(c.subject), false, true, c.global)) << c.pattern;
    EXPECT_EQ(GbkToUtf8(regex.Replace(G(c.replacement))), c.expected) << c.pattern;
  }
}

}  // namespace
