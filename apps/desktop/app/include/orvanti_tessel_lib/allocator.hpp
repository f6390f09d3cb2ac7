#pragma once

namespace orvanti_tessel_lib {

// The C allocator's setting for the processes that answer commands (the window and the headless
// front door): freed memory is kept for the next call instead of going back to the system. Call
// it first thing in main, before any allocation worth keeping.
void keep_freed_memory_for_reuse() noexcept;

}  // namespace orvanti_tessel_lib
