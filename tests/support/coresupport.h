#pragma once

namespace testsupport {

// Initialises the resources compiled into the core library (the built-in register map).
void initCoreResources();

}  // namespace testsupport
