#pragma once

#include "lib/ui/DesktopScale.h"

namespace qir::standalone
{
// What the XSETTINGS manager of the default X display's screen publishes;
// nothing when there is no display or no manager.
std::optional<ui::DesktopSettings> readDesktopSettings();
} // namespace qir::standalone
