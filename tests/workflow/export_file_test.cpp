// The book's file name from any title: a name that stands on Windows and on Linux, inside the
// program's directory, and the files the exports write under it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "text/codepage.h"
#include "workflow/export_file.h"

namespace {

// Joins `times` copies of `piece`; a count of zero or less gives the empty string.
std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += piece;
  return out;
}

// `title` goes through Utf8ToAnsi before the call, while `expected` is compared as UTF-8, so the
// stem comes back in UTF-8.
struct NameCase {
  const char* what;
  std::string title;     // UTF-8, as the contents page's <title> holds it
  std::string expected;  // the name before its extension, UTF-8
};

TEST(BookFileStem, EveryTitleNamesAFileOnWindowsAndLinux) {
  // Reserved device names get "_" after the base name and before any extension. Trailing dots and
  // spaces are dropped. A title left empty becomes 未命名.
  const NameCase cases[] = {
      {"a plain title", "演示小说", "演示小说"},
      {"slash", "剑来/第二部", "剑来／第二部"},
      {"0x5C second byte", "錦衣夜行", "錦衣夜行"},
      {"0x5C second byte first", "運命", "運命"},
      {"0x5C second bytes and a backslash", "誠\\謀", "誠＼謀"},
      {"the euro sign is one byte", "€\\", "€＼"},
      {"backslash", "a\\b", "a＼b"},
      {"colon", "a:b", "a：b"},
      {"asterisk", "a*b", "a＊b"},
      {"question mark", "a?b", "a？b"},
      {"double quote", "a\"b", "a＂b"},
      {"less than", "a<b", "a＜b"},
      {"greater than", "a>b", "a＞b"},
      {"bar", "a|b", "a｜b"},
      {"all nine", "\\/:*?\"<>|", "＼／：＊？＂＜＞｜"},
      {"parent path", "../../出逃", "..／..／出逃"},
      {"line break", "第一行\r\n第二行", "第一行  第二行"},
      {"control characters", "书\x01\x1b[31m名\x7f", "书  [31m名"},
      {"a title across lines", "\n\t剑来\n", "剑来"},
      {"trailing dots and spaces", "书名. . .", "书名"},
      {"trailing full stop kept", "书名。", "书名。"},
      {"leading dots kept", "...书名", "...书名"},
      {"CON", "CON", "CON_"},
      {"any case", "con", "con_"},
      {"with an extension", "com1.txt", "com1_.txt"},
      {"spaces before the dot", "Nul .tar.gz", "Nul_ .tar.gz"},
      {"PRN", "PRN", "PRN_"},
      {"AUX", "aux", "aux_"},
      {"LPT9", "LPT9", "LPT9_"},
      {"COM0 is no device", "COM0", "COM0"},
      {"COM10 is no device", "COM10", "COM10"},
      {"CONSOLE is no device", "CONSOLE", "CONSOLE"},
      {"empty", "", "未命名"},
      {"dot", ".", "未命名"},
      {"dot dot", "..", "未命名"},
      {"nothing but spaces and dots", " . .", "未命名"},
      {"nothing but a line break", "\r\n", "未命名"},
      {"the longest name that fits", Repeat("书", 83), Repeat("书", 83)},
      {"one character too long", Repeat("书", 84), Repeat("书", 83)},
      {"300 bytes", std::string(300, 'x'), std::string(249, 'x')},
      {"cut before a dot", std::string(248, 'x') + ".x", std::string(248, 'x')},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BookFileStem(Utf8ToAnsi(c.title)), c.expected);
  }
  // The traditional characters above are the ones whose second byte is the backslash's.
  for (const char* title : {"錦", "運", "誠", "謀"})
    EXPECT_EQ(Utf8ToAnsi(title).back(), '\\') << title;
}

// The directory is joined with one slash whether or not it ends with one, and the extension is
// ".txt" when none is given.
TEST(BookFileStem, ThePathIsTheDirectoryAndTheName) {
  EXPECT_EQ(BookFilePath("/opt/app", Utf8ToAnsi("剑来/第二部")), "/opt/app/剑来／第二部.txt");
  EXPECT_EQ(BookFilePath("/opt/app/", Utf8ToAnsi(""), ".epub"), "/opt/app/未命名.epub");
}

// Reads in binary so the "\r\n" is compared byte for byte; a file that cannot be opened reads as
// the empty string.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Both exports' names, written for real into a directory of their own: each title gives exactly
// its file there, holding the book, and nothing else appears.
TEST(BookFileStem, TheExportsWriteTheirFilesUnderThatName) {
  // mkdtemp rewrites the XXXXXX in place, so the pattern must be a mutable buffer; it returns null
  // on failure.
  std::string pattern = (std::filesystem::temp_directory_path() / "book-names-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path directory = pattern;
  // The exports write into this subdirectory, so the parent's listing can show whether a name like
  // "../逃出" escaped it.
  const std::filesystem::path inside = directory / "program";
  std::filesystem::create_directory(inside);

  const NameCase cases[] = {
      {"slash", "剑来/第二部", "剑来／第二部"},
      {"0x5C second byte", "錦衣夜行", "錦衣夜行"},
      {"0x5C second byte first", "運命", "運命"},
      {"parent path", "../逃出", "..／逃出"},
      {"reserved", "CON", "CON_"},
      {"empty", "", "未命名"},
  };
  std::set<std::string> expected;
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The book's text is the case's description, so each written file has content distinct from
    // the others.
    const Text book = Utf8ToAnsi(c.what);
    for (const char* extension : {".txt", ".epub"}) {
      // Each title is written once per extension, giving twelve files from six cases when every
      // name is distinct.
      ASSERT_TRUE(WriteBookFile(inside.string(), Utf8ToAnsi(c.title), {book, "\r\n"}, extension));
      const std::string name = c.expected + extension;
      expected.insert(name);
      EXPECT_EQ(ReadFile(inside / name), book + "\r\n");
    }
  }
  // The listing must equal the expected names exactly: no extra or temporary file may remain
  // beside them.
  std::set<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(inside))
    written.insert(entry.path().filename().string());
  EXPECT_EQ(written, expected);
  std::set<std::string> above;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    above.insert(entry.path().filename().string());
  // The directory above holds only "program", so nothing was written outside it.
  EXPECT_EQ(above, std::set<std::string>{"program"});
  std::filesystem::remove_all(directory);
}

}  // namespace
