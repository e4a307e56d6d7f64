// Closing the window in the middle of a collection run, or of a re-collect of the empty chapters,
// ends the program at once with exit code 0.
#include <gtest/gtest.h>

#include <ostream>

#include <QProcess>

namespace {

struct ExitCase {
  const char* name;
  const char* program;  // opens the window, starts the run, closes the window in the middle
  const char* said;     // what the program prints just before it closes the window
};

// The case's name where a failure or a test listing shows the parameter.
void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << c.name;
}

class ExitDuringRun : public testing::TestWithParam<ExitCase> {};

TEST_P(ExitDuringRun, ClosingTheWindowMidRunExitsWithZero) {
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QString::fromUtf8(GetParam().program), {});
  ASSERT_TRUE(child.waitForStarted());
  const bool finished = child.waitForFinished(120000);
  if (!finished) child.kill();
  ASSERT_TRUE(finished) << "the process did not end after its window closed";
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0);
  EXPECT_TRUE(child.readAllStandardOutput().contains(GetParam().said));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ExitDuringRun,
    testing::Values(ExitCase{"Collect", NORVEL_CLOSE_DURING_RUN, "closing mid-run\n"},
                    ExitCase{"Recollect", NORVEL_CLOSE_DURING_RECOLLECT,
                             "closing mid-recollect\n"}),
    [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

}  // namespace
