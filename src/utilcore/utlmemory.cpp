// Growth rule of the growable arrays.
#include "utilcore/utlmemory.h"

#include <climits>
#include <cstdio>

#include "platcore/platform.h"

// The result comes from one of two rules. With a positive growSize, requested is rounded up to a
// multiple of it: growSize 16 and requested 20 give 2 blocks, so 32. Otherwise the start is count,
// or, when count is not positive, the number of items that fill 32 bytes (itemSize 8 gives
// (31+8)/8 = 4). That start grows until it reaches requested. Either result is capped at INT_MAX.
int UtlMemory_CalcNewAllocationCount(int count, int growSize, int requested, int itemSize) {
  if (growSize > 0) {
    if (requested <= 0) return 0;
    // The sum is taken in 64 bits, so a requested near INT_MAX plus growSize cannot overflow int.
    long long blocks = (static_cast<long long>(requested) + growSize - 1) / growSize;
    long long total = blocks * growSize;
    return total > INT_MAX ? INT_MAX : int(total);
  }
  if (count <= 0) {
    if (itemSize <= 0) {
      char message[128];
      snprintf(message, sizeof(message), "Assertion Failed: nBytesItem is %d in UtlMemory_CalcNewAllocationCount",
               itemSize);
      AssertFailed(message, false, __FILE__, __LINE__, false);
      count = 256;
    } else {
      count = int((31LL + itemSize) / itemSize);
    }
  }
  // Doubling until a step would pass 256 MiB, then 256 MiB of items per step.
  long long limit = itemSize > 0 ? 0x10000000 / itemSize : 0x10000000;
  // Items larger than 256 MiB give a limit of 0, and 1 keeps the loop stepping.
  if (limit < 1) limit = 1;
  long long grown = count;
  while (grown < requested) grown += grown < limit ? grown : limit;
  return grown > INT_MAX ? INT_MAX : int(grown);
}
