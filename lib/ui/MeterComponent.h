#pragma once

#include "lib/ui/MeterLevels.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qir::ui
{
// A vertical bar over a caption that polls a MeterLevels record 30 times a second.
// mode 0 shows `level` and mode 1 `peak`, both in decibels (-60..0 dBFS);
// mode 2 shows `amount` linearly against 18.
class MeterComponent : public juce::Component, public juce::Timer
{
public:
    MeterComponent (const MeterLevels* source, int mode, const juce::String& caption);
    ~MeterComponent() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    float getDisplayLevel() const noexcept { return displayLevel; }

private:
    const MeterLevels* source;
    int mode;
    juce::String caption;
    float displayLevel = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterComponent)
};
} // namespace qir::ui
