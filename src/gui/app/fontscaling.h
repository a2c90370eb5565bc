#pragma once

class Configuration;

// Lets the configuration's font size multiplier act on the application font: from now on every apply()
// scales `basePointSize` by the multiplier and restyles the open windows.
void enableFontScaling(Configuration& configuration, double basePointSize);
