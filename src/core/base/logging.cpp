#include "base/logging.h"

Q_LOGGING_CATEGORY(lcDriver, "tarvik.driver")
Q_LOGGING_CATEGORY(lcAdapter, "tarvik.adapter")
Q_LOGGING_CATEGORY(lcRegisters, "tarvik.registers")
Q_LOGGING_CATEGORY(lcNetwork, "tarvik.network")
Q_LOGGING_CATEGORY(lcMacros, "tarvik.macros")
Q_LOGGING_CATEGORY(lcUi, "tarvik.ui")
Q_LOGGING_CATEGORY(lcApp, "tarvik.app")
