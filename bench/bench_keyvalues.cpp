// KeyValues text reader throughput and key-name pool lookup rate.
//
//   bench_keyvalues [megabytes (default 10)] [rounds (default 5)]
//
// Generates a text of about the given size (nested blocks, many keys, quoted
// and unquoted values, integers, comments and conditionals), loads it the
// given number of times and reports the best and mean rate in MB/s; then
// times name lookups in the pool (existing names in mixed case, and names
// never interned).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platcore/platform.h"
#include "utilcore/KeyValues.h"
#include "utilcore/keyvaluessystem.h"
#include "utilcore/utlbuffer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Installed by main as the spew output function; it ignores the message type and text and always
// returns SPEW_CONTINUE.
SpewRetval_t Quiet(SpewType_t, const char*) { return SPEW_CONTINUE; }

// Deterministic pseudo-random numbers, so every run parses the same text.
struct Rng {
  // The seed is nonzero because a xorshift state of zero stays zero, and these three shifts never
  // reach zero from a nonzero state.
  uint32_t state = 12345;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};

// Appends one entry at the given tab depth. r % 8 picks the form: cases 0 to 5 each take about an
// eighth of entries, and the default (6 and 7) about a quarter. The key comes from a separate
// draw, key_0 to key_<keyNames-1>. Example: r = 13 gives 13 % 8 = 5, the line "key_N = short
// [!$X360]".
void AppendEntry(std::string& text, Rng& rng, int depth, int keyNames) {
  std::string indent(static_cast<size_t>(depth), '\t');
  uint32_t r = rng.Next();
  std::string key = "key_" + std::to_string(rng.Next() % static_cast<uint32_t>(keyNames));
  switch (r % 8) {
    case 0: text += indent + "\"" + key + "\"\t\"quoted value number " + std::to_string(r % 100000) + "\"\n"; break;
    case 1: text += indent + key + " unquoted_" + std::to_string(r % 1000) + "\n"; break;
    case 2:
      // r % 2000000 minus 1000000 spans -1000000 to 999999, so about half the integer values are
      // negative.
      text += indent + "\"" + key + "\" \"" + std::to_string(static_cast<int>(r % 2000000) - 1000000) + "\"\n";
      break;
    case 3: text += indent + "// a comment line about " + key + "\n"; break;
    case 4:
      text += indent + "\"" + key + "\" \"C:\\games\\path\\file_" + std::to_string(r % 97) + ".zpk\" [$WIN32||$X360]\n";
      break;
    case 5: text += indent + key + " = short [!$X360]\n"; break;
    default:
      // Blocks open only at depths 1 to 5, and the default case at depth 6 writes a plain integer
      // instead, which bounds the recursion.
      if (depth < 6) {
        text += indent + "\"" + key + "\"\n" + indent + "{\n";
        // Each nested block holds 2 to 9 entries.
        int count = 2 + static_cast<int>(rng.Next() % 8);
        for (int i = 0; i < count; ++i) AppendEntry(text, rng, depth + 1, keyNames);
        text += indent + "}\n";
      } else {
        text += indent + key + " 42\n";
      }
  }
}

// Fills top-level blocks named block_0, block_1, ... of up to 200 entries until the text reaches
// the requested size. The size check sits between entries, so the result can overshoot by one
// entry (with its nested blocks) plus the closing brace. The fixed Rng seed makes the same size
// give the same text.
std::string GenerateText(size_t bytes) {
  Rng rng;
  std::string text = "\xEF\xBB\xBF// generated benchmark text\n";
  int block = 0;
  while (text.size() < bytes) {
    text += "\"block_" + std::to_string(block++) + "\"\n{\n";
    for (int i = 0; i < 200 && text.size() < bytes; ++i) AppendEntry(text, rng, 1, 5000);
    text += "}\n";
  }
  return text;
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
  SetSpewOutputFunc(&Quiet);
  double megabytes = argc > 1 ? atof(argv[1]) : 10.0;
  int rounds = argc > 2 ? atoi(argv[2]) : 5;
  if (megabytes <= 0 || rounds <= 0) {
    fprintf(stderr, "usage: bench_keyvalues [megabytes] [rounds]\n");
    return 2;
  }

  // Megabytes are binary: 10 gives a target of 10 * 1048576 = 10485760 bytes.
  std::string text = GenerateText(static_cast<size_t>(megabytes * 1024 * 1024));
  double size = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  printf("text: %.2f MB\n", size);

  double best = 0, total = 0;
  for (int round = 0; round < rounds; ++round) {
    CUtlBuffer buf;
    buf.SetTextFlags(true, false);
    // The buffer is rebuilt and refilled each round outside the timed span; the clock covers
    // LoadFromBuffer only.
    buf.WriteBytes(text.data(), static_cast<int>(text.size()));
    KeyValues* root = new KeyValues("bench");
    Clock::time_point start = Clock::now();
    bool ok = root->LoadFromBuffer("bench", buf);
    double seconds = Seconds(start);
    if (!ok) {
      fprintf(stderr, "the generated text did not parse\n");
      return 1;
    }
    int topLevel = 0;
    // Counts root and each peer chained after it through GetNextKey.
    for (KeyValues* k = root; k; k = k->GetNextKey()) ++topLevel;
    Clock::time_point freeStart = Clock::now();
    KeyValues::DeleteWithPeers(root);
    double freeSeconds = Seconds(freeStart);
    // The rate uses the actual text size, not the requested one.
    double rate = size / seconds;
    best = rate > best ? rate : best;
    total += rate;
    printf("round %d: %.1f MB/s (%d top-level blocks, delete %.1f ms)\n", round + 1, rate, topLevel,
           freeSeconds * 1000);
  }
  printf("parse: best %.1f MB/s, mean %.1f MB/s\n", best, total / rounds);

  // Lookups of interned names, spelled in other case, and of unknown names.
  IKeyValuesSystem* pool = KeyValuesSystem();
  std::vector<std::string> known, unknown;
  for (int i = 0; i < 5000; ++i) {
    known.push_back("KEY_" + std::to_string(i));
    unknown.push_back("absent_name_" + std::to_string(i));
  }
  const int kPasses = 200;
  struct Set {
    const char* label;
    const std::vector<std::string>* names;
  } sets[] = {{"interned names", &known}, {"unknown names", &unknown}};
  for (const Set& set : sets) {
    // 5000 names times 200 passes is 1,000,000 lookups per set. Summing the returned symbols and
    // printing the sum gives every call a result that is used.
    uint64_t sum = 0;
    Clock::time_point start = Clock::now();
    for (int pass = 0; pass < kPasses; ++pass)
      for (const std::string& name : *set.names) sum += pool->SymbolForName(name.c_str(), false);
    double seconds = Seconds(start);
    double lookups = static_cast<double>(kPasses) * static_cast<double>(set.names->size());
    printf("pool lookups, %s: %.1f million/s (checksum %llu)\n", set.label, lookups / seconds / 1e6,
           static_cast<unsigned long long>(sum));
  }
  return 0;
}
