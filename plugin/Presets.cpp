/*
 * Holds the built-in programs in a function-local static list, built on the first call and
 * returned by reference; each lists only the parameter IDs it changes, with values in that
 * parameter's own units.
 */
#include "plugin/Presets.h"

namespace Presets
{
const std::vector<Preset>& getFactoryPresets()
{
    static const std::vector<Preset> presets {
        { "Orbit Pad", { { "x", 0.5f }, { "y", 0.5f }, { "orbit", 0.6f }, { "rate", 0.3f }, { "attack", 0.5f }, { "release", 1.5f } } },
        { "Saw Corner", { { "x", 0.05f }, { "y", 0.05f }, { "orbit", 0.15f }, { "drive", 0.25f } } },
        { "Sub Swirl", { { "x", 0.8f }, { "y", 0.8f }, { "orbit", 0.5f }, { "rate", 1.2f }, { "cutoff", 3000.0f } } },
        { "Fast Vector", { { "x", 0.5f }, { "y", 0.5f }, { "orbit", 0.9f }, { "rate", 6.0f } } },
    };
    return presets;
}
} // namespace Presets
