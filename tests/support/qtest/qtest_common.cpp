#include <gtest/gtest.h>

#include <cstdlib>

#include "qtest/qtest.h"

namespace qtest {

std::vector<std::string> DebugCapture::Lines() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_lines;
}

std::string DebugCapture::Text() const {
  std::lock_guard<std::mutex> guard(m_lock);
  std::string all;
  for (const std::string& s : m_lines) all += s;
  return all;
}

void DebugCapture::Clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_lines.clear();
}

void DebugCapture::Add(const char* text) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_lines.emplace_back(text ? text : "");
}

static std::string CurrentTestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!info) return "";
  return std::string(info->test_suite_name()) + "." + info->name();
}

bool InChild() {
  const char* child = getenv("QORIN_TEST_CHILD");
  return child && CurrentTestName() == child;
}

}  // namespace qtest

// Test entry point. A child process started for one test runs quietly so
// that its standard output holds only what the test body prints.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (getenv("QORIN_TEST_CHILD")) {
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
  }
  return RUN_ALL_TESTS();
}
