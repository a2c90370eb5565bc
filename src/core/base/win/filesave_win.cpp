/*
 * Flushes an open file to disk and grows it to a wanted size through Windows and Qt calls, handing
 * back their error text on failure.
 */
#include "base/filesave_p.h"

#include <QFileDevice>

#include <io.h>
#include <windows.h>

namespace filesave::platform {

namespace {

QString lastErrorText()
{
    // Read first, before another call can overwrite it.
    const DWORD code = GetLastError();
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const QString message =
        length ? QString::fromWCharArray(text, int(length)).trimmed() : QStringLiteral("Error %1").arg(code);
    // FormatMessageW allocated this buffer; if it failed, text is still null, which LocalFree
    // accepts.
    LocalFree(text);
    return message;
}

}  // namespace

bool syncToDisk(QFileDevice& file, QString& error)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    if (handle == INVALID_HANDLE_VALUE || FlushFileBuffers(handle))
        return true;
    error = lastErrorText();
    return false;
}

// A file already long enough is left alone, since resizing it to a smaller size would cut off old
// content.
bool reserveSize(QFileDevice& file, qint64 size, QString& error)
{
    // Setting the end of a file allocates its clusters.
    if (file.size() >= size || file.resize(size))
        return true;
    error = file.errorString();
    return false;
}

}  // namespace filesave::platform
