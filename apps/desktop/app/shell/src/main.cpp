/*
 * Sets the allocator up before the application makes its own allocations.
 */
#include "orvanti_tessel_lib/allocator.hpp"
#include "orvanti_tessel_lib/run.hpp"

int main() {
  orvanti_tessel_lib::keep_freed_memory_for_reuse();
  orvanti_tessel_lib::run();
}
