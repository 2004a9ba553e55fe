// The versioned interface objects and their factories, called as a legacy
// caller would: `_f` and `CreateInterface` through GetProcAddress, every slot
// through the object's table with the callee-pops check of abi/slot_call.h.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "abi/slot_call.h"
#include "qorin/qorin_api.h"
#include "qorin/qorin_calls.h"
#include "qtest/qtest.h"

namespace {

using W = uint32_t;
constexpr W kJunk = 0xDEADBEEF;

using FactoryFn = void*(__cdecl*)(const char*);
using CreateInterfaceFn = void*(__cdecl*)(const char*, int32_t*);

void* GetObject(const char* version) { return qtest::QorinExport<FactoryFn>("_f")(version); }

W Ptr(const void* p) { return static_cast<W>(reinterpret_cast<uintptr_t>(p)); }

// Record word of each not-implemented export, counting from 1.
const std::map<std::string, int>& NotImplementedRecordWords() {
  static const std::map<std::string, int> words = {
#define QORIN_NOT_IMPLEMENTED(name, word) {#name, word},
#define QORIN_NOT_IMPLEMENTED64(name, word) {#name, word},
#include "notimplemented.inc"
#undef QORIN_NOT_IMPLEMENTED
#undef QORIN_NOT_IMPLEMENTED64
  };
  return words;
}

enum class Kind { Forward, NotImplemented, Reserved, ReturnOne };
enum class Result { Word, Void, Zero, Text };

struct SlotRow {
  int slot;
  const char* name;
  int words;
  Kind kind;
  std::string exportName;  // forwarding slots
  int recordWord;          // forwarding slots: the slot's word that reaches the export's record (0: unknown)
  Result result;
};

int RecordWordOf(const std::string& exportName) {
  auto it = NotImplementedRecordWords().find(exportName);
  return it == NotImplementedRecordWords().end() ? 0 : it->second;
}

#define L_FWD(slot, Name, n) \
  rows.push_back({slot, #Name, n, Kind::Forward, "Qorin" #Name, RecordWordOf("Qorin" #Name), Result::Word});
#define L_REMAP(slot, Name, n, Export, r) \
  rows.push_back({slot, #Name, n, Kind::Forward, Export, RecordWordOf(Export) ? r : 0, Result::Word});
#define L_NI(slot, Name, n, R) rows.push_back({slot, #Name, n, Kind::NotImplemented, "", 0, Result::R});
#define L_RESERVED(slot) rows.push_back({slot, "Reserved" #slot, 0, Kind::Reserved, "", 0, Result::Zero});
#define L_ONE(slot, Name) rows.push_back({slot, #Name, 0, Kind::ReturnOne, "", 0, Result::Word});
#define L_APPENDED(slot, Name, n) L_FWD(slot, Name, n)

std::vector<SlotRow> Rows003() {
  std::vector<SlotRow> rows;
#define LEGACY_VERSION 3
#include "abi/legacy_slots.inc"
#undef LEGACY_VERSION
  return rows;
}
std::vector<SlotRow> Rows004() {
  std::vector<SlotRow> rows;
#define LEGACY_VERSION 4
#include "abi/legacy_slots.inc"
#undef LEGACY_VERSION
  return rows;
}
std::vector<SlotRow> Rows005() {
  std::vector<SlotRow> rows;
#define LEGACY_VERSION 5
#include "abi/legacy_slots.inc"
#undef LEGACY_VERSION
  return rows;
}
std::vector<SlotRow> Rows006() {
  std::vector<SlotRow> rows;
#define LEGACY_VERSION 6
#include "abi/legacy_slots.inc"
#undef LEGACY_VERSION
  return rows;
}

struct Version {
  const char* name;
  const char* className;
  int slots;
  std::vector<SlotRow> (*rows)();
};

const Version kVersions[] = {
    {"Qorin003", "CQorinInterface003", 122, Rows003},
    {"Qorin004", "CQorinInterface004", 128, Rows004},
    {"Qorin005", "CQorinInterface005", 135, Rows005},
    {"Qorin006", "CQorinInterface006", 151, Rows006},
};

std::string Qualified(const Version& v, const char* op) {
  return std::string("`anonymous-namespace'::") + v.className + "::" + op;
}

// ---------------------------------------------------------------- _f

TEST(Factory, EachVersionNameGivesItsOwnObjectEveryTime) {
  std::set<void*> seen;
  for (const Version& v : kVersions) {
    SCOPED_TRACE(v.name);
    qtest::DebugCapture capture;
    void* first = GetObject(v.name);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetObject(v.name), first);
    EXPECT_TRUE(seen.insert(first).second) << "shared with another version";
    EXPECT_TRUE(capture.Lines().empty());
  }
  // Different layouts, different tables.
  std::set<const void*> tables;
  for (void* object : seen) tables.insert(*static_cast<const void* const*>(object));
  EXPECT_EQ(tables.size(), 4u);
}

TEST(Factory, UnknownNamesAreReportedAndGiveNull) {
  const char* const kNames[] = {"qorin006", "Qorin007", "Qorin002",  "Qorin0060", "",
                                "Qorin00",  "QORIN003", " Qorin003", "Qorin003 "};
  for (const char* name : kNames) {
    SCOPED_TRACE(std::string("name \"") + name + "\"");
    qtest::DebugCapture capture;
    EXPECT_EQ(GetObject(name), nullptr);
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0], std::string("Qorin interface not implemented: ") + name);
  }
}

TEST(Factory, LongNameIsCutTo255Characters) {
  const std::string name(300, 'x');
  qtest::DebugCapture capture;
  EXPECT_EQ(GetObject(name.c_str()), nullptr);
  ASSERT_EQ(capture.Lines().size(), 1u);
  const std::string expected = ("Qorin interface not implemented: " + name).substr(0, 255);
  EXPECT_EQ(capture.Lines()[0].size(), 255u);
  EXPECT_EQ(capture.Lines()[0], expected);
}

TEST(Factory, NullNameGivesNullSilently) {
  qtest::DebugCapture capture;
  EXPECT_EQ(GetObject(nullptr), nullptr);
  EXPECT_TRUE(capture.Lines().empty());
}

// Objects exist from load, so racing first calls all see the same pointers.
TEST(Factory, ConcurrentFirstCallsAgree) {
  QTEST_IN_FRESH_PROCESS();
  constexpr int kThreads = 8;
  void* got[kThreads][4] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&got, t] {
      for (int i = 0; i < 4; ++i) got[t][(i + t) % 4] = GetObject(kVersions[(i + t) % 4].name);
    });
  }
  for (std::thread& th : threads) th.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(got[0][i], nullptr);
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(got[t][i], got[0][i]) << "thread " << t << " version " << i;
  }
}

TEST(Factory, CreateInterfaceAlwaysFailsWithCodeOne) {
  auto create = qtest::QorinExport<CreateInterfaceFn>("CreateInterface");
  for (const char* name : {"Qorin006", "Qorin003", "", "QorinClient017"}) {
    SCOPED_TRACE(name);
    qtest::DebugCapture capture;
    int32_t code[2] = {0x7A7A7A7A, 0x7A7A7A7A};
    EXPECT_EQ(create(name, &code[0]), nullptr);
    EXPECT_EQ(code[0], 1);
    EXPECT_EQ(code[1], 0x7A7A7A7A) << "wrote past the return code";
    EXPECT_EQ(create(name, nullptr), nullptr);
    EXPECT_TRUE(capture.Lines().empty());
  }
}

// ---------------------------------------------------------------- slots

// Every slot of every table whose behaviour is fixed whatever the exports
// behind it do: not-implemented exports, not-implemented and reserved slots,
// ReturnOne. Each call must pop exactly its words.
TEST(Slots, EveryTableMatchesTheLegacyLayout) {
  std::set<std::string> notImplementedTexts;
  for (const Version& v : kVersions) {
    SCOPED_TRACE(v.name);
    void* object = GetObject(v.name);
    ASSERT_NE(object, nullptr);
    std::vector<SlotRow> rows = v.rows();
    ASSERT_EQ(static_cast<int>(rows.size()) + 1, v.slots);
    for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i].slot, static_cast<int>(i) + 1);
    for (const SlotRow& row : rows) {
      SCOPED_TRACE(testing::Message() << "slot " << row.slot << " " << row.name);
      if (row.kind == Kind::Forward && row.recordWord == 0) continue;  // real export: tested by its owner
      unsigned char raw[sizeof(TQorinError)];
      qtest::Fill(raw, sizeof(raw), 0xA5);
      W words[8];
      for (W& w : words) w = kJunk;
      if (row.kind == Kind::Forward) words[row.recordWord - 1] = Ptr(raw);
      if (row.kind == Kind::NotImplemented) {
        for (int k = 0; k < row.words; ++k) words[k] = Ptr(raw);  // must not be written
      }
      qtest::DebugCapture capture;
      SlotCallResult r = CallSlot(object, row.slot, words, row.words);
      EXPECT_EQ(r.wordsLeft, 0) << "callee popped the wrong number of words";
      std::vector<std::string> lines = capture.Lines();
      switch (row.kind) {
        case Kind::Forward: {
          EXPECT_EQ(r.value, 0u);
          ASSERT_EQ(lines.size(), 1u);
          EXPECT_EQ(lines[0], "Wrapper not implemented:" + row.exportName);
          EXPECT_EQ(reinterpret_cast<TQorinError*>(raw)->errorClass, 1) << "record not at word " << row.recordWord;
          break;
        }
        case Kind::NotImplemented:
        case Kind::Reserved: {
          ASSERT_EQ(lines.size(), 1u);
          EXPECT_EQ(lines[0], "Wrapper not implemented:" + Qualified(v, row.name));
          if (row.kind == Kind::NotImplemented) notImplementedTexts.insert(lines[0]);
          for (size_t b = 0; b < sizeof(raw); ++b) {
            ASSERT_EQ(raw[b], 0xA5) << "byte " << b << " written";
          }
          if (row.result == Result::Zero) {
            EXPECT_EQ(r.value, 0u);
          }
          if (row.result == Result::Text) {
            ASSERT_NE(r.value, 0u);
            EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(r.value)), "Wrapper not implemented");
          }
          break;
        }
        case Kind::ReturnOne:
          EXPECT_EQ(r.value, 1u);
          EXPECT_TRUE(lines.empty());
          break;
      }
    }
  }
  EXPECT_EQ(notImplementedTexts.size(), 15u);
}

TEST(Slots, DestructorSlotPopsItsFlagsAndFreesNothing) {
  for (const Version& v : kVersions) {
    SCOPED_TRACE(v.name);
    void* object = GetObject(v.name);
    for (W flags : {0u, 1u, 3u}) {
      SCOPED_TRACE(testing::Message() << "flags " << flags);
      SlotCallResult r = CallSlot(object, 0, &flags, 1);
      EXPECT_EQ(r.wordsLeft, 0);
      EXPECT_EQ(r.value, Ptr(object));
    }
    // Still the same, usable object.
    EXPECT_EQ(GetObject(v.name), object);
    unsigned char raw[sizeof(TQorinError)];
    qtest::Fill(raw, sizeof(raw), 0xA5);
    W word = Ptr(raw);
    EXPECT_EQ(CallSlot(object, 18, &word, 1).value, word) << "ClearError after the destructor slot";
    EXPECT_EQ(reinterpret_cast<TQorinError*>(raw)->errorClass, 0);
  }
}

// Slots in front of exports that are implemented: the words arrive unchanged
// and the export's result comes back.
TEST(Slots, ForwardToImplementedExports) {
  for (const Version& v : kVersions) {
    SCOPED_TRACE(v.name);
    void* object = GetObject(v.name);
    TQorinError rec;
    qtest::Fill(&rec, sizeof(rec), 0x5A);
    memcpy(rec.description, "abc", 4);
    W clearWord = Ptr(&rec);
    SlotCallResult r = CallSlot(object, 18, &clearWord, 1);
    EXPECT_EQ(r.value, Ptr(&rec));
    EXPECT_EQ(rec.errorClass, 0);
    EXPECT_EQ(memcmp(rec.description, "\0bc", 3), 0);

    unsigned char progress[16];
    qtest::Fill(progress, sizeof(progress), 0x33);
    qtest::Fill(&rec, sizeof(rec), 0x5A);
    W call[3] = {7, Ptr(progress), Ptr(&rec)};
    r = CallSlot(object, 22, call, 3);
    EXPECT_EQ(r.wordsLeft, 0);
    EXPECT_EQ(r.value, 1u);
    const TQorinProgress* p = reinterpret_cast<const TQorinProgress*>(progress);
    EXPECT_EQ(p->isValid, 1u);
    EXPECT_EQ(p->percentDone, 100u);
    EXPECT_EQ(rec.errorClass, 0) << "record cleared by the export";
  }
}

// Client queries that need no client: the words reach the export in order.
TEST(Slots, ForwardClientQueriesInOrder) {
  for (const Version& v : kVersions) {
    SCOPED_TRACE(v.name);
    void* object = GetObject(v.name);
    char buffer[16];
    qtest::Fill(buffer, sizeof(buffer), 0x77);
    W version[2] = {Ptr(buffer), 12};
    SlotCallResult r = CallSlot(object, 19, version, 2);  // GetVersion
    EXPECT_EQ(r.wordsLeft, 0);
    EXPECT_EQ(r.value, 1u);
    EXPECT_STREQ(buffer, "1.0.0.0");
    EXPECT_EQ(static_cast<unsigned char>(buffer[12]), 0x77) << "wrote past the capacity";

    int32_t loggedIn = -1;
    TQorinError rec;
    qtest::Fill(&rec, sizeof(rec), 0x5A);
    W login[2] = {Ptr(&loggedIn), Ptr(&rec)};
    r = CallSlot(object, 51, login, 2);  // IsLoggedIn
    EXPECT_EQ(r.value, 1u);
    EXPECT_EQ(loggedIn, 1);
    EXPECT_EQ(rec.errorClass, 0);
  }
  int32_t cell[2] = {-1, -1};
  W words[3] = {Ptr(&cell[0]), Ptr(&cell[1]), 0};
  SlotCallResult r = CallSlot(GetObject("Qorin006"), 148, words, 3);  // GetCurrentCellID
  EXPECT_EQ(r.wordsLeft, 0);
  EXPECT_EQ(r.value, 1u);
  EXPECT_EQ(cell[0], 1);
  EXPECT_EQ(cell[1], 100);
}

// Slot 16 in both forms on a loose file: the 006 form drops its 3rd and 5th
// words, so junk there changes nothing; ReadFile and CloseFile pass their
// five and two words on.
TEST(Slots, OpenFileExInBothForms) {
  const std::string path = qtest::MakeTempDir("ifc_open") + "\\data.bin";
  const char kContent[] = "0123456789abcdef";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(kContent, 1, 16, f);
  fclose(f);
  for (const Version& v : kVersions) {
    SCOPED_TRACE(v.name);
    const bool sixWords = strcmp(v.name, "Qorin006") == 0;
    void* object = GetObject(v.name);
    W size = 0xFFFFFFFF;
    TQorinError rec;
    qtest::Fill(&rec, sizeof(rec), 0x5A);
    W open4[4] = {Ptr(path.c_str()), Ptr("rb"), Ptr(&size), Ptr(&rec)};
    W open6[6] = {Ptr(path.c_str()), Ptr("rb"), kJunk, Ptr(&size), kJunk, Ptr(&rec)};
    SlotCallResult r = sixWords ? CallSlot(object, 16, open6, 6) : CallSlot(object, 16, open4, 4);
    EXPECT_EQ(r.wordsLeft, 0);
    const W handle = r.value;
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(rec.errorClass, 0);

    char buffer[20];
    qtest::Fill(buffer, sizeof(buffer), 0x11);
    W read[5] = {Ptr(buffer), 1, 10, handle, Ptr(&rec)};
    r = CallSlot(object, 27, read, 5);
    EXPECT_EQ(r.wordsLeft, 0);
    EXPECT_EQ(r.value, 10u);
    EXPECT_EQ(memcmp(buffer, kContent, 10), 0);
    EXPECT_EQ(buffer[10], 0x11);

    W close[2] = {handle, Ptr(&rec)};
    EXPECT_EQ(CallSlot(object, 26, close, 2).wordsLeft, 0);
    EXPECT_EQ(rec.errorClass, 0);
  }
}

// Through the 006 object the server-list operations are not implemented,
// whatever the exports of the same names do.
TEST(Slots, IterateServerSlotLeavesTheBufferAlone) {
  void* object = GetObject("Qorin006");
  char buffer[64];
  qtest::Fill(buffer, sizeof(buffer), 0x44);
  W words[4] = {QORIN_SERVER_KIND_LISTED, 0, Ptr(buffer), sizeof(buffer)};
  qtest::DebugCapture capture;
  SlotCallResult r = CallSlot(object, 136, words, 4);
  EXPECT_EQ(r.value, 0u);
  EXPECT_EQ(r.wordsLeft, 0);
  for (size_t i = 0; i < sizeof(buffer); ++i) ASSERT_EQ(static_cast<unsigned char>(buffer[i]), 0x44) << i;
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_EQ(capture.Lines()[0],
            "Wrapper not implemented:`anonymous-namespace'::CQorinInterface006::FindServersIterateServer");
}

// The stack as MSVC-built callers leave it: every alignment modulo 16.
TEST(Slots, CallsWorkAtEveryFourByteAlignment) {
  void* object = GetObject("Qorin006");
  for (W misalign : {0u, 4u, 8u, 12u}) {
    SCOPED_TRACE(testing::Message() << "esp mod 16 = " << misalign);
    EXPECT_EQ(CallSlot(object, 149, nullptr, 0, misalign).value, 1u);
    TQorinError rec;
    W words[5] = {kJunk, kJunk, kJunk, kJunk, Ptr(&rec)};
    qtest::DebugCapture capture;
    SlotCallResult r = CallSlot(object, 141, words, 5, misalign);
    EXPECT_EQ(r.wordsLeft, 0);
    EXPECT_EQ(rec.errorClass, 1);
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0], "Wrapper not implemented:QorinIsFileNeededByApp");
  }
}

}  // namespace
