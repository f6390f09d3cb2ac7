// Writes a dossier where the application looks for its demo dossier under DATA_HOME (taken as
// XDG_DATA_HOME), so that the real window opens it: the demo itself, or the benchmarks' synthetic
// dossier of SCALE times the demo.
//   write_dossier DATA_HOME demo|SCALE
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "synthetic_dossier.hpp"
#include "tessel_storage/dossier.hpp"

int main(int argc, char** argv) {
  const bool demo = argc == 3 && std::string_view(argv[2]) == "demo";
  const int scale = argc == 3 && !demo ? std::atoi(argv[2]) : 0;
  if (!demo && scale < 1) {
    std::fprintf(stderr, "usage: write_dossier DATA_HOME demo|SCALE\n");
    return 2;
  }
  setenv("XDG_DATA_HOME", argv[1], 1);
  auto dossier = tessel_storage::Dossier::create(tessel_storage::default_demo_dir());
  if (!dossier) {
    std::fprintf(stderr, "write_dossier: %s\n", dossier.error().text().c_str());
    return 1;
  }
  if (demo) {
    if (auto seeded = dossier->seed_atelier_corvel(); !seeded) {
      std::fprintf(stderr, "write_dossier: %s\n", seeded.error().text().c_str());
      return 1;
    }
  } else if (!tessel_bench::fill_dossier(*dossier, tessel_bench::synthetic(scale), scale)) {
    std::fprintf(stderr, "write_dossier: the synthetic dossier could not be written\n");
    return 1;
  }
  return 0;
}
