#pragma once

#include <functional>

class QWidget;

// Runs `step` once the window of `widget` has been exposed, and so painted, for the first time: queued behind
// that expose, in the idle time right after it. Does nothing when `widget` is gone by then. For the parts of a
// window that its first screen does not show, so that the window shows sooner.
void runAfterFirstShow(QWidget* widget, std::function<void()> step);
