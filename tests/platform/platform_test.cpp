// The platform layer on the machine it runs on: real threads, real files in a temporary
// directory, the process's own figures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/code_page.h"
#include "platform/cpu_count.h"
#include "platform/file_replace.h"
#include "platform/priority.h"
#include "platform/process_figures.h"
#include "platform/program_directory.h"
#include "platform/thread_start.h"
#include "platform/utc_time.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string Utf8(const fs::path& path) {
  const std::u8string units = path.u8string();
  return {units.begin(), units.end()};
}

fs::path FromUtf8(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// A flag one thread raises and another waits for, with a deadline.
struct Signal {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  void Raise() {
    std::lock_guard lock(mutex);
    ++count;
    changed.notify_all();
  }
  bool WaitFor(int wanted, std::chrono::seconds limit = 20s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return count >= wanted; });
  }
};

struct Started {
  Signal ran;
  Signal release;
  std::atomic<bool> below{false};
};

void CountRun(void* arg) {
  static_cast<Signal*>(arg)->Raise();
}

TEST(ThreadStart, RunsTheEntryOnceWithItsArgumentOnANewThread) {
  EXPECT_GT(MinimumThreadStack(), 0u);
  struct Case {
    const char* name;
    std::size_t stackBytes;
  };
  const Case cases[] = {
      {"the default stack", 0},
      {"a stack below the platform's least", 1},
      {"a stack of 1 MB", 1u << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Signal ran;
    ASSERT_TRUE(StartDetachedThread(&CountRun, &ran, c.stackBytes));
    EXPECT_TRUE(ran.WaitFor(1));
    EXPECT_EQ(ran.count, 1);
  }
}

void HoldAndStepDown(void* arg) {
  auto* s = static_cast<Started*>(arg);
  s->below.store(RunBelowMainThread());
  s->ran.Raise();
  s->release.WaitFor(1);
  s->ran.Raise();
}

TEST(Priority, HelpersStepBelowTheMainThreadWhichNeverDoes) {
  EXPECT_FALSE(RunBelowMainThread());
  Started s;
  ASSERT_TRUE(StartDetachedThread(&HoldAndStepDown, &s));
  ASSERT_TRUE(s.ran.WaitFor(1));
  EXPECT_TRUE(s.below.load());
  s.release.Raise();
  ASSERT_TRUE(s.ran.WaitFor(2));
}

TEST(Priority, UnknownClassesAndProcessesFail) {
  EXPECT_FALSE(SetPriorityClassOf(std::nullopt, 0x1234));
  EXPECT_FALSE(SetPriorityClassOf(std::nullopt, 0));
  EXPECT_FALSE(SetPriorityClassOf(-1, kNormalPriorityClass));
  EXPECT_FALSE(SetPriorityClassOf(0, kNormalPriorityClass));
}

TEST(CpuCount, AtLeastOne) {
  EXPECT_GE(UsableCpuCount(), 1);
}

// Threads that keep running are all counted, each whether or not a processor is free for it, and
// so is the caller.
TEST(CpuCount, RunnableThreadsCountsEveryThreadThatWantsAProcessor) {
  if (RunnableThreads() < 0) GTEST_SKIP() << "the platform does not say";
  EXPECT_GE(RunnableThreads(), 1);
  constexpr int kBusy = 4;
  std::atomic<bool> stop{false};
  std::atomic<int> started{0};
  std::vector<std::thread> busy;
  for (int i = 0; i < kBusy; ++i) {
    busy.emplace_back([&] {
      ++started;
      while (!stop.load()) {
      }
    });
  }
  while (started.load() < kBusy)
    std::this_thread::yield();
  const int runnable = RunnableThreads();
  stop = true;
  for (std::thread& t : busy)
    t.join();
  EXPECT_GE(runnable, kBusy + 1);
}

class FileReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    directory = fs::temp_directory_path() / (std::string("norvel-platform-") + test->name());
    fs::remove_all(directory);
    fs::create_directories(directory);
  }
  void TearDown() override { fs::remove_all(directory); }

  static std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<fs::path> Entries() const {
    return {fs::directory_iterator(directory), fs::directory_iterator()};
  }
  std::string Path(const std::string& name) const { return Utf8(directory / name); }

  fs::path directory;
};

TEST_F(FileReplaceTest, WritesThePiecesInOrderAndReplacesAnExistingFile) {
  const std::string path = Path("book.txt");
  ASSERT_TRUE(ReplaceFileWhole(path, {"first\r\n", "", std::string_view("\0two\r\n", 6)}));
  EXPECT_EQ(Read(path), std::string("first\r\n\0two\r\n", 13));
  // The step the C library's rename cannot take on Windows: over a file that is there.
  ASSERT_TRUE(ReplaceFileWhole(path, {"new"}));
  EXPECT_EQ(Read(path), "new");
  EXPECT_EQ(Entries().size(), 1u);
}

TEST_F(FileReplaceTest, ANameInUnicodeIsWrittenUnderThatName) {
  const fs::path file = directory / fs::path(u8"演示小说.txt");
  ASSERT_TRUE(ReplaceFileWhole(Utf8(file), {"x"}));
  EXPECT_EQ(Read(file), "x");
  EXPECT_EQ(Entries().size(), 1u);
}

TEST_F(FileReplaceTest, FailuresLeaveWhatWasThereAndNoTemporaryFile) {
  // A name longer than any file system here takes (255 bytes on Linux, 255 units on Windows).
  EXPECT_FALSE(ReplaceFileWhole(Path(std::string(256, 'a')), {"x"}));
  EXPECT_TRUE(Entries().empty());
  EXPECT_FALSE(ReplaceFileWhole(Path("missing/book.txt"), {"x"}));
  EXPECT_TRUE(Entries().empty());
  // A directory in the file's place cannot be replaced by a file.
  fs::create_directory(directory / "book.txt");
  fs::create_directory(directory / "book.txt" / "inside");
  EXPECT_FALSE(ReplaceFileWhole(Path("book.txt"), {"x"}));
  EXPECT_TRUE(fs::is_directory(directory / "book.txt" / "inside"));
  EXPECT_EQ(Entries().size(), 1u);
}

TEST(ProgramDirectory, HoldsThisProgram) {
  const std::string directory = ProgramFileDirectory();
  ASSERT_FALSE(directory.empty());
#if defined(_WIN32)
  const char* file = "platform_tests.exe";
#else
  const char* file = "platform_tests";
#endif
  EXPECT_TRUE(fs::is_regular_file(FromUtf8(directory) / file)) << directory;
  EXPECT_NE(directory.back(), '/');
  EXPECT_NE(directory.back(), '\\');
}

// Moments whose UTC calendar fields are known from the definition of POSIX time (days of 86400
// seconds since 1970-01-01T00:00:00Z), past 2038 included.
TEST(UtcTime, BreaksMomentsDownIntoTheirUtcFields) {
  struct Case {
    std::time_t moment;
    int year, month, day, hour, minute, second;
  };
  const Case cases[] = {
      {0, 1970, 1, 1, 0, 0, 0},
      {951782400, 2000, 2, 29, 0, 0, 0},
      {1700000000, 2023, 11, 14, 22, 13, 20},
      {4102444799, 2099, 12, 31, 23, 59, 59},
  };
  for (const Case& c : cases) {
    std::tm utc{};
    ASSERT_TRUE(UtcCalendarTime(c.moment, &utc)) << c.moment;
    EXPECT_EQ(utc.tm_year + 1900, c.year) << c.moment;
    EXPECT_EQ(utc.tm_mon + 1, c.month) << c.moment;
    EXPECT_EQ(utc.tm_mday, c.day) << c.moment;
    EXPECT_EQ(utc.tm_hour, c.hour) << c.moment;
    EXPECT_EQ(utc.tm_min, c.minute) << c.moment;
    EXPECT_EQ(utc.tm_sec, c.second) << c.moment;
  }
}

void HoldThread(void* arg) {
  auto* s = static_cast<Started*>(arg);
  s->ran.Raise();
  s->release.WaitFor(1);
  s->ran.Raise();
}

TEST(ProcessFigures, FollowWhatTheProcessHoldsAndSpends) {
  // Some runtimes (the thread sanitizer's) add a helper thread with the first thread started.
  std::thread([] {}).join();
  const ProcessFigures before = ReadProcessFigures();
  ASSERT_TRUE(before.known);
  EXPECT_GT(before.residentBytes, 0);
  EXPECT_GE(before.addressSpaceBytes, before.residentBytes);
  EXPECT_GE(before.threads, 1);

  // 64 MB touched page by page must show as resident.
  constexpr std::size_t kBlock = 64u << 20;
  std::vector<char> block(kBlock);
  for (std::size_t i = 0; i < kBlock; i += 4096)
    block[i] = static_cast<char>(i);
  const ProcessFigures touched = ReadProcessFigures();
  EXPECT_GE(touched.residentBytes - before.residentBytes, static_cast<std::int64_t>(kBlock / 2));
  EXPECT_GE(touched.addressSpaceBytes - before.addressSpaceBytes,
            static_cast<std::int64_t>(kBlock / 2));

  // A running thread counts as one: it is counted while it runs and no longer once it has ended.
  // (The first detached thread may also start the platform layer's helper, which stays.)
  Started s;
  ASSERT_TRUE(StartDetachedThread(&HoldThread, &s));
  ASSERT_TRUE(s.ran.WaitFor(1));
  const int held = ReadProcessFigures().threads;
  EXPECT_GE(held, touched.threads + 1);
  s.release.Raise();
  ASSERT_TRUE(s.ran.WaitFor(2));
  const auto ended = std::chrono::steady_clock::now() + 5s;
  while (ReadProcessFigures().threads > held - 1 && std::chrono::steady_clock::now() < ended)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(ReadProcessFigures().threads, held - 1);

  // CPU time: spin until it has grown by 20 ms, with a deadline far beyond that.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  volatile std::uint64_t spin = 0;
  while (ReadProcessFigures().cpuMicroseconds - before.cpuMicroseconds < 20000 &&
         std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < 100000; ++i)
      spin = spin + static_cast<std::uint64_t>(i);
  }
  EXPECT_GE(ReadProcessFigures().cpuMicroseconds - before.cpuMicroseconds, 20000);
  EXPECT_GT(block[4096], -200);
}

TEST(CodePage, GbkDoubleByteCodesFollowTheCodePage) {
  const std::vector<char16_t> codes = DoubleByteCodes(936);
  ASSERT_EQ(codes.size(), 126u * 256u);
  auto at = [&](unsigned lead, unsigned trail) { return codes[(lead - 0x81) * 256 + trail]; };
  EXPECT_EQ(at(0xB0, 0xA1), u'\u554A');  // the first character of GB 2312's level 1
  EXPECT_EQ(at(0x81, 0x40), u'\u4E02');  // the first of GBK's extension
  EXPECT_EQ(at(0xA1, 0xA1), u'\u3000');  // the ideographic space
  EXPECT_EQ(at(0xD6, 0xD0), u'\u4E2D');
  EXPECT_EQ(at(0x81, 0x7F), 0);  // 0x7F is never a trail byte
  EXPECT_EQ(at(0x81, 0x30), 0);  // nor is a digit
  EXPECT_TRUE(DoubleByteCodes(12345).empty());
}

TEST(CodePage, OtherCodePagesConvertBothWays) {
  std::u16string units;
  ASSERT_TRUE(DecodeCodePage(1252, "caf\xE9", units));
  EXPECT_EQ(units, u"caf\u00E9");
  std::string bytes;
  ASSERT_TRUE(EncodeCodePage(1252, u"caf\u00E9\u4E2D", bytes));
  EXPECT_EQ(bytes, "caf\xE9?");
  units.clear();
  bytes.clear();
  EXPECT_FALSE(DecodeCodePage(12345, "x", units));
  EXPECT_FALSE(EncodeCodePage(12345, u"x", bytes));
  EXPECT_TRUE(units.empty());
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
