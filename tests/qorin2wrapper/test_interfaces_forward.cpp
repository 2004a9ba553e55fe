// The word forwarding behind the interface slots: which word reaches which
// argument of the export, where zeros go in, and that the result comes back
// unchanged.
#include <gtest/gtest.h>

#include <vector>

#include "qorin2wrapper_forward.h"

namespace {

using qorin_forward::CallExport;
using qorin_forward::ExportAddress;
using W = QorinWord;

W g_received[8];

// Records the words it was called with; cdecl, as the exports are. Words
// beyond those passed are read from the caller's frame and not compared.
extern "C" W __cdecl RecordWords(W a1, W a2, W a3, W a4, W a5, W a6, W a7, W a8) {
  const W words[8] = {a1, a2, a3, a4, a5, a6, a7, a8};
  for (int i = 0; i < 8; ++i) g_received[i] = words[i];
  return 0xC0FFEE00u ^ a1;
}

// An export without a result: leaves a non-zero EAX behind on purpose.
extern "C" void __cdecl RecordOneWord(W a1) {
  g_received[0] = a1;
  __asm__ volatile("movl $0x5A5A5A5A, %%eax" ::: "eax");
}

void Clear() {
  for (W& w : g_received) w = 0x5EA15EA1u;
}

struct Case {
  const char* what;
  W (*call)();
  W result;
  std::vector<W> expected;
};

const auto kRecord = ExportAddress(&RecordWords);
const auto kRecordVoid = ExportAddress(&RecordOneWord);

const Case kCases[] = {
    {"plain, three words", [] { return CallExport<1, 2, 3>(kRecord, 11u, 12u, 13u); }, 0xC0FFEE00u ^ 11u, {11, 12, 13}},
    {"0 first, one word in", [] { return CallExport<0, 1>(kRecord, 21u); }, 0xC0FFEE00u, {0, 21}},
    {"0 as 4th of 5",
     [] { return CallExport<1, 2, 3, 0, 4>(kRecord, 31u, 32u, 33u, 34u); },
     0xC0FFEE00u ^ 31u,
     {31, 32, 33, 0, 34}},
    {"0 as 6th of 7",
     [] { return CallExport<1, 2, 3, 4, 5, 0, 6>(kRecord, 41u, 42u, 43u, 44u, 45u, 46u); },
     0xC0FFEE00u ^ 41u,
     {41, 42, 43, 44, 45, 0, 46}},
    {"0 as 4th of 6",
     [] { return CallExport<1, 2, 3, 0, 4, 5>(kRecord, 51u, 52u, 53u, 54u, 55u); },
     0xC0FFEE00u ^ 51u,
     {51, 52, 53, 0, 54, 55}},
    {"two zeros after", [] { return CallExport<1, 0, 0>(kRecord, 61u); }, 0xC0FFEE00u ^ 61u, {61, 0, 0}},
    {"no result gives 0", [] { return CallExport<1>(kRecordVoid, 81u); }, 0u, {81}},
    {"3rd and 5th dropped",
     [] { return CallExport<1, 2, 4, 6>(kRecord, 71u, 72u, 73u, 74u, 75u, 76u); },
     0xC0FFEE00u ^ 71u,
     {71, 72, 74, 76}},
};

TEST(SlotForwarding, WordsArriveWhereTheMapSays) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Clear();
    EXPECT_EQ(c.call(), c.result);
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(g_received[i], c.expected[i]) << "word " << i + 1;
  }
}

}  // namespace
