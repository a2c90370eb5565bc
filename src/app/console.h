#pragma once

namespace platform {

// Lets log lines written to standard output reach the console of the parent process, when the
// program was started from one. Windowed Windows programs need this; elsewhere it is a no-op.
void attachParentConsole();

}  // namespace platform
