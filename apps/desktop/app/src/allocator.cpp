#include "orvanti_tessel_lib/allocator.hpp"

#include <malloc.h>

namespace orvanti_tessel_lib {

namespace {

// A call on a large dossier builds tens of megabytes of small records and a reply of several
// megabytes, then frees them all. glibc's defaults hand that memory back at once (the heap's top
// trimmed past 128 KiB, blocks from 128 KiB up mapped alone and unmapped on free), so that every
// call pays a page fault for each page again: most of the time of the largest replies. Below
// these bounds the memory stays with the process and the next call reuses it; the price is that
// the process keeps about the size of its largest call after it, up to the trim bound. This is
// no cache: no value survives a call, only the pages.
constexpr int kKeptFreeTop = 256 << 20;     // bytes of free heap top kept (M_TRIM_THRESHOLD)
constexpr int kLargestFromHeap = 64 << 20;  // larger blocks are mapped on their own (M_MMAP_THRESHOLD)

}  // namespace

void keep_freed_memory_for_reuse() noexcept {
  // Both are set: setting either one stops glibc's own adjustment of the other.
  mallopt(M_TRIM_THRESHOLD, kKeptFreeTop);
  mallopt(M_MMAP_THRESHOLD, kLargestFromHeap);
}

}  // namespace orvanti_tessel_lib
