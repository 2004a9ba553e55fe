// Loads arbitrary bytes as KeyValues text, walks the tree with every accessor
// and deletes it; also evaluates the bytes as a conditional expression.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platcore/platform.h"
#include "platcore/platseam.h"
#include "utilcore/KeyValues.h"
#include "utilcore/utlbuffer.h"

namespace {

// Spew handler that answers SPEW_CONTINUE to every message, so assertions raised by malformed
// input are swallowed instead of stopping the run.
SpewRetval_t Quiet(SpewType_t, const char*) { return SPEW_CONTINUE; }
void QuietDebug(const char*) {}

[[noreturn]] void Fail(const char* what) {
  fprintf(stderr, "fuzz_keyvalues: %s\n", what);
  abort();
}

// Symbol callback for EvaluateConditional: a name counts as defined when its length is odd, so "A"
// is true and "AB" false, and both branches get reached without a symbol table.
bool AnySymbol(const char* name) { return strlen(name) % 2 == 1; }

void Walk(KeyValues* block, int depth) {
  // Aborts once nesting passes 300 levels; each nested block below recurses with depth + 1.
  if (depth > 300) Fail("tree deeper than the reader allows");
  int index = 0;
  for (KeyValues* key = block->GetFirstSubKey(); key; key = key->GetNextKey(), ++index) {
    const char* name = key->GetName();
    if (!name) Fail("null name");
    // Every key is found by its name (the first of that name, when shared).
    // Only the first few of a block: the lookups are linear.
    if (index < 8) {
      KeyValues* found = block->FindSubKey(name);
      // Empty names and names containing '/' are exempt, since such a name need not lead back to
      // this key.
      if (*name && !strchr(name, '/') && !found) Fail("key not found by name");
      // Builds a two-part path such as "x/x" from the name; only the lookup running matters, its
      // result is not checked.
      std::string path = std::string(name) + "/" + name;
      block->FindSubKey(path.c_str());
    }
    int status = -1;
    switch (key->GetDataType()) {
      case KeyValues::TYPE_BLOCK:
        // A block without subkeys must read as 0 even when the default passed is 5.
        if (key->GetFirstSubKey() == nullptr && KeyValues::GetIntValue(key, 5, &status) != 0)
          Fail("empty block reads as nonzero");
        key->FirstValueKey();
        Walk(key, depth + 1);
        break;
      case KeyValues::TYPE_INT: {
        int value = KeyValues::GetIntValue(key, 0, &status);
        const char* text = KeyValues::GetStringValue(key, nullptr);
        // The text read back must parse with atoi to the same integer that GetIntValue returned.
        if (!text || atoi(text) != value) Fail("integer text differs from its value");
        // Reading the text of an integer key must leave the key typed TYPE_STRING.
        if (key->GetDataType() != KeyValues::TYPE_STRING) Fail("integer not turned into a string");
        break;
      }
      case KeyValues::TYPE_STRING: {
        const char* text = KeyValues::GetStringValue(key, nullptr);
        if (!text) Fail("string without text");
        KeyValues::GetIntValue(key, 0, &status);
        KeyValues::GetIntFromString(text, 0, &status);
        break;
      }
      default: Fail("unknown value type");
    }
    // Bool reads run for every key, once with a status pointer and once with nullptr.
    KeyValues::GetBoolValue(key, true, &status);
    KeyValues::GetBoolValue(key, false, nullptr);
    key->NextValueKey();
  }
  // Every key on the value-key chain must be a non-block.
  for (KeyValues* key = block->FirstValueKey(); key; key = key->NextValueKey()) {
    if (key->GetDataType() == KeyValues::TYPE_BLOCK) Fail("value key is a block");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetSpewOutputFunc(&Quiet);
  Plat_SetDebugOutputHook(&QuietDebug);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs above 1 MiB are skipped, which keeps each run quick and the size within the int cast
  // below.
  if (size > 1 << 20) return 0;
  CUtlBuffer buf;
  buf.SetTextFlags(true, false);
  buf.WriteBytes(data, static_cast<int>(size));

  KeyValues* root = new KeyValues("fuzz");
  root->LoadFromBuffer("fuzz", buf);
  // After loading, the read cursor must lie within 0..size.
  if (buf.TellRead() < 0 || buf.TellRead() > static_cast<int>(size)) Fail("read position out of range");
  // The root may be followed by peers, and each top-level key must be a block.
  for (KeyValues* top = root; top; top = top->GetNextKey()) {
    if (top->GetDataType() != KeyValues::TYPE_BLOCK) Fail("top-level key is not a block");
    Walk(top, 0);
  }
  KeyValues::DeleteWithPeers(root);

  // The raw bytes carry no terminator, so they are copied into a std::string to hand over a
  // NUL-terminated expression.
  std::string expression(reinterpret_cast<const char*>(data), size);
  bool result = false;
  // A false return from either callback's evaluation counts as a finding, so every input must be
  // accepted.
  if (!EvaluateConditional(&result, expression.c_str(), &AnySymbol)) Fail("expression refused");
  if (!EvaluateConditional(&result, expression.c_str(), &KeyValues_PlatformSymbol)) Fail("expression refused");
  return 0;
}
