// Trace lines: the switch, the 4095-character cut and the empty-line report.
#include <gtest/gtest.h>

#include <string>

#include "platcore/platform.h"
#include "qtest/qtest.h"

namespace {

std::vector<std::string> g_asserts;
SpewRetval_t RecordAsserts(SpewType_t kind, const char* text) {
  if (kind == SPEW_ASSERT) g_asserts.emplace_back(text);
  return SPEW_CONTINUE;
}

class Trace : public ::testing::Test {
 protected:
  void SetUp() override {
    g_asserts.clear();
    m_old = SetSpewOutputFunc(&RecordAsserts);
  }
  void TearDown() override {
    Trace_SetEnabled(false);
    SetSpewOutputFunc(m_old);
  }
  SpewOutputFunc_t m_old = nullptr;
};

TEST_F(Trace, SwitchIsOffAtLoadAndGatesEveryLine) {
  EXPECT_FALSE(Trace_IsEnabled());
  qtest::DebugCapture capture;
  QTRACE("QorinOpenFile %s", "a.txt");
  EXPECT_TRUE(capture.Lines().empty());
  Trace_SetEnabled(true);
  QTRACE("QorinOpenFile %s %d", "a.txt", 3);
  const char* volatile nullText = nullptr;  // hidden from the format check
  QTRACE("null text %s", nullText);
  std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "QorinOpenFile a.txt 3") << "no prefix and no line end";
  EXPECT_EQ(lines[1], "null text (null)");
  EXPECT_TRUE(g_asserts.empty());
}

TEST_F(Trace, LongLineIsCutAt4095AndReported) {
  Trace_SetEnabled(true);
  qtest::DebugCapture capture;
  std::string exact(4095, 'k');
  QTRACE("%s", exact.c_str());
  EXPECT_TRUE(g_asserts.empty()) << "4095 characters fit";
  std::string longer(5000, 'q');
  QTRACE("%s", longer.c_str());
  std::vector<std::string> lines = capture.Lines();
  // The report of the cut goes to the debugger as well; find the trace lines.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], exact);
  EXPECT_EQ(lines.back(), std::string(4095, 'q'));
  ASSERT_EQ(g_asserts.size(), 1u);
  EXPECT_NE(g_asserts[0].find(" : Assertion Failed: len > 0\n"), std::string::npos) << g_asserts[0];
}

TEST_F(Trace, EmptyLineIsReportedAndStillSent) {
  Trace_SetEnabled(true);
  qtest::DebugCapture capture;
  QTRACE("%s", "");
  ASSERT_EQ(g_asserts.size(), 1u);
  EXPECT_NE(g_asserts[0].find("Assertion Failed: len > 0"), std::string::npos);
  std::vector<std::string> lines = capture.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "");
}

}  // namespace
