// Conditional expressions and the platform words.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platcore/platseam.h"
#include "test_keyvalues_support.h"
#include "utilcore/KeyValues.h"

namespace {

// Names starting with $T are true, everything else false; every call is logged.
thread_local std::vector<std::string>* t_calls = nullptr;
// t_calls is thread_local, so each thread logs only into its own vector, and a thread that never
// sets it logs nothing.
bool Recorded(const char* name) {
  if (t_calls) t_calls->push_back(name);
  return name[0] == '$' && name[1] == 'T';
}

// '&&' and '||' share one precedence and group to the right, with no short-circuit. For example,
// "$F1&&$T2||$T3" is F1 && (T2 || T3), which is false, and all three names are evaluated. The
// expression ends at ']'. A number is true when nonzero.
TEST(KeyValuesConditional, ExpressionsEvaluateAsParsed) {
  struct Row {
    const char* expr;
    bool expected;
    std::vector<std::string> calls;
    std::vector<std::string> messages;
  } rows[] = {
      {"$T1]", true, {"$T1"}, {}},
      {"$F1]", false, {"$F1"}, {}},
      {"!$T1]", false, {"$T1"}, {}},
      {"!!$F1]", false, {"$F1"}, {}},
      {"$T1!$F2]", true, {"$T1", "$F2"}, {}},  // the primary before '!' is ignored
      {"$T1||$F2]", true, {"$T1", "$F2"}, {}},
      {"$F1||$F2]", false, {"$F1", "$F2"}, {}},
      {"$T1&&$F2]", false, {"$T1", "$F2"}, {}},
      {"$T1&&$T2]", true, {"$T1", "$T2"}, {}},
      // Equal precedence, grouping to the right; every side is evaluated.
      {"$F1&&$T2||$T3]", false, {"$F1", "$T2", "$T3"}, {}},
      {"$T1||$F2&&$F3]", true, {"$T1", "$F2", "$F3"}, {}},
      {"$T1&&$F2||$T3]", true, {"$T1", "$F2", "$T3"}, {}},
      {"($F1||$T2)&&$T3]", true, {"$F1", "$T2", "$T3"}, {}},
      {"!($F1||$F2)]", true, {"$F1", "$F2"}, {}},
      {"  $T1  ||  $F2  ]", true, {"$T1", "$F2"}, {}},
      {"$T_long_Name9]", true, {"$T_long_Name9"}, {}},
      {"0]", false, {}, {}},
      {"12]", true, {}, {}},
      {"000]", false, {}, {}},
      {"$T1&&0]", false, {"$T1"}, {}},
      // Malformed input is reported and evaluated as far as it was parsed.
      {"$T1|$F2]", true, {"$T1"}, {"Bad expression token: | $"}},
      {"$F1&|$T2]", false, {"$F1"}, {"Bad expression token: & |"}},
      {"$T1||]", true, {"$T1"}, {"Bad expression token: ]"}},
      {"$T1&&", false, {"$T1"}, {"Bad expression token: "}},
      {"($T1", true, {"$T1"}, {}},
      {"", false, {}, {"Bad expression token: "}},
      {"#]", false, {}, {"Bad expression token: #"}},
      {"!]", true, {}, {"Bad expression token: ]"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.expr);
    std::vector<std::string> calls;
    t_calls = &calls;
    kvtest::SpewRecorder spew;
    // The result starts at the opposite value so a row that leaves it untouched fails.
    bool result = !r.expected;
    // The call returns true for any non-null expression, even a malformed one, which only adds a
    // message.
    EXPECT_TRUE(EvaluateConditional(&result, r.expr, &Recorded));
    t_calls = nullptr;
    EXPECT_EQ(result, r.expected);
    EXPECT_EQ(calls, r.calls);
    EXPECT_EQ(spew.Texts(SPEW_MESSAGE), r.messages);
  }
}

TEST(KeyValuesConditional, NullExpressionAndHostileLengths) {
  bool result = true;
  EXPECT_FALSE(EvaluateConditional(&result, nullptr, &Recorded));
  EXPECT_TRUE(result);  // untouched

  // Identifiers reach the callback cut to 126 characters with the '$'.
  std::string longName = "$T" + std::string(300, 'x');
  std::vector<std::string> calls;
  t_calls = &calls;
  EXPECT_TRUE(EvaluateConditional(&result, (longName + "]").c_str(), &Recorded));
  t_calls = nullptr;
  ASSERT_EQ(calls.size(), 1u);
  // The cut name still begins with "$T", so the result stays true.
  EXPECT_EQ(calls[0], longName.substr(0, 126));
  EXPECT_TRUE(result);

  // Deep parentheses and long operator or negation runs neither recurse
  // without bound nor read past the text.
  kvtest::SpewRecorder spew;
  struct Row {
    const char* name;
    std::string expr;
  } rows[] = {
      {"parentheses", std::string(100000, '(') + "$T1"},
      {"negations", std::string(100001, '!') + "$T1"},
      {"operators",
       [] {
         std::string s;
         // 50000 '||' operators grouping to the right would nest 50000 levels if each one
         // recursed.
         for (int i = 0; i < 50000; ++i) s += "$F||";
         return s + "$T";
       }()},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Only the return value is checked, because these rows test that evaluation ends, not what it
    // yields.
    EXPECT_TRUE(EvaluateConditional(&result, r.expr.c_str(), &Recorded));
  }
}

// Nesting is limited to 64 parentheses. The 65th '(' is reported as a bad token and ends the
// expression with false.
TEST(KeyValuesConditional, ParenthesesNestedTooDeeplyEndTheExpression) {
  kvtest::SpewRecorder spew;
  bool result = true;
  std::string expr = std::string(65, '(') + "$T1" + std::string(65, ')');
  EXPECT_TRUE(EvaluateConditional(&result, expr.c_str(), &Recorded));
  EXPECT_FALSE(result);
  EXPECT_EQ(spew.Texts(SPEW_MESSAGE), std::vector<std::string>{"Bad expression token: ("});
  std::string fits = std::string(64, '(') + "$T1" + std::string(64, ')');
  EXPECT_TRUE(EvaluateConditional(&result, fits.c_str(), &Recorded));
  EXPECT_TRUE(result);
}

// The leading '$' is optional ("WIN32" is true), but a doubled one is not accepted. Names match in
// any case. $VISTA and $WIN7 depend on the OS class, above 8 and above 9 respectively.
TEST(KeyValuesConditional, PlatformWords) {
  int osClass = Plat_GetOSVersionClass();
  struct Row {
    const char* name;
    bool expected;
  } rows[] = {
      {"$0", false},           {"$1", true},           {"$WINDOWS", true},  {"$WIN32", true},
      {"$win32", true},        {"WIN32", true},        {"$$WIN32", false},  {"$WIN64", false},
      {"$VISTA", osClass > 8}, {"$WIN7", osClass > 9}, {"$OSX", false},     {"$POSIX", false},
      {"$LINUX", false},       {"$LINUX32", false},    {"$LINUX64", false}, {"$X360", false},
      {"$PS3", false},         {"$SOMETHING", false},  {"$", false},        {"", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(KeyValues_PlatformSymbol(r.name), r.expected);
  }
  EXPECT_FALSE(KeyValues_PlatformSymbol(nullptr));
}

TEST(KeyValuesConditional, OperatingSystemClassIsAKnownValue) {
  int osClass = Plat_GetOSVersionClass();
  std::vector<int> known = {0, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_NE(std::find(known.begin(), known.end(), osClass), known.end()) << osClass;
  // A second call gives the same class, so the value stays the same between calls.
  EXPECT_EQ(Plat_GetOSVersionClass(), osClass);
}

// The odd threads evaluate (T && T) || (F && T), which is true. The even threads evaluate !(T ||
// T) && (T || F), which is false. Each thread has t_calls null, so Recorded logs nothing.
TEST(KeyValuesConditional, ConcurrentEvaluationsDoNotShareState) {
  // Each thread evaluates its own expressions; a shared evaluator state would
  // mix up positions and results.
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      std::string expr = (t % 2) ? "($T1&&$T2)||($F3&&$T4)]" : "!($T1||$T2)&&($T3||$F4)]";
      bool expected = (t % 2) != 0;
      for (int i = 0; i < 20000; ++i) {
        bool result = !expected;
        EvaluateConditional(&result, expr.c_str(), &Recorded);
        // Each thread writes only its own element of wrong, so the counters are not shared.
        if (result != expected) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
