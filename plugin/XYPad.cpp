#include "plugin/XYPad.h"
#include "lib/ui/Theme.h"

namespace
{
constexpr int padInset = 12;

// Pointer position to a normalised value along one axis. Returns false when the
// axis has no usable span, so a collapsed pad never divides by zero.
bool pointerToValue (float position, int size, float& value)
{
    const int span = size - 2 * padInset;
    if (span <= 0)
        return false;
    value = juce::jlimit (0.0f, 1.0f, (position - static_cast<float> (padInset)) / static_cast<float> (span));
    return true;
}
} // namespace

XYPad::Axis::Axis (juce::RangedAudioParameter* parameterToSet, XYPad& pad) : parameter (parameterToSet)
{
    // Changes from anywhere (knob, host, preset) show at once, not at the editor's next tick.
    if (parameter != nullptr)
        attachment = std::make_unique<juce::ParameterAttachment> (*parameter, [&pad] (float) { pad.repaint(); });
}

void XYPad::Axis::begin() const
{
    if (attachment != nullptr)
        attachment->beginGesture();
}

void XYPad::Axis::set (float normalised) const
{
    if (attachment != nullptr)
        attachment->setValueAsPartOfGesture (parameter->convertFrom0to1 (normalised));
}

void XYPad::Axis::end() const
{
    if (attachment != nullptr)
        attachment->endGesture();
}

// A missing parameter shows as the middle of its axis.
float XYPad::Axis::shown() const { return parameter != nullptr ? parameter->getValue() : 0.5f; }

XYPad::XYPad (juce::AudioProcessorValueTreeState& state, const juce::String& xId, const juce::String& yId)
    : xAxis (state.getParameter (xId), *this), yAxis (state.getParameter (yId), *this)
{
}

void XYPad::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;
    // A press before the last one's release carries on that stroke's gestures.
    if (! std::exchange (stroking, true))
    {
        xAxis.begin();
        yAxis.begin();
    }
    pointer.start (e.position);
    moveTo (e.position);
}

void XYPad::mouseDrag (const juce::MouseEvent& e)
{
    if (stroking)
        moveTo (pointer.follow (e));
}

void XYPad::mouseUp (const juce::MouseEvent&)
{
    if (! stroking)
        return;
    stroking = false;
    xAxis.end();
    yAxis.end();
}

// Arrives after the second click's release, so the reset is a stroke of its own.
void XYPad::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() || stroking)
        return;
    xAxis.begin();
    yAxis.begin();
    for (const auto* axis : { &xAxis, &yAxis })
        if (axis->parameter != nullptr)
            axis->set (axis->parameter->getDefaultValue());
    xAxis.end();
    yAxis.end();
}

// An axis that is too small or lacks its parameter is left alone.
void XYPad::moveTo (juce::Point<float> position)
{
    if (float nx = 0.0f; pointerToValue (position.x, getWidth(), nx))
        xAxis.set (nx);
    if (float ny = 0.0f; pointerToValue (position.y, getHeight(), ny))
        yAxis.set (1.0f - ny);
    repaint();
}

void XYPad::paint (juce::Graphics& g)
{
    const auto& t = qir::ui::mutableTheme();
    const float w = static_cast<float> (getWidth());
    const float h = static_cast<float> (getHeight());

    g.setColour (t.panel);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, t.cornerRadius);

    g.setColour (t.textMuted.withAlpha (static_cast<juce::uint8> (0x66)));
    g.drawLine (w * 0.5f, 6.0f, w * 0.5f, h - 6.0f, 1.0f);
    g.drawLine (6.0f, h * 0.5f, w - 6.0f, h * 0.5f, 1.0f);

    const float x = xAxis.shown();
    const float y = yAxis.shown();
    const float px = x * static_cast<float> (getWidth() - 2 * padInset) + static_cast<float> (padInset);
    const float py = (1.0f - y) * static_cast<float> (getHeight() - 2 * padInset) + static_cast<float> (padInset);

    g.setColour (t.tealBright);
    g.fillEllipse (px - 7.0f, py - 7.0f, 14.0f, 14.0f);

    g.setColour (t.teal.withAlpha (static_cast<juce::uint8> (0x4c)));
    g.drawEllipse (px - 11.0f, py - 11.0f, 22.0f, 22.0f, 1.5f);
}
