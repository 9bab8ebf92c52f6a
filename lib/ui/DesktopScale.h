#pragma once

// The scale a Linux desktop asks its windows to draw at, as its XSETTINGS
// manager (gnome-settings-daemon, xsettingsd, ...) publishes it. Plain data in,
// plain data out: the Standalone app reads the bytes off the X server.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace qir::ui
{
struct DesktopSettings
{
    std::optional<int32_t> windowScalingFactor; // Gdk/WindowScalingFactor, a whole number
    std::optional<int32_t> xftDpi;              // Xft/DPI, in 1/1024 dots per inch
};

// Reads the settings from the _XSETTINGS_SETTINGS property's bytes; nothing
// (rather than a guess) from bytes that are cut short or malformed.
std::optional<DesktopSettings> parseXSettings (const uint8_t* data, size_t size);

// The desktop's one scale. Desktops that scale whole windows by an integer
// also raise Xft/DPI by it (GNOME: Gdk/WindowScalingFactor 2, Xft/DPI 192), so
// the two are not multiplied: the larger one is the scale. Xft/DPI alone gives
// fractional scales (144 dpi is 1.5), to the nearest quarter so that a
// monitor's measured 98 dpi does not blur everything by 2 %. Never below 1.
double desktopScale (const DesktopSettings& settings);

// GTK's own whole-number scale from its GDK_SCALE variable (null when unset);
// 1 for anything that is not a whole number from 1 up.
double gdkScale (const char* value);

// GTK's GDK_DPI_SCALE, the factor on its text's DPI: a plain decimal number
// above 0 ("0.5", "1.25"); 1 for anything else, unset included.
double gdkDpiScale (const char* value);

// The scales of a GTK 3 application in this session, as GTK takes them.
// window: GTK enlarges every size by it (GDK_SCALE when set, else the
// desktop's Gdk/WindowScalingFactor). drawn: the one scale a UI inside it
// draws at, the larger of the window scale and the text's (Xft/DPI times
// GDK_DPI_SCALE; GTK scales no DPI when the desktop gives none), to the nearest
// quarter and never below 1. GTK applies both to its text when GDK_SCALE is
// set on a desktop that raised its DPI too; the UI takes the scale once.
struct GtkScale
{
    double window = 1.0;
    double drawn = 1.0;
};
GtkScale gtkScale (const DesktopSettings& settings, const char* gdkScaleVariable, const char* gdkDpiScaleVariable);
} // namespace qir::ui
