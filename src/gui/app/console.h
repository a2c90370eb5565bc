#pragma once

namespace platform {

// Lets log lines written to standard output reach the console of the parent process, when the
// program was started from one. Windowed Windows programs need this; elsewhere it is a no-op.
void attachParentConsole();

// True when the framework's default message output (standard error here) ends up in the same place
// as standard output, so that passing log lines on to it would show every line twice.
bool defaultLogOutputIsStandardOutput();

}  // namespace platform
