#include "app/console.h"

namespace platform {

void attachParentConsole()
{
    // Standard output already reaches the terminal the program was started from.
}

}  // namespace platform
