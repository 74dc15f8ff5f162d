// What the heap holds before a run, set by the caller: one input run under
// two fillings must give the same bytes, or something read memory that
// nothing wrote (a decoder that leaves part of a picture unwritten).
#pragma once

#include <cstddef>

namespace tessio::fuzz {

// Fills each block that malloc (new, calloc aside) hands out from now on
// with `byte`, as far as this build's allocator lets it:
// - glibc: mallopt(M_PERTURB), as MALLOC_PERTURB_ does at start; blocks
//   that a thread's cache hands back (up to about 1 KiB) keep what they held;
// - AddressSanitizer, whose allocator ignores that: its malloc hook fills
//   blocks up to 64 KiB (larger ones come from the allocator's own mmap,
//   zeroed, the first time);
// - ThreadSanitizer: nothing (its allocator has neither), so the check
//   there passes whatever happens.
void fill_new_memory(unsigned char byte);

// New blocks as the allocator leaves them again.
void stop_filling_memory();

// Whether fill_new_memory has any effect in this build, tried once (call
// it before filling: it stops filling when it is done).
bool heap_fill_works();

}  // namespace tessio::fuzz
