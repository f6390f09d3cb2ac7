/*
 * Runs start-up in two stages, the context first and then the window that uses it, and turns a
 * failure of either into a message and an exit status. The context stays alive here for the whole
 * event loop.
 */
#include "orvanti_tessel_lib/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "orvanti_tessel_lib/shell/startup.hpp"
#include "orvanti_tessel_lib/shell/window.hpp"

namespace orvanti_tessel_lib {

namespace {

constexpr int kStartupFailureStatus = 101;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "orvanti_tessel: %s\n", message.c_str());
  std::exit(kStartupFailureStatus);
}

}  // namespace

void run() {
  auto context = shell::build_context_on_startup_thread(shell::AssetStore::embedded());
  if (!context) {
    // The underlying cause goes out on its own line first, because fatal does not return.
    if (context.error().kind == shell::StartupFailure::Kind::context_failed) {
      std::fprintf(stderr, "orvanti_tessel: %s\n", context.error().message.c_str());
      fatal("la création du contexte de l'application a échoué");
    }
    fatal(context.error().message);
  }
  if (auto started = shell::run_window(*context); !started) {
    fatal("erreur au lancement de Orvanti Tessel: " + started.error());
  }
}

}  // namespace orvanti_tessel_lib
