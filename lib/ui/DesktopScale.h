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
} // namespace qir::ui
