#pragma once

#include "lib/ui/DesktopScale.h"

namespace qir::ui
{
// What the XSETTINGS manager of the default X display's screen publishes;
// nothing when there is no display or no manager.
std::optional<DesktopSettings> readDesktopSettings();

// The desktop's scale where no one says, for a UI inside a host: XSETTINGS'
// (as desktopScale reads it), and in a GTK host GTK's own GDK_SCALE too when it
// asks for more. Never below 1.
double desktopScaleNow (bool hostIsGtk);

// How much a GTK host already enlarges every size its embedded UI asks for:
// GDK_SCALE when set, else the desktop's Gdk/WindowScalingFactor. 1 elsewhere.
double gtkWindowScaleNow();
} // namespace qir::ui
