#pragma once

#include "lib/ui/DesktopScale.h"

namespace qir::ui
{
// What the XSETTINGS manager of the default X display's screen publishes;
// nothing when there is no display or no manager.
std::optional<DesktopSettings> readDesktopSettings();

// The desktop's scale where no one says, for a UI inside a host that is not
// GTK: XSETTINGS' (as desktopScale reads it). Never below 1.
double desktopScaleNow();

// A GTK host's scales from GTK's variables (GDK_SCALE, GDK_DPI_SCALE) and
// XSETTINGS, as gtkScale reads them.
GtkScale gtkScaleNow();
} // namespace qir::ui
