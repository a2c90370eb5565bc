#pragma once

#include <QString>

namespace programfolder {

// True for the system's own program folders (/usr/bin, /usr/local/bin, /bin, ...). The program never makes
// such a folder its working folder, also when it could write there (run as root): its log and settings would
// be left among the system's files. Always false on Windows, where a program folder the user can write to is
// the working folder by design.
bool isSystemFolder(const QString& dir);

}  // namespace programfolder
