// KeyValues nodes and their read accessors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_keyvalues_support.h"
#include "utilcore/KeyValues.h"
#include "utilcore/utlbuffer.h"

namespace {

// Owns the chain loaded from a text that must load cleanly.
class Tree {
 public:
  // Loads the text into a root node named "tree". The loader fills m_root with the first top-level
  // key and links any later top-level keys after it as peers, as the wide tree in
  // DeleteWithPeersFreesLongAndDeepTrees counts. A parse failure is reported together with the
  // text, but the test goes on.
  explicit Tree(const char* text) {
    CUtlBuffer buf;
    kvtest::FillBuffer(buf, text);
    m_root = new KeyValues("tree");
    bool ok = m_root->LoadFromBuffer("zpk", buf);
    EXPECT_TRUE(ok) << text;
  }
  // Peers are freed along with the root because the text can hold several top-level keys, all
  // chained after m_root through GetNextKey.
  ~Tree() { KeyValues::DeleteWithPeers(m_root); }
  KeyValues* operator->() const { return m_root; }
  KeyValues* get() const { return m_root; }

 private:
  // Owned by this Tree and freed with its peers in the destructor.
  KeyValues* m_root;
};

// The packed word keeps the name symbol in bits 0-23, the type in bits 24-27 and the heap flag in
// bit 31. The rows show type 1 for a string, 2 for an integer and 0 for a block. "abcdefg" needs 7
// + 1 = 8 bytes and stays inside the node, while "abcdefgh" needs 9 and goes to the heap.
TEST(KeyValuesNode, PackedWordHoldsSymbolTypeAndHeapBit) {
  Tree t("root { short abcdefg long abcdefgh n 42 b { } }");
  struct Row {
    const char* key;
    uint32_t typeBits;
    bool heap;
  } rows[] = {
      {"short", 1, false},  // 7 characters and the terminator fit in the node
      {"long", 1, true},
      {"n", 2, false},
      {"b", 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    KeyValues* k = t->FindSubKey(r.key);
    ASSERT_NE(k, nullptr);
    uint32_t packed = k->GetPackedWord();
    // Passing false to SymbolForName only looks the name up, so this check adds nothing to the
    // pool.
    EXPECT_EQ(packed & 0xFFFFFF, KeyValuesSystem()->SymbolForName(r.key, false));
    EXPECT_EQ((packed >> 24) & 0xF, r.typeBits);
    EXPECT_EQ((packed & 0x80000000u) != 0, r.heap);
    EXPECT_EQ(packed & 0x70000000u, 0u);  // bits 28-30 stay clear
  }
  // Both copies read back whole, so the inline string and the heap string give the same text.
  EXPECT_STREQ(KeyValues::GetStringValue(t->FindSubKey("short"), ""), "abcdefg");
  EXPECT_STREQ(KeyValues::GetStringValue(t->FindSubKey("long"), ""), "abcdefgh");
}

// A lowercase lookup finds the same symbol as the mixed-case name, while GetName still returns the
// spelling given. So names are interned by case-folded text, and the first spelling is kept.
TEST(KeyValuesNode, ConstructorInternsTheNameAndStartsAnEmptyBlock) {
  KeyValues* k = new KeyValues("FreshlyNamedNode");
  EXPECT_STREQ(k->GetName(), "FreshlyNamedNode");
  EXPECT_EQ(k->GetDataType(), KeyValues::TYPE_BLOCK);
  EXPECT_EQ(k->GetFirstSubKey(), nullptr);
  EXPECT_EQ(k->GetNextKey(), nullptr);
  EXPECT_EQ(KeyValuesSystem()->SymbolForName("freshlynamednode", false), k->GetNameSymbol());
  KeyValues::DeleteWithPeers(k);

  // A null name gives symbol 0 and the empty name. Passing null to DeleteWithPeers is expected to
  // do nothing.
  KeyValues* unnamed = new KeyValues(nullptr);
  EXPECT_EQ(unnamed->GetNameSymbol(), 0u);
  EXPECT_STREQ(unnamed->GetName(), "");
  KeyValues::DeleteWithPeers(unnamed);
  KeyValues::DeleteWithPeers(nullptr);
}

// The flag is set on the root before loading, and every node the loader creates copies it. That
// covers nested subkeys and later top-level peers alike. The root here holds key "a", so "b" is
// its direct subkey.
TEST(KeyValuesNode, SubkeysInheritTheFlagOfTheirBlock) {
  CUtlBuffer buf;
  kvtest::FillBuffer(buf, "a { b { c d } } e { }");
  KeyValues* root = new KeyValues("r");
  root->SetInheritedFlag(true);
  ASSERT_TRUE(root->LoadFromBuffer("zpk", buf));
  EXPECT_TRUE(root->GetInheritedFlag());
  EXPECT_TRUE(root->FindSubKey("b")->GetInheritedFlag());
  EXPECT_TRUE(root->FindSubKey("b/c")->GetInheritedFlag());
  ASSERT_NE(root->GetNextKey(), nullptr);
  EXPECT_TRUE(root->GetNextKey()->GetInheritedFlag());  // later top-level keys copy it too
  KeyValues::DeleteWithPeers(root);
}

// Paths split on '/' and match names without regard to case. A trailing slash is ignored, but a
// leading one fails. A null or empty path returns the node itself. Among duplicate names the first
// one wins. A step into a string value fails.
TEST(KeyValuesNode, FindSubKeyFollowsPaths) {
  Tree t("root { mount { a \"C:\\g\" b { c 1 } } mount { a second } x y }");
  KeyValues* mount = t->GetFirstSubKey();
  ASSERT_NE(mount, nullptr);
  // 1100 characters is more than any name the pool accepts, so this lookup must fail without
  // interning anything.
  std::string longComponent(1100, 'q');
  std::string longThenA = longComponent + "/a";
  struct Row {
    const char* path;
    KeyValues* expected;
  } rows[] = {
      {nullptr, t.get()},
      {"", t.get()},
      {"mount", mount},
      {"MOUNT", mount},  // the first of two
      {"mount/", mount},
      {"Mount/A", mount->GetFirstSubKey()},
      {"mount/b/c", mount->FindSubKey("b")->GetFirstSubKey()},
      {"mount/b/c/", mount->FindSubKey("b")->GetFirstSubKey()},
      {"mount/zz", nullptr},
      {"x/y", nullptr},  // x is a string, not a block
      {"/mount", nullptr},
      {"neverInternedKeyName", nullptr},
      {"mount/neverInternedKeyName/a", nullptr},
      {longComponent.c_str(), nullptr},
      {longThenA.c_str(), nullptr},
  };
  for (const Row& r : rows) {
    // The trace is cut to 40 characters so the 1100-character rows do not flood the output.
    SCOPED_TRACE(r.path ? std::string(r.path).substr(0, 40) : "(null)");
    EXPECT_EQ(t->FindSubKey(r.path), r.expected);
  }
  // The quoted value in the text holds a single backslash, and it comes back unchanged, so "\g" is
  // not treated as an escape.
  EXPECT_STREQ(KeyValues::GetStringValue(t->FindSubKey("mount/a"), ""), "C:\\g");
  // Looking up adds nothing to the pool.
  EXPECT_EQ(KeyValuesSystem()->SymbolForName("neverInternedKeyName", false), 0u);
}

// FirstValueKey and NextValueKey walk the subkeys in file order and skip blocks. Both duplicate
// "a" keys appear.
TEST(KeyValuesNode, ValueKeysSkipBlocksInFileOrder) {
  Tree t("root { blk { } a 1 inner { z 2 } b x a 2 last { } }");
  std::vector<std::string> seen;
  for (KeyValues* k = t->FirstValueKey(); k; k = k->NextValueKey())
    seen.push_back(std::string(k->GetName()) + "=" + KeyValues::GetStringValue(k, ""));
  EXPECT_EQ(seen, (std::vector<std::string>{"a=1", "b=x", "a=2"}));
  // The first "a" is both the first subkey found by name and the first value key, because "blk"
  // ahead of it is a block.
  EXPECT_EQ(t->FindSubKey("a"), t->FirstValueKey());

  Tree blocksOnly("root { a { } b { } }");
  EXPECT_EQ(blocksOnly->FirstValueKey(), nullptr);
  Tree empty("root { }");
  EXPECT_EQ(empty->FirstValueKey(), nullptr);
  // A value key has no subkeys of its own.
  EXPECT_EQ(t->FindSubKey("b")->FirstValueKey(), nullptr);
}

// Reading an integer as a string converts the node in place: its type becomes TYPE_STRING, and a
// second read returns the same pointer. A block or a null node returns the default pointer itself.
TEST(KeyValuesNode, GetStringValueTurnsAnIntegerIntoItsText) {
  Tree t("root { n 12 m -2147483648 s text b { k v } }");
  struct Row {
    const char* key;
    const char* expected;  // null: the default comes back
    KeyValues::types_t typeAfter;
  } rows[] = {
      {"n", "12", KeyValues::TYPE_STRING},
      {"m", "-2147483648", KeyValues::TYPE_STRING},  // 11 characters: a heap copy
      {"s", "text", KeyValues::TYPE_STRING},
      {"b", nullptr, KeyValues::TYPE_BLOCK},
  };
  const char* def = "default";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    KeyValues* k = t->FindSubKey(r.key);
    // "-2147483648" is 11 characters plus a terminator, which is more than the 8 bytes held
    // inline, so this read makes a heap copy.
    const char* got = KeyValues::GetStringValue(k, def);
    if (r.expected)
      EXPECT_STREQ(got, r.expected);
    else
      EXPECT_EQ(got, def);
    EXPECT_EQ(k->GetDataType(), r.typeAfter);
    EXPECT_EQ(KeyValues::GetStringValue(k, def), got);  // stable while unchanged
  }
  EXPECT_EQ(KeyValues::GetStringValue(nullptr, def), def);
  // The integer is now the string "12", which still converts.
  EXPECT_EQ(KeyValues::GetIntValue(t->FindSubKey("n"), 0, nullptr), 12);
}

// The status distinguishes several cases. A missing key and empty text both return the default 77.
// Text with something after the number keeps the parsed prefix, so "12abc" gives 12 and "word"
// gives 0. Hex and a quoted character parse, so 0x1F gives 31 and 'A gives 65. A block gives 1
// when it has subkeys and 0 when it has none.
TEST(KeyValuesNode, GetIntValueAndItsStatus) {
  Tree t("root { i -7 s \"5 \" t 12abc h 0x1F q \"'A\" e \"\" w word full { a b } none { } }");
  struct Row {
    const char* key;  // null: no key
    int expected;
    int status;
  } rows[] = {
      {"i", -7, KeyValues::CONVERT_OK},
      {"s", 5, KeyValues::CONVERT_TRAILING_TEXT},
      {"t", 12, KeyValues::CONVERT_TRAILING_TEXT},
      {"h", 31, KeyValues::CONVERT_OK},
      {"q", 65, KeyValues::CONVERT_OK},
      {"e", 77, KeyValues::CONVERT_EMPTY},
      {"w", 0, KeyValues::CONVERT_TRAILING_TEXT},
      {"full", 1, KeyValues::CONVERT_OK},
      {"none", 0, KeyValues::CONVERT_OK},
      {nullptr, 77, KeyValues::CONVERT_NO_KEY},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key ? r.key : "(no key)");
    KeyValues* k = r.key ? t->FindSubKey(r.key) : nullptr;
    if (r.key) {
      ASSERT_NE(k, nullptr);
    }
    // The status starts at -1 so a call that never writes it fails the check.
    int status = -1;
    EXPECT_EQ(KeyValues::GetIntValue(k, 77, &status), r.expected);
    EXPECT_EQ(status, r.status);
    // With a null status pointer the same value comes back.
    EXPECT_EQ(KeyValues::GetIntValue(k, 77, nullptr), r.expected);
  }
}

// "TRUE" and "False" match in any case. "yes" is not a word the converter knows, so it reads as
// the number 0 with trailing text and gives false. Any nonzero number is true, for example 0x10.
// Empty text and a missing key return the default. A block is true when it has subkeys.
TEST(KeyValuesNode, GetBoolValue) {
  Tree t("root { a TRUE b False c 1 d 0 e yes f 0x10 g \"\" blk { x y } nil { } }");
  struct Row {
    const char* key;
    bool def;
    bool expected;
    int status;
  } rows[] = {
      {"a", false, true, KeyValues::CONVERT_OK},
      {"b", true, false, KeyValues::CONVERT_OK},
      {"c", false, true, KeyValues::CONVERT_OK},
      {"d", true, false, KeyValues::CONVERT_OK},
      {"e", true, false, KeyValues::CONVERT_TRAILING_TEXT},
      {"f", false, true, KeyValues::CONVERT_OK},
      {"g", true, true, KeyValues::CONVERT_EMPTY},  // empty text: the default
      {"g", false, false, KeyValues::CONVERT_EMPTY},
      {"blk", false, true, KeyValues::CONVERT_OK},
      {"nil", true, false, KeyValues::CONVERT_OK},
      {"missing", true, true, KeyValues::CONVERT_NO_KEY},
      {"missing", false, false, KeyValues::CONVERT_NO_KEY},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.key << " default " << r.def);
    int status = -1;
    // FindSubKey returns null for "missing", which takes the no-key path.
    EXPECT_EQ(KeyValues::GetBoolValue(t->FindSubKey(r.key), r.def, &status), r.expected);
    EXPECT_EQ(status, r.status);
    EXPECT_EQ(KeyValues::GetBoolValue(t->FindSubKey(r.key), r.def, nullptr), r.expected);
  }
}

// The same conversion used by GetIntValue, called on raw text. A null pointer counts as empty and
// returns the default -1.
TEST(KeyValuesNode, GetIntFromString) {
  struct Row {
    const char* text;
    int expected;
    int status;
  } rows[] = {
      {"42", 42, KeyValues::CONVERT_OK},          {"-0x10", -16, KeyValues::CONVERT_OK},
      {"+7", 7, KeyValues::CONVERT_OK},           {"7 ", 7, KeyValues::CONVERT_TRAILING_TEXT},
      {"x", 0, KeyValues::CONVERT_TRAILING_TEXT}, {"", -1, KeyValues::CONVERT_EMPTY},
      {nullptr, -1, KeyValues::CONVERT_EMPTY},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text ? r.text : "(null)");
    // The status starts at -9 so an unwritten status shows up.
    int status = -9;
    EXPECT_EQ(KeyValues::GetIntFromString(r.text, -1, &status), r.expected);
    EXPECT_EQ(status, r.status);
  }
}

TEST(KeyValuesNode, DeleteWithPeersFreesLongAndDeepTrees) {
  // Under the sanitizers a leak or a double free fails the run; the depth
  // shows the deletion does not recurse per level.
  std::string text;
  // Each of the 200 top-level keys ends in a 17-character value, which needs a heap copy, so every
  // leaf has a buffer of its own to free.
  for (int i = 0; i < 200; ++i) text += "k" + std::to_string(i) + " { a { b { c longer_than_eight } } } ";
  Tree wide(text.c_str());
  int count = 0;
  for (KeyValues* k = wide.get(); k; k = k->GetNextKey()) ++count;
  // All 200 top-level keys are chained as peers after the root.
  EXPECT_EQ(count, 200);

  KeyValues* deep = new KeyValues("deep");
  KeyValues* at = deep;
  // The loop builds a chain 200000 subkeys deep, one link per level. Freeing it one stack frame
  // per level would exhaust the stack.
  for (int i = 0; i < 200000; ++i) {
    KeyValues* sub = new KeyValues("deep");
    at->SetSubKeys(sub);
    at = sub;
  }
  // A heap string on the deepest node checks that it is freed too.
  at->SetStringValue("a heap string value");
  KeyValues::DeleteWithPeers(deep);
}

}  // namespace
