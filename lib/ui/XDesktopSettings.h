#pragma once

#include "lib/ui/DesktopScale.h"

namespace qir::ui
{
// What the XSETTINGS manager of the default X display's screen publishes;
// nothing when there is no display or no manager.
std::optional<DesktopSettings> readDesktopSettings();

// The scale a window should draw at where no one says: the desktop's
// XSETTINGS, or GTK's GDK_SCALE when it asks for more. Never below 1.
double desktopScaleNow();
} // namespace qir::ui
