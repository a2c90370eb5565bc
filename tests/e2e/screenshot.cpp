// The screen grab of the end-to-end tests, apart from the rest of the driver: Xlib's macros (None, Bool,
// KeyPress, ...) must not meet Qt's headers, which come first here.
#include <QImage>
#include <QSize>
#include <QString>

#include "uidriver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {

bool saveScreenshot(const QString& path, QSize* size)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    bool ok = false;
    if (XGetWindowAttributes(display, root, &attributes)) {
        XImage* image =
            XGetImage(display, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
        if (image && image->bits_per_pixel == 32) {
            // 24-bit colour in 32-bit pixels, as Xvfb's -screen WxHx24 gives.
            const QImage shot(reinterpret_cast<const uchar*>(image->data), image->width, image->height,
                              image->bytes_per_line, QImage::Format_RGB32);
            *size = shot.size();
            ok = shot.save(path, "PNG");
        }
        if (image)
            XDestroyImage(image);
    }
    XCloseDisplay(display);
    return ok;
}

}  // namespace e2e
