#pragma once

// Inside a GTK 3 host whose windows GTK enlarges by a whole scale (GDK_SCALE=2,
// or the desktop's Gdk/WindowScalingFactor), the host's embedding (suil, as
// jalv.gtk3 uses) takes the sizes a UI asks for in GTK's units, which GTK then
// enlarges, and it sizes the UI's window to those same numbers in the screen's
// pixels: a UI drawn at GTK's scale would fill a quarter of what it asked for.
// This window stands between the host and the UI: the host gets the UI's size
// in GTK's units, and the window keeps itself, the UI inside it, filling the
// part of the host's window GTK gave, in the screen's pixels.
// Plain Xlib, apart from JUCE: Xlib's macros would meet JUCE's names.
#include <memory>
#include <utility>

namespace qir::lv2
{
class GtkScaledWindow
{
public:
    // Nothing where the X server or the host's window cannot be reached.
    static std::unique_ptr<GtkScaledWindow> create (unsigned long hostParent, int gtkWindowScale);
    ~GtkScaledWindow();
    GtkScaledWindow (const GtkScaledWindow&) = delete;
    GtkScaledWindow& operator= (const GtkScaledWindow&) = delete;

    // What the host embeds, and what the UI takes as its parent.
    unsigned long window() const;

    // The UI's own window inside this one: the keys the host passes on go there.
    void setUiWindow (unsigned long uiWindow);

    // The UI asks for this size in the screen's pixels; returns the size, in
    // GTK's units, to ask the host for.
    std::pair<int, int> uiAsks (int width, int height);

    // From the host's idle calls: follows the host's resizes, passes keys on.
    void idle();

private:
    struct State;
    explicit GtkScaledWindow (std::unique_ptr<State>);
    std::unique_ptr<State> state;
};
} // namespace qir::lv2
