/*
 * Draws a vertical meter bar with a caption below it, showing one value read from a shared
 * MeterLevels on a timer of about 30 Hz. Mode 0 shows the level and mode 1 the peak, both in
 * decibels. Mode 2 shows the amount on a linear scale up to 18. The timer smooths the displayed
 * value and paint draws it.
 */
#include "lib/ui/MeterComponent.h"
#include "lib/ui/Theme.h"

#include <cmath>

namespace qir::ui
{
MeterComponent::MeterComponent (const MeterLevels* levelsToShow, int modeToUse, const juce::String& captionText)
    : source (levelsToShow), mode (modeToUse), caption (captionText)
{
    startTimer (33);
}

MeterComponent::~MeterComponent() { stopTimer(); }

void MeterComponent::timerCallback()
{
    float v = 0.0f;
    if (mode == 2)
    {
        v = source->amount.load (std::memory_order_relaxed) / 18.0f;
    }
    else
    {
        const float x = mode == 0 ? source->level.load (std::memory_order_relaxed) : source->peak.load (std::memory_order_relaxed);
        if (x > 0.0f)
            v = (std::max (20.0f * std::log10 (x), -60.0f) + 60.0f) / 60.0f;
    }

    // A NaN would otherwise stick: it survives the clamp and every later fall step.
    const float target = std::isnan (v) ? 0.0f : juce::jlimit (0.0f, 1.0f, v);

    if (displayLevel < target)
        displayLevel = target; // instant rise
    else
        displayLevel += (target - displayLevel) * 0.2f;

    repaint();
}

void MeterComponent::paint (juce::Graphics& g)
{
    const auto& t = mutableTheme();
    const int w = getWidth();
    const int h = getHeight();

    g.setColour (t.textMuted);
    g.setFont (monoFont (t.microSize));
    const int captionHeight = std::min (h, 15);
    g.drawText (caption, 0, h - captionHeight, w, captionHeight, juce::Justification::centred, true);

    const float barWidth = static_cast<float> (std::max (w - 4, 0));
    const float barHeight = static_cast<float> (std::max (h - captionHeight - 4, 0));

    g.setColour (t.track);
    g.fillRoundedRectangle (2.0f, 2.0f, barWidth, barHeight, 3.0f);

    juce::Colour colour;
    if (mode == 2)
        colour = t.accentDeep;
    else if (displayLevel > 0.92f)
        colour = t.hot;
    else
        colour = mode == 0 ? t.teal : t.accent;

    const float bottom = barHeight + 2.0f;
    // The bar fills from the bottom of the track, which is inset 2 pixels.
    const float top = bottom - displayLevel * barHeight;
    g.setColour (colour);
    g.fillRoundedRectangle (2.0f, top, barWidth, std::max (bottom - top, 0.0f), 3.0f);
}
} // namespace qir::ui
