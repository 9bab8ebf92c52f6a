/*
 * Paints one of three fixed marks on a rounded square in the theme colours: a left triangle, a
 * right triangle or three bars. The icon is chosen at construction and read only when painting.
 */
#include "plugin/editor/IconButton.h"
#include "lib/ui/Theme.h"

IconButton::IconButton (const juce::String& name, Icon iconToDraw) : juce::Button (name), icon (iconToDraw)
{
    setTooltip (name);
    // What a screen reader says: the mark alone says nothing.
    setTitle (name);
    // The button never takes keyboard focus, so tabbing passes over it.
    setWantsKeyboardFocus (false);
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& t = qir::ui::mutableTheme();
    // Inset by half a pixel so the one-pixel outline stroked on this rectangle stays inside the
    // bounds.
    const auto area = getLocalBounds().toFloat().reduced (0.5f);

    // As the preset box draws itself: the background, an outline, the accent for the mark.
    g.setColour (down ? t.panel.brighter (0.1f) : t.background);
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (highlighted ? t.accent.withAlpha (static_cast<juce::uint8> (0x90)) : t.outline);
    g.drawRoundedRectangle (area, 3.0f, 1.0f);

    const auto mark = area.withSizeKeepingCentre (8.0f, 8.0f);
    g.setColour (isEnabled() ? t.accent : t.textMuted);
    juce::Path path;
    switch (icon)
    {
        case Icon::previous:
            path.addTriangle (mark.getRight() - 1.0f, mark.getY(), mark.getRight() - 1.0f, mark.getBottom(), mark.getX() + 1.0f,
                              mark.getCentreY());
            break;
        case Icon::next:
            path.addTriangle (mark.getX() + 1.0f, mark.getY(), mark.getX() + 1.0f, mark.getBottom(), mark.getRight() - 1.0f,
                              mark.getCentreY());
            break;
        case Icon::menu:
            for (int line = 0; line < 3; ++line)
                path.addRectangle (mark.getX() - 1.0f, mark.getY() + 0.5f + 3.0f * static_cast<float> (line), mark.getWidth() + 2.0f, 1.5f);
            break;
    }
    g.fillPath (path);
}
