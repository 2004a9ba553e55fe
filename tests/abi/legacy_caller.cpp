// A legacy caller of the versioned interface objects, compiled by clang in
// MSVC mode (cmake/msvc_abi.cmake): it declares the interfaces as an
// MSVC-built game did (a virtual destructor first, then the operations in
// slot order, from legacy_slots.inc), obtains each object from `_f` of
// qorin.dll and calls through it. Prints one line per failed check and
// exits with 1 when any failed.
#include "winmin.h"

#include "slot_call.h"

namespace {

// Every argument is declared as one 32-bit word, so pointers are passed through reinterpret_cast
// to W; this only works on i386, where a pointer is 4 bytes.
typedef unsigned int W;

// The caller's own copy of the error record.
struct TQorinError {
  // CheckRecordFilled expects 1 here after a call to an unimplemented operation, and ClearError
  // and a successful OpenFileEx are expected to leave 0.
  int errorClass;
  int detailType;
  int detailCode;
  char description[255];
};

// ProcessCall is expected to set isValid to 1 and percentDone to 100.
struct TQorinProgress {
  unsigned int isValid;
  unsigned int percentDone;
  char statusText[4];
};

#define ARGS_0
// ARGS_n turns a slot's argument count into that many W parameters; ARGS_0 is empty, so a count of
// 0 declares Name().
#define ARGS_1 W
#define ARGS_2 W, W
#define ARGS_3 W, W, W
#define ARGS_4 W, W, W, W
#define ARGS_5 W, W, W, W, W
#define ARGS_6 W, W, W, W, W, W
#define ARGS_7 W, W, W, W, W, W, W
#define ARGS_8 W, W, W, W, W, W, W, W
#define RESULT_Void void
#define RESULT_Zero int
#define RESULT_Text const char*
// legacy_slots.inc invokes one of these macros per slot, and each form declares a pure virtual, so
// declaration order is table order after the destructor. L_REMAP drops its export name and result,
// because the caller only sees the word count. L_NI takes its return type from the RESULT_ macro
// named by R.
#define L_FWD(slot, Name, n) virtual int Name(ARGS_##n) = 0;
#define L_REMAP(slot, Name, n, Export, r) virtual int Name(ARGS_##n) = 0;
#define L_NI(slot, Name, n, R) virtual RESULT_##R Name(ARGS_##n) = 0;
// Reserved slots are named by their number, for example Reserved127, which is the last slot
// checked for version 4.
#define L_RESERVED(slot) virtual int Reserved##slot() = 0;
#define L_ONE(slot, Name) virtual int Name() = 0;
#define L_APPENDED(slot, Name, n) virtual int Name(ARGS_##n) = 0;

// Under the MSVC ABI a virtual destructor takes exactly one table entry, slot 0, which takes a
// flags word. The operations from legacy_slots.inc therefore start at slot 1.
class IQorinInterface003 {
 public:
  virtual ~IQorinInterface003() {}
// LEGACY_VERSION selects which slots and argument counts the include emits. It is undefined
// afterwards so that the next class can define it again.
#define LEGACY_VERSION 3
#include "legacy_slots.inc"
#undef LEGACY_VERSION
};

class IQorinInterface004 {
 public:
  virtual ~IQorinInterface004() {}
#define LEGACY_VERSION 4
#include "legacy_slots.inc"
#undef LEGACY_VERSION
};

class IQorinInterface005 {
 public:
  virtual ~IQorinInterface005() {}
#define LEGACY_VERSION 5
#include "legacy_slots.inc"
#undef LEGACY_VERSION
};

// The 006 object seen with its own appended slot 150.
class IQorinInterface006 {
 public:
  virtual ~IQorinInterface006() {}
#define LEGACY_VERSION 6
#include "legacy_slots.inc"
#undef LEGACY_VERSION
};

// ------------------------------------------------------------- reporting

int g_checks;
int g_failures;
// This text is printed in brackets on every FAIL line. CheckVersion sets it to the version name.
const char* g_context = "";

// Writes straight to the standard output handle with WriteFile, without any C runtime stream.
void Print(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, lstrlenA(text), &written, nullptr);
}

// Counts every check but prints only the failures. `value` appears in the line only to help
// diagnosis.
void Check(bool ok, const char* what, int value = 0) {
  ++g_checks;
  if (ok) return;
  ++g_failures;
  char line[512];
  wsprintfA(line, "FAIL [%s] %s (value %d)\r\n", g_context, what, value);
  Print(line);
}

// A null pointer on either side counts as a mismatch.
bool SameText(const char* a, const char* b) { return a && b && lstrcmpA(a, b) == 0; }

// ------------------------------------------------------------- debugger output

struct ExceptionRecord {
  DWORD code;
  DWORD flags;
  ExceptionRecord* next;
  void* address;
  DWORD parameterCount;
  uintptr_t information[15];
};
struct ExceptionPointers {
  ExceptionRecord* record;
  void* context;
};

const DWORD kDebugPrintException = 0x40010006;
// Only the most recent captured line is kept, cut to 1023 characters.
char g_lastLine[1024];
int g_lineCount;

// The handler is registered to run first. For the debug-print code it copies the text that the
// second parameter points to and resumes execution, so each line is counted here and never reaches
// a debugger. Every other exception is passed on. A null text gives an empty line.
LONG WINAPI CaptureDebugOutput(ExceptionPointers* info) {
  if (info->record->code != kDebugPrintException) return 0;  // EXCEPTION_CONTINUE_SEARCH
  const char* text = reinterpret_cast<const char*>(info->record->information[1]);
  int i = 0;
  for (; text && text[i] && i < static_cast<int>(sizeof(g_lastLine)) - 1; ++i) g_lastLine[i] = text[i];
  g_lastLine[i] = '\0';
  ++g_lineCount;
  return -1;  // EXCEPTION_CONTINUE_EXECUTION
}

// Call this before each operation whose debugger output is checked; otherwise the counts from
// earlier calls add up.
void StartCapture() {
  g_lineCount = 0;
  g_lastLine[0] = '\0';
}

// Exactly one debugger line since StartCapture, equal to `expected`.
void CheckOneLine(const char* expected) {
  // Makes two separate checks, the count and then the text. On a text mismatch it also prints both
  // strings.
  Check(g_lineCount == 1, "one debugger line", g_lineCount);
  if (!SameText(g_lastLine, expected)) {
    Check(false, "debugger line text");
    Print("  expected: ");
    Print(expected);
    Print("\r\n  got:      ");
    Print(g_lastLine);
    Print("\r\n");
  }
}

// For example, "QorinChangePassword" expects "Wrapper not implemented:QorinChangePassword".
void CheckNotImplementedExport(const char* exportName) {
  char expected[256];
  wsprintfA(expected, "Wrapper not implemented:%s", exportName);
  CheckOneLine(expected);
}

// The slot form carries the qualified class name, for example "Wrapper not
// implemented:`anonymous-namespace'::CQorinInterface004::Reserved127".
void CheckNotImplementedSlot(const char* className, const char* op) {
  char expected[256];
  wsprintfA(expected, "Wrapper not implemented:`anonymous-namespace'::%s::%s", className, op);
  CheckOneLine(expected);
}

// ------------------------------------------------------------- helpers

const W kJunk = 0xDEADBEEF;
TQorinError g_record;

// Fills the record with 0xA5 so that any field the callee writes stands out. It also restarts the
// debugger-line count and returns the record's address as the word that is passed last.
W FreshRecord() {
  memset(&g_record, 0xA5, sizeof(g_record));
  StartCapture();
  return reinterpret_cast<W>(&g_record);
}

// If the words were shifted by one, the callee would write through a filler word instead of this
// record, and errorClass would keep its 0xA5A5A5A5 fill.
void CheckRecordFilled() {
  Check(g_record.errorClass == 1, "record filled through the right word", g_record.errorClass);
}

// Reads ESP directly. Equal readings before and after a call show that the callee popped exactly
// the words that were pushed.
W StackPointer() {
  W esp;
  __asm__ volatile("movl %%esp, %0" : "=r"(esp));
  return esp;
}

// ------------------------------------------------------------- checks shared by all versions

// Slots 1 to 121 are common to every table (apart from the argument-changing
// ones, checked per version).
template <typename I>
void CheckCommonSlots(I* q) {
  W rec = FreshRecord();
  Check(q->ChangePassword(kJunk, kJunk, rec) == 0, "ChangePassword result");
  CheckNotImplementedExport("QorinChangePassword");
  CheckRecordFilled();

  rec = FreshRecord();
  Check(q->GetCacheFilePath(kJunk, kJunk, kJunk, kJunk, rec) == 0, "GetCacheFilePath result");
  CheckNotImplementedExport("QorinGetCacheFilePath");
  CheckRecordFilled();

  rec = FreshRecord();
  Check(q->CreateAccount(kJunk, kJunk, kJunk, kJunk, kJunk, kJunk, kJunk, rec) == 0, "CreateAccount result");
  CheckNotImplementedExport("QorinCreateAccount");
  CheckRecordFilled();

  // Implemented exports: words and result pass through unchanged.
  rec = FreshRecord();
  // The 'a' makes the clear visible. description[1] must keep its 0xA5 fill, so ClearError is
  // expected to zero only the first text byte.
  g_record.description[0] = 'a';
  Check(q->ClearError(rec) == static_cast<int>(rec), "ClearError returns the record");
  Check(g_record.errorClass == 0 && g_record.description[0] == 0 && g_record.description[1] == (char)0xA5,
        "ClearError cleared the record");

  // The 0x33 fill lets the check tell written fields from untouched ones.
  TQorinProgress progress;
  memset(&progress, 0x33, sizeof(progress));
  rec = FreshRecord();
  Check(q->ProcessCall(5, reinterpret_cast<W>(&progress), rec) == 1, "ProcessCall result");
  Check(progress.isValid == 1 && progress.percentDone == 100, "ProcessCall filled the progress");
}

// OpenFileEx on a file that does not exist opens nothing, in both forms;
// the stack pointer is the same after the call (the callee popped its words).
const char kMissingFile[] = "no_such_dir_qorin/none.dat";
// Set by FindSelf before any CheckVersion call; this is the program's own file, a file that exists
// and has a known size.
char g_selfPath[520];
W g_selfSize;

void FindSelf() {
  GetModuleFileNameA(nullptr, g_selfPath, sizeof(g_selfPath));
  HANDLE file =
      CreateFileA(g_selfPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  g_selfSize = GetFileSize(file, nullptr);
  CloseHandle(file);
}

// On a mismatch the value shows how many bytes ESP moved.
void CheckOpenFileEx(int handle, W before, W after) {
  Check(handle == 0, "OpenFileEx of a missing file", handle);
  Check(before == after, "OpenFileEx left the stack as it was", static_cast<int>(after - before));
}

// delete through slot 0: pops its flags, frees nothing, the object lives on.
template <typename I>
void CheckDelete(I* q, void* (*factory)(const char*), const char* version) {
  // Under the MSVC ABI, delete calls slot 0 with the object in ECX and one flags word. The checks
  // below expect the word to be popped, nothing to be freed, and the factory to hand back the same
  // pointer.
  W before = StackPointer();
  delete q;
  W after = StackPointer();
  Check(before == after, "delete left the stack as it was", static_cast<int>(after - before));
  Check(factory(version) == static_cast<void*>(q), "same object after delete");
  W rec = FreshRecord();
  Check(q->ClearError(rec) == static_cast<int>(rec), "object usable after delete");
  // Calls slot 0 directly, so that its pops and its result can be checked: it must return the
  // object itself.
  W flags = 1;
  SlotCallResult r = CallSlot(q, 0, &flags, 1);
  Check(r.wordsLeft == 0, "slot 0 pops its one word", r.wordsLeft);
  Check(r.value == reinterpret_cast<W>(q), "slot 0 returns the object");
}

// Calls with the stack pointer at each 4-byte alignment modulo 16.
void CheckAlignment(void* object, const char* className) {
  // Four passes, with ESP at 0, 4, 8 and 12 modulo 16 at the call instruction.
  for (W misalign = 0; misalign < 16; misalign += 4) {
    // There are five words so that slot 125 can take all of them. Slot 2 takes the first four,
    // with the record as its last word.
    W words[5] = {kJunk, kJunk, kJunk, kJunk, kJunk};
    words[3] = FreshRecord();
    SlotCallResult r = CallSlot(object, 2, words, 4, misalign);  // GetCurrentEmailAddress
    Check(r.wordsLeft == 0, "aligned call pops its words", r.wordsLeft);
    CheckNotImplementedExport("QorinGetCurrentEmailAddress");
    CheckRecordFilled();
    // className is only given from version 4 on; CheckVersion passes null for version 3, so slot
    // 125 is skipped there.
    if (className) {
      StartCapture();
      // The words are reused as they are, and the record word is not checked for this call.
      r = CallSlot(object, 125, words, 5, misalign);  // Win32WriteMiniDump
      Check(r.wordsLeft == 0, "Win32WriteMiniDump pops five words", r.wordsLeft);
      CheckNotImplementedSlot(className, "Win32WriteMiniDump");
    }
  }
}

// These operations take no record, so FreshRecord is never called, and StartCapture has to reset
// the count before each one.
template <typename I>
void CheckMiniDumpSlots(I* q, const char* className) {
  StartCapture();
  q->Win32SetMiniDumpComment(kJunk);
  CheckNotImplementedSlot(className, "Win32SetMiniDumpComment");
  StartCapture();
  q->Win32SetMiniDumpSourceControlId(kJunk);
  CheckNotImplementedSlot(className, "Win32SetMiniDumpSourceControlId");
  StartCapture();
  q->Win32SetMiniDumpEnableFullMemory();
  CheckNotImplementedSlot(className, "Win32SetMiniDumpEnableFullMemory");
  StartCapture();
  q->Win32WriteMiniDump(kJunk, kJunk, kJunk, kJunk, kJunk);
  CheckNotImplementedSlot(className, "Win32WriteMiniDump");
}

template <typename I>
void CheckFileNeededByCacheSlots(I* q) {
  W rec = FreshRecord();
  Check(q->IsFileNeededByCache(kJunk, kJunk, kJunk, rec) == 0, "IsFileNeededByCache result");
  CheckNotImplementedExport("QorinIsFileNeededByCache");
  CheckRecordFilled();
  rec = FreshRecord();
  Check(q->LoadFileToCache(kJunk, kJunk, kJunk, kJunk, kJunk, rec) == 0, "LoadFileToCache result");
  CheckNotImplementedExport("QorinLoadFileToCache");
  CheckRecordFilled();
}

// Slots 135 to 149 of the 006 object.
template <typename I>
void CheckServerAndNewestSlots(I* q) {
  // The class name is fixed because this helper is only called for version 6.
  StartCapture();
  Check(q->FindServersNumServers(4) == 0, "FindServersNumServers result");
  CheckNotImplementedSlot("CQorinInterface006", "FindServersNumServers");
  // The 0x44 fill shows whether the unimplemented call wrote into the buffer.
  char buffer[16];
  memset(buffer, 0x44, sizeof(buffer));
  StartCapture();
  Check(q->FindServersIterateServer(4, 0, reinterpret_cast<W>(buffer), sizeof(buffer)) == 0,
        "FindServersIterateServer result");
  CheckNotImplementedSlot("CQorinInterface006", "FindServersIterateServer");
  Check(buffer[0] == 0x44 && buffer[15] == 0x44, "FindServersIterateServer left the buffer alone");
  StartCapture();
  // This operation returns a text rather than 0, and it still prints its one not-implemented line.
  Check(SameText(q->FindServersGetErrorString(), "Wrapper not implemented"), "FindServersGetErrorString text");
  CheckNotImplementedSlot("CQorinInterface006", "FindServersGetErrorString");

  W rec = FreshRecord();
  Check(q->IsFileNeededByApp(kJunk, kJunk, kJunk, kJunk, rec) == 0, "IsFileNeededByApp result");
  CheckNotImplementedExport("QorinIsFileNeededByApp");  // a 0 goes in as the 4th of 6
  CheckRecordFilled();

  // The -1 values only change if both words reach the callee in order; it must store 1 and 100.
  int cell[2] = {-1, -1};
  rec = FreshRecord();
  Check(q->GetCurrentCellID(reinterpret_cast<W>(&cell[0]), reinterpret_cast<W>(&cell[1]), rec) == 1,
        "GetCurrentCellID result");
  Check(cell[0] == 1 && cell[1] == 100, "GetCurrentCellID words in order", cell[1]);

  StartCapture();
  // The only slot here expected to return 1 without printing anything.
  Check(q->ReturnOne() == 1, "ReturnOne");
  Check(g_lineCount == 0, "ReturnOne prints nothing", g_lineCount);
}

// ------------------------------------------------------------- per version

typedef void*(__cdecl* FactoryFn)(const char*);

// Everything a caller of version V (3 to 6) can reach through its object.
template <int V, typename I>
void CheckVersion(I* q, FactoryFn f, const char* version, const char* className) {
  // if constexpr chooses the call form for each version at compile time, because each version's
  // class declares a different number of words for the same operation name.
  g_context = version;
  CheckCommonSlots(q);

  // Slot 44: StartEngine, from 006 on StartEngineEx with 0 and 0 after the record.
  W rec = FreshRecord();
  q->StartEngine(rec);
  // From 006 on the same slot reaches a different export, so the expected name changes.
  CheckNotImplementedExport(V <= 5 ? "QorinStartEngine" : "QorinStartEngineEx");
  CheckRecordFilled();

  // Slot 65: only the record up to 004 (the export gets 0 first), both words from 005.
  rec = FreshRecord();
  if constexpr (V <= 4) {
    q->RefreshAccountInfoEx(rec);
  } else {
    q->RefreshAccountInfoEx(kJunk, rec);
  }
  CheckNotImplementedExport("QorinRefreshAccountInfoEx");
  CheckRecordFilled();

  // Slot 91: four words up to 005 (a 0 goes in as the 4th), five in 006.
  rec = FreshRecord();
  if constexpr (V <= 5) {
    q->GetAppDependencies(kJunk, kJunk, kJunk, rec);
  } else {
    q->GetAppDependencies(kJunk, kJunk, kJunk, kJunk, rec);
  }
  CheckNotImplementedExport("QorinGetAppDependencies");
  CheckRecordFilled();

  // Slot 16: four words up to 005; six in 006, the 3rd and 5th ignored.
  W size = 0x12345678;
  rec = FreshRecord();
  // The second reading is taken while the arguments for CheckOpenFileEx are evaluated, directly
  // after the call returns.
  W before = StackPointer();
  int handle;
  if constexpr (V <= 5) {
    handle =
        q->OpenFileEx(reinterpret_cast<W>(kMissingFile), reinterpret_cast<W>("rb"), reinterpret_cast<W>(&size), rec);
  } else {
    handle = q->OpenFileEx(reinterpret_cast<W>(kMissingFile), reinterpret_cast<W>("rb"), kJunk,
                           reinterpret_cast<W>(&size), kJunk, rec);
  }
  CheckOpenFileEx(handle, before, StackPointer());

  // The same slot on a file that exists (this program), then ReadFile and
  // CloseFile on the handle it gives.
  size = 0;
  rec = FreshRecord();
  if constexpr (V <= 5) {
    handle = q->OpenFileEx(reinterpret_cast<W>(g_selfPath), reinterpret_cast<W>("rb"), reinterpret_cast<W>(&size), rec);
  } else {
    handle = q->OpenFileEx(reinterpret_cast<W>(g_selfPath), reinterpret_cast<W>("rb"), kJunk,
                           reinterpret_cast<W>(&size), kJunk, rec);
  }
  Check(handle != 0, "OpenFileEx of an existing file");
  Check(size == g_selfSize, "OpenFileEx stored the size through its size word", static_cast<int>(size));
  // The record came from FreshRecord with its 0xA5 fill, so 0 shows that OpenFileEx wrote it.
  Check(g_record.errorClass == 0, "OpenFileEx cleared the record", g_record.errorClass);
  char head[4] = {0, 0, 0, 0};
  // Asks for 2 items of 1 byte from the start of this executable, which begins with "MZ". head[2]
  // must stay 0, which proves no more than two bytes were read.
  Check(q->ReadFile(reinterpret_cast<W>(head), 1, 2, static_cast<W>(handle), rec) == 2, "ReadFile count");
  Check(head[0] == 'M' && head[1] == 'Z' && head[2] == 0, "ReadFile bytes");
  q->CloseFile(static_cast<W>(handle), rec);
  Check(g_record.errorClass == 0, "CloseFile record", g_record.errorClass);

  // Each group of checks only compiles for the versions whose class declares those slots.
  if constexpr (V >= 4) CheckMiniDumpSlots(q, className);
  if constexpr (V >= 5) CheckFileNeededByCacheSlots(q);
  if constexpr (V >= 6) CheckServerAndNewestSlots(q);

  // The last slot of each table.
  rec = FreshRecord();
  // Calling the final slot of each table confirms that the declared slot count matches the table.
  if constexpr (V == 3) {
    q->CreateCachePreloaders(rec);
    CheckNotImplementedExport("QorinCreateCachePreloaders");
    CheckRecordFilled();
  } else if constexpr (V == 4) {
    Check(q->Reserved127() == 0, "last slot, reserved, returns 0");
    CheckNotImplementedSlot(className, "Reserved127");
  } else if constexpr (V == 5) {
    q->GetAppUserDefinedRecord(kJunk, kJunk, kJunk, rec);
    CheckNotImplementedExport("QorinGetAppUserDefinedRecord");
    CheckRecordFilled();
  } else {
    Check(q->SetUser2(kJunk, rec) == 0, "SetUser2 result");
    CheckNotImplementedExport("QorinSetUser2");
    CheckRecordFilled();
  }

  CheckAlignment(q, V >= 4 ? className : nullptr);
  // Runs last, because it calls delete through the object.
  CheckDelete(q, f, version);
}

}  // namespace

// Looks up AddVectoredExceptionHandler by name at run time, loads qorin.dll and finds its `_f`
// export. If either is missing, the program exits with 1 before any check.
extern "C" void __cdecl ProgramMain() {
  typedef void*(WINAPI * AddHandlerFn)(unsigned long first, LONG(WINAPI*)(ExceptionPointers*));
  AddHandlerFn addHandler =
      reinterpret_cast<AddHandlerFn>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "AddVectoredExceptionHandler"));
  HMODULE dll = LoadLibraryA("qorin.dll");
  FactoryFn factory = dll ? reinterpret_cast<FactoryFn>(GetProcAddress(dll, "_f")) : nullptr;
  if (!addHandler || !factory) {
    Print("FAIL qorin.dll or its _f export not found\r\n");
    ExitProcess(1);
  }
  // A first argument of 1 puts the handler ahead of the others. It must be installed before any
  // call, because every not-implemented line is captured through it.
  addHandler(1, CaptureDebugOutput);
  FindSelf();

  // All four objects are requested first. A null stops the run before anything calls through it,
  // and the logged value is the index.
  void* objects[4] = {factory("Qorin003"), factory("Qorin004"), factory("Qorin005"), factory("Qorin006")};
  g_context = "_f";
  for (int i = 0; i < 4; ++i) Check(objects[i] != nullptr, "_f gives an object", i);
  if (g_failures) ExitProcess(1);
  // Each void pointer is viewed through the class that matches its version, so calls use that
  // version's slot numbers and word counts.
  CheckVersion<3>(static_cast<IQorinInterface003*>(objects[0]), factory, "Qorin003", "CQorinInterface003");
  CheckVersion<4>(static_cast<IQorinInterface004*>(objects[1]), factory, "Qorin004", "CQorinInterface004");
  CheckVersion<5>(static_cast<IQorinInterface005*>(objects[2]), factory, "Qorin005", "CQorinInterface005");
  CheckVersion<6>(static_cast<IQorinInterface006*>(objects[3]), factory, "Qorin006", "CQorinInterface006");

  char summary[128];
  wsprintfA(summary, "legacy caller: %d checks, %d failed\r\n", g_checks, g_failures);
  Print(summary);
  ExitProcess(g_failures ? 1 : 0);
}
