#include "app/console.h"

#include <windows.h>

#include <cstdio>

namespace platform {

void attachParentConsole()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        FILE* stream = nullptr;
        freopen_s(&stream, "CONOUT$", "w", stdout);
    }
}

bool defaultLogOutputIsStandardOutput()
{
    // The default output of a windowed program is the debugger's, never the console.
    return false;
}

}  // namespace platform
