/*
 * Copies theme colours onto JUCE's stock widget colour IDs once, when the look-and-feel is built,
 * and draws every rotary slider as a knob made of a track arc, a value arc with a wider
 * translucent glow, a filled body and a pointer. All knob sizes derive from the knob's radius and
 * the theme's knobArcWidth. Because drawRotarySlider reads mutableTheme on every paint, later
 * changes to the theme's knob colours and arc width show on the next repaint, unlike the widget
 * colours set here.
 */
#include "lib/ui/QirLookAndFeel.h"
#include "lib/ui/Theme.h"

namespace qir::ui
{
QirLookAndFeel::QirLookAndFeel()
{
    const auto& t = mutableTheme();

    setColour (juce::ResizableWindow::backgroundColourId, t.background);
    setColour (juce::Slider::textBoxTextColourId, t.text);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::textColourId, t.text);
    setColour (juce::ComboBox::backgroundColourId, t.background);
    setColour (juce::ComboBox::textColourId, t.text);
    setColour (juce::ComboBox::outlineColourId, t.outline);
    setColour (juce::ComboBox::arrowColourId, t.accent);
    setColour (juce::PopupMenu::backgroundColourId, t.panel);
    // An alpha of 0x40 is about a quarter opacity, so the highlighted item's text stays readable
    // over the accent.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, t.accent.withAlpha (static_cast<juce::uint8> (0x40)));
    setColour (juce::TextButton::buttonColourId, t.panel);
    setColour (juce::TextButton::buttonOnColourId, t.accent);
    setColour (juce::TextButton::textColourOffId, t.textDim);
    // Text on a toggled-on button uses the background colour so it reads against the accent fill.
    setColour (juce::TextButton::textColourOnId, t.background);
}

// The slider's own colours are ignored on purpose: every knob in the editor looks alike.
void QirLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle,
                                       float rotaryEndAngle, juce::Slider&)
{
    const auto& t = mutableTheme();

    // A 6-pixel inset on each side; jmax keeps the area non-negative for boxes under 12 pixels,
    // making the radius 0. Example: a 60 by 80 box gives 48 by 68, so the radius is 24.
    const juce::Rectangle<float> area (static_cast<float> (x) + 6.0f, static_cast<float> (y) + 6.0f,
                                       juce::jmax (0.0f, static_cast<float> (width) - 12.0f),
                                       juce::jmax (0.0f, static_cast<float> (height) - 12.0f));

    const float radius = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f;
    const auto centre = area.getCentre();
    // With obsidian's 0.16 and radius 24: thickness 3.84, arcRadius 22.08.
    const float thickness = radius * t.knobArcWidth;
    // The track's outer edge touches the knob radius.
    const float arcRadius = radius - thickness * 0.5f;

    const juce::PathStrokeType stroke (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    // The glow is twice as wide and drawn first, so it shows as a halo around the solid value arc.
    const juce::PathStrokeType glowStroke (thickness * 2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path trackArc;
    trackArc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (t.track);
    g.strokePath (trackArc, stroke);

    // Linear in sliderPos: 0 gives the start angle, 1 the end angle, 0.5 halfway.
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    juce::Path valueArc;
    valueArc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, angle, true);
    g.setColour (t.accent.withAlpha (static_cast<juce::uint8> (0x40)));
    g.strokePath (valueArc, glowStroke);
    g.setColour (t.accent);
    g.strokePath (valueArc, stroke);

    // Radius 24 and thickness 3.84 give a body radius of about 17.5, leaving about a 2.7-pixel gap
    // inside the track's inner edge at 20.16.
    const float bodyRadius = radius - 1.7f * thickness;
    const juce::Rectangle<float> body (centre.x - bodyRadius, centre.y - bodyRadius, bodyRadius * 2.0f, bodyRadius * 2.0f);
    g.setColour (t.knobBody.brighter (0.1f));
    g.fillEllipse (body);
    g.setColour (t.outline);
    g.drawEllipse (body, 1.0f);

    const float reach = 0.88f * bodyRadius;
    juce::Path pointer;
    // Built around the origin, pointing up: it runs from reach to 0.45 of reach from the centre,
    // with fully rounded ends, since the corner radius is half its width.
    pointer.addRoundedRectangle (-0.32f * thickness, -reach, 0.64f * thickness, reach * 0.55f, 0.32f * thickness, 0.32f * thickness, true,
                                 true, true, true);
    // Rotating by the value angle about the origin, then moving to the centre, lines the pointer
    // up with the value arc's end.
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (centre.x, centre.y));
    g.setColour (t.accentBright);
    g.fillPath (pointer);
}
} // namespace qir::ui
