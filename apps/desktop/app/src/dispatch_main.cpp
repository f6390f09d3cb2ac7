// Headless front door to the command dispatcher, for tests and benchmarks: one JSON request per
// line on standard input, {"cmd": NAME, "args": {...}}, one answer per line on standard output,
// {"ok": VALUE} or {"err": VALUE}.
#include <iostream>
#include <string>

#include "orvanti_tessel_lib/allocator.hpp"
#include "orvanti_tessel_lib/request.hpp"

int main() {
  orvanti_tessel_lib::keep_freed_memory_for_reuse();
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::cout << orvanti_tessel_lib::answer_request(line) << '\n' << std::flush;
  }
  return 0;
}
