// The KeyValues text reader: tokens, blocks, conditionals, value typing and
// the error reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_keyvalues_support.h"
#include "utilcore/KeyValues.h"
#include "utilcore/utlbuffer.h"

namespace {

// A readable form of a tree: name{...} for blocks, name="text" for strings,
// name=123 for integers; top-level keys of one chain separated by " ".
std::string Dump(KeyValues* key) {
  // Appends each key of the chain starting at `key`, walking GetNextKey, so a call on a first sub
  // key prints that sub key and every later sibling.
  std::string out;
  for (; key; key = key->GetNextKey()) {
    if (!out.empty()) out += ' ';
    out += key->GetName();
    // Only blocks, strings and integers add anything after the name; a key of any other type is
    // printed as its bare name.
    switch (key->GetDataType()) {
      case KeyValues::TYPE_BLOCK: {
        out += '{';
        std::string inner;
        for (KeyValues* sub = key->GetFirstSubKey(); sub; sub = sub->GetNextKey()) {
          if (!inner.empty()) inner += ' ';
          // The sub key's next link is cut for the recursive call so that Dump prints only this
          // sub key and its children, and is restored afterwards so the tree is left as loaded.
          // Without the cut, root{k=1 k=2} would print as root{k=1 k=2 k=2}, because Dump(k1)
          // would walk on into k2 before the loop reached it.
          KeyValues* next = sub->GetNextKey();
          sub->SetNextKey(nullptr);
          inner += Dump(sub);
          sub->SetNextKey(next);
        }
        out += inner + '}';
        break;
      }
      case KeyValues::TYPE_STRING: out += "=\"" + std::string(KeyValues::GetStringValue(key, "?")) + '"'; break;
      // The integer is printed without quotes, which is how the expected trees tell a TYPE_INT
      // value such as k=1 from a TYPE_STRING value such as k="1".
      case KeyValues::TYPE_INT: out += '=' + std::to_string(KeyValues::GetIntValue(key, 0, nullptr)); break;
    }
  }
  return out;
}

// Holds the outcome of one Load: the tree, LoadFromBuffer's result, the collected error text, and
// the warning and assertion texts captured during the load. The destructor frees the tree and its
// peers, so each loop iteration releases its tree when `l` goes out of scope.
struct Loaded {
  KeyValues* root = nullptr;
  bool ok = false;
  std::string errors;
  std::vector<std::string> warnings, asserts;
  ~Loaded() { KeyValues::DeleteWithPeers(root); }
};

// Loads `text` into a node named "loadroot" with the resource name "zpk".
void Load(const std::string& text, Loaded& out, bool textFlag = true) {
  CUtlBuffer buf;
  // The test of a buffer without the text flag passes false here; that load still parses but
  // raises the TEXT_BUFFER assertion.
  kvtest::FillBuffer(buf, text, textFlag);
  // The recorder is created just before the load and read just after it, so the warnings and
  // asserts are those raised while this buffer was parsed.
  kvtest::SpewRecorder spew;
  out.root = new KeyValues("loadroot");
  // Errors are appended to out.errors, which the failing rows compare whole, message lines and
  // context lines in order.
  out.ok = out.root->LoadFromBuffer("zpk", buf, &out.errors);
  out.warnings = spew.Texts(SPEW_WARNING);
  out.asserts = spew.Texts(SPEW_ASSERT);
}

// Loads a text that must load without any report, and compares its tree.
void ExpectCleanLoad(const std::string& text, const char* tree) {
  // Assertions are not checked here, only success, the tree, an empty error text and the absence
  // of warnings.
  Loaded l;
  Load(text, l);
  EXPECT_TRUE(l.ok) << l.errors;
  EXPECT_EQ(Dump(l.root), tree);
  EXPECT_EQ(l.errors, "");
  EXPECT_TRUE(l.warnings.empty());
}

// Every failing row expects this to be the last assertion raised.
const char* const kParseFailed = "Assertion Failed: Error while parsing text KeyValues for resource zpk";

// Texts that load without error, and the tree they give.
TEST(KeyValuesText, WellFormedTextsGiveTheirTrees) {
  // Notable rows: the byte-order mark is skipped only at the start of the text, and inside a token
  // it stays part of the name. The zero-byte row builds its text with an explicit length of 11,
  // because a plain literal would end at the NUL. An empty top-level name prints as nothing before
  // "{". Duplicate numeric values k 1 k 2 are read as integers.
  struct Row {
    const char* name;
    std::string text;
    const char* tree;
  } rows[] = {
      {"empty text", "", "loadroot{}"},
      {"white space and comments only", "  \r\n\t// just a note\n  // another", "loadroot{}"},
      {"quoted", "\"root\" { \"key\" \"value\" }", "root{key=\"value\"}"},
      {"unquoted", "root { key value }", "root{key=\"value\"}"},
      {"equals without spaces", "root{key=value}", "root{key=\"value\"}"},
      {"quoted equals", "root { key = \"value\" }", "root{key=\"value\"}"},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "root { a b }",
       "root{a=\"b\"}"},
      {"byte-order mark inside a token", "r\xEF\xBB\xBF { }", "r\xEF\xBB\xBF{}"},
      {"backslashes kept", "\"root\" { \"mount\" { \"a\" \"C:\\games\\x\" } }", "root{mount{a=\"C:\\games\\x\"}}"},
      {"quoted braces are strings", "root { \"{\" \"}\" \"=\" \"=\" }", "root{{=\"}\" ==\"=\"}"},
      {"comments between tokens", "root { // c\n k // d\n v // e\n }", "root{k=\"v\"}"},
      {"slashes inside an unquoted token", "root { k a//b }", "root{k=\"a//b\"}"},
      {"nested blocks", "a { b { c { d e } } f g }", "a{b{c{d=\"e\"}} f=\"g\"}"},
      {"duplicate keys kept in file order", "root { k 1 k 2 k { } }", "root{k=1 k=2 k{}}"},
      {"several top-level keys", "a { } b { x y } c { }", "a{} b{x=\"y\"} c{}"},
      {"zero byte ends the top level", std::string("a { }\0b { }", 11), "a{}"},
      {"value spans lines", "root { k \"line1\nline2\" }", "root{k=\"line1\nline2\"}"},
      {"empty quoted value", "root { k \"\" }", "root{k=\"\"}"},
      {"quoted empty top-level key", "\"\" { a b }", "{a=\"b\"}"},
      {"0x7F ends a quoted value",
       "root { k \"ab\x7F"
       "cd\" }",
       "root{k=\"ab\"}"},
      {"block after equals", "root { k = { a b } }", "root{k{a=\"b\"}}"},
      {"conditional key then block", "root { k [$WIN32] { a b } }", "root{k{a=\"b\"}}"},
  };
  for (const Row& r : rows) {
    // Tags any failure with the row name, since every row runs in the same test.
    SCOPED_TRACE(r.name);
    ExpectCleanLoad(r.text, r.tree);
  }
}

// As the rows show, $WIN32 evaluates true and $X360 false here. A true conditional after a value
// replaces the first earlier key of the same name, whatever its case, and keeps that key's name
// and place; after an equals sign, the earlier key is removed and the new one is added at the end.
// For example, "k 1 k = [$WIN32] v [$X360] n 3" removes k=1, then drops the new k, which leaves
// only n=3. A false top-level key hands its node to the next key.
TEST(KeyValuesText, ConditionalsKeepDropAndOverride) {
  struct Row {
    const char* name;
    const char* text;
    const char* tree;
  } rows[] = {
      {"true after value keeps", "root { k v [$WIN32] }", "root{k=\"v\"}"},
      {"false after value drops", "root { k v [$X360] }", "root{}"},
      {"true after value overrides", "root { k \"1\" k \"2\" [$WIN32] }", "root{k=2}"},  // quoted values are typed too
      {"override takes the first only", "root { k 1 k 2 k 3 [$WIN32] }", "root{k=2 k=3}"},
      {"override ignores case", "root { OvKey 1 OVKEY 2 [$WIN32] }", "root{OvKey=2}"},
      {"false does not override", "root { k 1 k 2 [$X360] }", "root{k=1}"},
      {"true after equals overrides", "root { k 1 other 2 k = [$WIN32] v }", "root{other=2 k=\"v\"}"},
      {"true after equals without earlier key", "root { k = [$WIN32] v }", "root{k=\"v\"}"},
      {"false after equals drops", "root { k 1 k = [$X360] v }", "root{k=1}"},
      {"false after key drops", "root { k [$X360] v m w }", "root{m=\"w\"}"},
      {"key conditional does not override", "root { k 1 k [$WIN32] 2 }", "root{k=1 k=2}"},
      {"last conditional decides", "root { k [$X360] v [$WIN32] }", "root{k=\"v\"}"},
      {"equals override then dropped", "root { k 1 k = [$WIN32] v [$X360] n 3 }", "root{n=3}"},
      {"false block drops", "root { b [$X360] { x y } c d }", "root{c=\"d\"}"},
      {"or", "root { k [$WIN32||$X360] v }", "root{k=\"v\"}"},
      {"and", "root { k [$WIN32&&$X360] v }", "root{}"},
      {"not", "root { k [!$WIN32] v }", "root{}"},
      {"not false", "root { k [!$X360] v }", "root{k=\"v\"}"},
      {"parentheses", "root { k [!($X360||$PS3)] v }", "root{k=\"v\"}"},
      {"names ignore case", "root { k [$win32] v }", "root{k=\"v\"}"},
      {"false top-level key is reused", "root [$X360] { a b } next { c d }", "next{c=\"d\"}"},
      {"false first top-level key alone", "root [$X360] { a b }", "root{}"},
      {"false later top-level key", "a { } b [$X360] { c d } e { }", "a{} e{}"},
      {"false last top-level key", "a { } b [$X360] { c d }", "a{}"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ExpectCleanLoad(r.text, r.tree);
  }
}

// The rows show the rules: an optional sign, one or more digits, no leading zero unless the digits
// are a lone 0 or a sign comes first ("-007" is -7 but "007" stays text), leading but not trailing
// spaces, and the 32-bit range, so 2147483648 stays a string.
TEST(KeyValuesText, ValuesAreTypedWhenRead) {
  struct Row {
    const char* token;  // written after "root { k "
    KeyValues::types_t type;
    // Only read for TYPE_INT rows; `text` is only read for string rows.
    int intValue;
    const char* text;
  } rows[] = {
      {"12", KeyValues::TYPE_INT, 12, nullptr},
      {"+12", KeyValues::TYPE_INT, 12, nullptr},
      {"-007", KeyValues::TYPE_INT, -7, nullptr},
      {"0", KeyValues::TYPE_INT, 0, nullptr},
      {"-0", KeyValues::TYPE_INT, 0, nullptr},
      {"2147483647", KeyValues::TYPE_INT, 2147483647, nullptr},
      {"-2147483648", KeyValues::TYPE_INT, -2147483647 - 1, nullptr},
      {"\" 12\"", KeyValues::TYPE_INT, 12, nullptr},
      {"007", KeyValues::TYPE_STRING, 0, "007"},
      {"00", KeyValues::TYPE_STRING, 0, "00"},
      {"1.5", KeyValues::TYPE_STRING, 0, "1.5"},
      {"1,5", KeyValues::TYPE_STRING, 0, "1,5"},
      {"\"12 \"", KeyValues::TYPE_STRING, 0, "12 "},
      {"abc", KeyValues::TYPE_STRING, 0, "abc"},
      {"\"\"", KeyValues::TYPE_STRING, 0, ""},
      {"-", KeyValues::TYPE_STRING, 0, "-"},
      {"2147483648", KeyValues::TYPE_STRING, 0, "2147483648"},
      {"-2147483649", KeyValues::TYPE_STRING, 0, "-2147483649"},
      {"99999999999999999999", KeyValues::TYPE_STRING, 0, "99999999999999999999"},
      {"12abc", KeyValues::TYPE_STRING, 0, "12abc"},
      {"0x10", KeyValues::TYPE_STRING, 0, "0x10"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.token);
    Loaded l;
    Load(std::string("root { k ") + r.token + " }", l);
    ASSERT_TRUE(l.ok) << l.errors;
    KeyValues* k = l.root->FindSubKey("k");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->GetDataType(), r.type);
    // The default is 99, not 0, so a value that is not read back as an integer cannot match the
    // rows whose expected value is 0.
    if (r.type == KeyValues::TYPE_INT)
      EXPECT_EQ(KeyValues::GetIntValue(k, 99, nullptr), r.intValue);
    else
      EXPECT_STREQ(KeyValues::GetStringValue(k, nullptr), r.text);
  }
}

// Texts that report parse errors: the messages, in order, and the partial tree.
TEST(KeyValuesText, ParseErrorsAreReportedWithTheirContext) {
  // Each report is a message line that ends with the offset just past the offending token,
  // followed by a context line. For "a { b { c } }" the "}" sits at position 10, so the offset is
  // 11. The context line lists the open key names, each followed by ", ", and blocks already
  // closed appear as (*b*). Top-level reports name the last closed key, or leave the line empty
  // when none has been read yet.
  struct Row {
    const char* name;
    std::string text;
    std::string errors;  // every report, in order
    const char* tree;
  } rows[] = {
      {"brace where the value is due", "\"root\" { \"key\" }",
       "KeyValues Error: RecursiveLoadFromBuffer:  got } in key in file zpk [offset: 16]\nroot, \n", "root{key{}}"},
      {"end of data inside a block", "root { a b",
       "KeyValues Error: RecursiveLoadFromBuffer:  got EOF instead of keyname in file zpk [offset: 10]\n"
       "root, \n",
       "root{a=\"b\"}"},
      {"unclosed quote runs to the end", "root { k \"abc",
       "KeyValues Error: RecursiveLoadFromBuffer:  got EOF instead of keyname in file zpk [offset: 13]\n"
       "root, \n",
       "root{k=\"abc\"}"},
      {"end of data where a value is due", "root { k",
       "KeyValues Error: RecursiveLoadFromBuffer:  got NULL key in file zpk [offset: 8]\nroot, \n", "root{k{}}"},
      {"end of data after equals", "root { k =",
       "KeyValues Error: RecursiveLoadFromBuffer:  got NULL key in file zpk [offset: 10]\nroot, \n", "root{k{}}"},
      // After an error only that block ends: the top level reads on.
      {"empty key name", "root { \"\" x }",
       "KeyValues Error: RecursiveLoadFromBuffer:  got empty keyname in file zpk [offset: 9]\nroot, \n"
       "KeyValues Error: LoadFromBuffer: missing {   (current key: 'x') in file zpk [offset: 13]\n"
       "(*root*), \n",
       "root{} x{}"},
      {"two conditionals", "root { k [$WIN32] [$WIN32] }",
       "KeyValues Error: RecursiveLoadFromBuffer:  got conditional between key and value in file zpk "
       "[offset: 26]\nroot, \n"
       "KeyValues Error: LoadFromBuffer: missing {   (current key: '}') in file zpk [offset: 28]\n"
       "(*root*), \n",
       "root{k{}} }{}"},
      {"missing brace", "root value",
       "KeyValues Error: LoadFromBuffer: missing {   (current key: 'root') in file zpk [offset: 10]\n\n", "root{}"},
      {"include at the end", "a { } #include", "KeyValues Error: #include is NULL  in file zpk [offset: 14]\n(*a*), \n",
       "a{}"},
      {"include with an empty name", "#include \"\" a { }",
       "KeyValues Error: #include is NULL  in file zpk [offset: 11]\n\n", "a{}"},
      {"nested context names", "a { b { c } }",
       "KeyValues Error: RecursiveLoadFromBuffer:  got } in key in file zpk [offset: 11]\na, b, \n", "a{b{c{}}}"},
      {"closed blocks are starred", "a { b { } c }",
       "KeyValues Error: RecursiveLoadFromBuffer:  got } in key in file zpk [offset: 13]\na, c, (*b*), \n",
       "a{b{} c{}}"},
      {"spaced or is no conditional", "root { k [$WIN32 || $X360] v }",
       "KeyValues Error: RecursiveLoadFromBuffer:  got } in key in file zpk [offset: 30]\nroot, \n",
       "root{k=\"[$WIN32\" ||=\"$X360]\" v{}}"},
      {"every error collected", "a { k } b { m }",
       "KeyValues Error: RecursiveLoadFromBuffer:  got } in key in file zpk [offset: 7]\na, \n"
       "KeyValues Error: RecursiveLoadFromBuffer:  got } in key in file zpk [offset: 15]\nb, \n",
       "a{k{}} b{m{}}"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Loaded l;
    Load(r.text, l);
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.errors, r.errors);
    EXPECT_EQ(Dump(l.root), r.tree);
    // Only the first report is printed, as a warning.
    ASSERT_EQ(l.warnings.size(), 1u);
    // The warning holds the first report only: the text up to and including its second newline,
    // that is, the message and its context line. For "every error collected" that is just the
    // offset-7 report and "a, ".
    EXPECT_EQ(l.warnings[0], r.errors.substr(0, r.errors.find('\n', r.errors.find('\n') + 1) + 1));
    ASSERT_FALSE(l.asserts.empty());
    EXPECT_EQ(l.asserts.back(), kParseFailed);
  }
}

TEST(KeyValuesText, IncludeIsRefusedAndSkipped) {
  Loaded l;
  // The quoted include and the upper-case unquoted one are each refused with an assertion, their
  // file names are skipped, and the load still succeeds, unlike a bare #include at the end or one
  // with an empty name.
  Load("#include \"base.vdf\"\nroot { a b }\n#INCLUDE other.vdf\n", l);
  EXPECT_TRUE(l.ok) << l.errors;
  EXPECT_EQ(Dump(l.root), "root{a=\"b\"}");
  std::vector<std::string> expected(2, "Assertion Failed: KeyValues don't support #include anymore, file \"zpk\"");
  EXPECT_EQ(l.asserts, expected);
}

TEST(KeyValuesText, BufferWithoutTheTextFlagIsAssertedAndStillParsed) {
  Loaded l;
  Load("root { a b }", l, false);
  EXPECT_TRUE(l.ok);
  EXPECT_EQ(Dump(l.root), "root{a=\"b\"}");
  ASSERT_EQ(l.asserts.size(), 1u);
  // The text is still parsed as text, so the only effect of the missing flag is this one
  // assertion.
  EXPECT_EQ(l.asserts[0], "Assertion Failed: buf.GetFlags() & CUtlBuffer::TEXT_BUFFER");
}

TEST(KeyValuesText, OverlongKeyNameGetsTheEmptyName) {
  std::string name(1023, 'n');
  Loaded l;
  // The name is 1023 characters; the assertion reports the count that the pool computed.
  Load("root { " + name + " v }", l);
  EXPECT_TRUE(l.ok) << l.errors;  // an assertion, not a parse error
  // The sub key is kept under the empty name with its value, and l.ok stays true because this is
  // an assertion, not a parse error.
  EXPECT_EQ(Dump(l.root), "root{=\"v\"}");
  ASSERT_EQ(l.asserts.size(), 1u);
  EXPECT_EQ(l.asserts[0], "Assertion Failed: CKeyValuesSystem::AddStringToPool: key name too long (1024 chars)");
}

TEST(KeyValuesText, OverlongUnquotedTokenIsCutAndReportedOnce) {
  // The value is 262154 characters, and only 0x3FFFF (262143) are kept. The reported offset is 9
  // for "root { k " plus 262143, giving 262152.
  std::string value(0x40000 + 10, 'v');
  Loaded l;
  Load("root { k " + value + " m n }", l);
  EXPECT_FALSE(l.ok);
  EXPECT_EQ(l.errors.find("KeyValues Error:  ReadToken overflow in file zpk [offset: 262152]\nroot, \n"), 0u)
      << l.errors.substr(0, 200);
  // Searching from position 30, past the first report's start, finds no second overflow report, so
  // the long token is reported only once.
  EXPECT_EQ(l.errors.find("ReadToken overflow", 30), std::string::npos);
  KeyValues* k = l.root->FindSubKey("k");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(strlen(KeyValues::GetStringValue(k, "")), 0x3FFFFu);
  // Reading goes on normally after the cut token: m and n are still read as a key and its value.
  EXPECT_STREQ(KeyValues::GetStringValue(l.root->FindSubKey("m"), ""), "n");
}

TEST(KeyValuesText, DeepNestingEndsWithAnErrorInsteadOfExhaustingTheStack) {
  std::string text = "root {";
  // The text has 100000 opening braces and no closing ones, so the open levels far exceed the
  // depth limit.
  for (int i = 0; i < 100000; ++i) text += "a{";
  Loaded l;
  Load(text, l);
  EXPECT_FALSE(l.ok);
  // One report for the over-deep block, then its text is skipped to the end;
  // the enclosing blocks then meet the end of data.
  size_t first = l.errors.find("RecursiveLoadFromBuffer:  blocks nested too deeply");
  EXPECT_NE(first, std::string::npos);
  // A second "too deeply" report would start after the first one; none is found from 30 characters
  // past its start.
  EXPECT_EQ(l.errors.find("blocks nested too deeply", first + 30), std::string::npos);
  // The context text stays within its 512 bytes.
  size_t firstLine = l.errors.find('\n');
  size_t secondLine = l.errors.find('\n', firstLine + 1);
  // The context line would otherwise name every open "a"; the first report's message and context
  // together end before byte 512.
  EXPECT_LT(secondLine, 512u);

  // A closed over-deep block is skipped whole; what follows it is read at its level.
  std::string closed = "root { ";
  for (int i = 0; i < 300; ++i) closed += "a { ";
  for (int i = 0; i < 300; ++i) closed += "} ";
  // There are 300 closed levels, deep enough to trip the limit; "tail v" must then be read as a
  // key of root.
  closed += "tail v }";
  Loaded c;
  Load(closed, c);
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.errors.find("KeyValues Error: RecursiveLoadFromBuffer:  blocks nested too deeply"), 0u);
  // No other report exists, so skipping the closed over-deep block consumed exactly its braces,
  // with none left over.
  EXPECT_EQ(c.errors.find("KeyValues Error", 1), std::string::npos) << c.errors;
  EXPECT_STREQ(KeyValues::GetStringValue(c.root->FindSubKey("tail"), nullptr), "v");

  // A zero byte inside a skipped block ends the skipping as it ends the text.
  std::string zero = "root { ";
  for (int i = 0; i < 300; ++i) zero += "a { ";
  // The explicit length of 8 keeps the NUL in the text, so the characters "y } }" after it are
  // never read.
  zero += std::string("x\0y } }", 8);
  Loaded z;
  Load(zero, z);
  EXPECT_FALSE(z.ok);
  EXPECT_EQ(z.errors.find("KeyValues Error: RecursiveLoadFromBuffer:  blocks nested too deeply"), 0u);
}

TEST(KeyValuesText, LoadingAgainReplacesTheEarlierTree) {
  CUtlBuffer first, buf;
  kvtest::FillBuffer(first, "old { a { b c } }");
  kvtest::FillBuffer(buf, "x { y z }");
  // The same node loads two texts in turn, and the second load must leave no trace of the first.
  KeyValues* node = new KeyValues("holder");
  ASSERT_TRUE(node->LoadFromBuffer("zpk", first));
  ASSERT_TRUE(node->LoadFromBuffer("zpk", buf));
  // Only x is printed, so the first tree (old with a and b beneath it) and the name "holder" are
  // both gone.
  EXPECT_EQ(Dump(node), "x{y=\"z\"}");
  KeyValues::DeleteWithPeers(node);
}

}  // namespace
