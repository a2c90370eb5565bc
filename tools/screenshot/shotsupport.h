#pragma once

// What both screenshot tools do before they grab: let the windows settle, and select the first dongle the
// main window lists.

class MainWindow;

namespace shot {

// Lets the windows settle (layouts, polish, pending paints) for `ms` before they are grabbed.
void settle(int ms = 300);

// Refreshes the dongle list until the main window's adapter list shows a dongle beside its empty entry (at
// most 100 refreshes), then selects the first one; false when none was listed.
bool selectFirstDongle(MainWindow& window);

}  // namespace shot
