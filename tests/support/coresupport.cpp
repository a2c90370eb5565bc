/*
 * Registers the register_map resources from global scope, since Q_INIT_RESOURCE cannot be used
 * inside a namespace.
 */
#include "coresupport.h"

#include <QtGlobal>

static void initCoreLibraryResources()
{
    Q_INIT_RESOURCE(register_map);
}

namespace testsupport {

void initCoreResources()
{
    initCoreLibraryResources();
}

}  // namespace testsupport
