// Growth rule of the growable arrays.
#pragma once

// New allocation count for an array holding `count` items that must hold
// `requested`: a multiple of growSize when it is non-zero; else from an initial
// ~32 bytes, doubling until a step would exceed 256 MiB, then 256 MiB per step.
// itemSize <= 0 asserts and starts at 256 items.
int UtlMemory_CalcNewAllocationCount(int count, int growSize, int requested, int itemSize);
