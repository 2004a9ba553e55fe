// Calls one slot of an object's table the way an MSVC-built caller does, and
// checks what the callee did to the stack. Shared by the mingw-built tests
// and the MSVC-mode legacy caller (GNU inline assembly, i386 only).
#pragma once

#include <stdint.h>

struct SlotCallResult {
  uint32_t value;     // EAX after the call
  int32_t wordsLeft;  // argument words the callee did not pop (0 for __thiscall)
};

// Pushes words[0..count) (last first), puts `object` in ECX and calls table
// entry `slot`, with the stack pointer at the call instruction equal to
// `misalign` (0, 4, 8 or 12) modulo 16: MSVC-built callers promise only
// 4-byte alignment. The stack pointer is restored afterwards whatever the
// callee popped.
inline SlotCallResult CallSlot(const void* object, int slot, const uint32_t* words, int count, uint32_t misalign = 4) {
  const void* fn = (*static_cast<const void* const* const*>(object))[slot];
  // After the padding and the pushes: esp = 16k - pad - 4 * count == misalign (mod 16).
  uint32_t pad = (32u - misalign % 16u - (4u * static_cast<uint32_t>(count)) % 16u) % 16u;
  uint32_t eax = pad;
  uint32_t edx = static_cast<uint32_t>(count);
  const void* ecx = object;
  const uint32_t* edi = words;
  __asm__ volatile(
      "movl %%esp, %%esi\n\t"
      "andl $-16, %%esp\n\t"
      "subl %%eax, %%esp\n\t"
      "1:\n\t"
      "testl %%edx, %%edx\n\t"
      "jz 2f\n\t"
      "pushl -4(%%edi,%%edx,4)\n\t"
      "decl %%edx\n\t"
      "jmp 1b\n"
      "2:\n\t"
      "movl %%esp, %%edi\n\t"
      "call *%%ebx\n\t"
      "movl %%esp, %%edx\n\t"
      "subl %%edi, %%edx\n\t"
      "movl %%esi, %%esp\n\t"
      : "+a"(eax), "+d"(edx), "+c"(ecx), "+D"(edi)
      : "b"(fn)
      : "esi", "memory", "cc");
  SlotCallResult r;
  r.value = eax;
  r.wordsLeft = count - static_cast<int32_t>(edx / 4);
  return r;
}
