#pragma once

namespace orvanti_tessel_lib {

// Starts the desktop application: builds the application context on the start-up thread, opens
// the window and runs its event loop until the window is closed. Every start-up failure writes
// its message to standard error and ends the process with status 101.
void run();

}  // namespace orvanti_tessel_lib
