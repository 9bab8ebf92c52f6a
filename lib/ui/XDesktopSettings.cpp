// Apart from the app's code: Xlib's macros (None, Bool, Status) would meet JUCE's names.
#include "lib/ui/XDesktopSettings.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace qir::ui
{
std::optional<DesktopSettings> readDesktopSettings()
{
    // The deleter closes the display on every return path; XOpenDisplay with nullptr uses the
    // DISPLAY variable.
    const std::unique_ptr<Display, int (*) (Display*)> display (XOpenDisplay (nullptr), XCloseDisplay);
    if (display == nullptr)
        return std::nullopt;

    // One selection per screen, for example "_XSETTINGS_S0" on screen 0.
    const auto selection = "_XSETTINGS_S" + std::to_string (DefaultScreen (display.get()));
    const Window manager = XGetSelectionOwner (display.get(), XInternAtom (display.get(), selection.c_str(), False));
    if (manager == None)
        return std::nullopt;

    const Atom settingsAtom = XInternAtom (display.get(), "_XSETTINGS_SETTINGS", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The manager may go away between the two calls: its window then gives an error, not a crash.
    const auto previousHandler = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    // Offset and length count 32-bit units, so at most 0x10000 of them (256 KiB) are read.
    const auto status = XGetWindowProperty (display.get(), manager, settingsAtom, 0, 0x10000, False, settingsAtom, &type, &format, &count,
                                            &remaining, &data);
    // Forces any error from the request to arrive while the silent handler is still installed.
    XSync (display.get(), False);
    XSetErrorHandler (previousHandler);

    std::optional<DesktopSettings> settings;
    // Format 8 means byte data, which parseXSettings reads as count bytes.
    if (status == Success && data != nullptr && format == 8)
        settings = parseXSettings (data, count);
    if (data != nullptr)
        XFree (data);
    return settings;
}

double desktopScaleNow()
{
    const auto settings = readDesktopSettings();
    return settings ? desktopScale (*settings) : 1.0;
}

GtkScale gtkScaleNow()
{
    // Without a manager the default settings stand in, so the two environment variables still
    // count.
    return gtkScale (readDesktopSettings().value_or (DesktopSettings {}), std::getenv ("GDK_SCALE"), std::getenv ("GDK_DPI_SCALE"));
}
} // namespace qir::ui
