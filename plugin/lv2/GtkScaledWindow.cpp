#include "plugin/lv2/GtkScaledWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qir::lv2
{
namespace
{
// The host's window can go before ours (a host closing): what that makes fail
// is ignored here, and never reaches the host's own X error handler.
class IgnoredErrors
{
public:
    explicit IgnoredErrors (Display* d) : display (d), previous (XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; })) {}
    ~IgnoredErrors()
    {
        XSync (display, False);
        XSetErrorHandler (previous);
    }
    IgnoredErrors (const IgnoredErrors&) = delete;
    IgnoredErrors& operator= (const IgnoredErrors&) = delete;

private:
    Display* display;
    XErrorHandler previous;
};
} // namespace

struct GtkScaledWindow::State
{
    Display* display = nullptr;
    Window parent = 0, window = 0, ui = 0;
    int scale = 1;
    int width = 0, height = 0; // as this window was last sized
};

GtkScaledWindow::GtkScaledWindow (std::unique_ptr<State> s) : state (std::move (s)) {}

std::unique_ptr<GtkScaledWindow> GtkScaledWindow::create (unsigned long hostParent, int gtkWindowScale)
{
    if (hostParent == 0 || gtkWindowScale < 2)
        return nullptr;
    auto s = std::make_unique<State>();
    s->display = XOpenDisplay (nullptr);
    if (s->display == nullptr)
        return nullptr;
    s->parent = hostParent;
    s->scale = gtkWindowScale;

    bool created = false;
    {
        const IgnoredErrors ignored (s->display);
        XWindowAttributes parent {};
        if (XGetWindowAttributes (s->display, s->parent, &parent) != 0)
        {
            XSetWindowAttributes attributes {};
            attributes.background_pixel = BlackPixel (s->display, DefaultScreen (s->display));
            // Its own size changes only: the host's resizes.
            attributes.event_mask = StructureNotifyMask;
            s->width = s->height = 1;
            s->window = XCreateWindow (s->display, s->parent, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWBackPixel | CWEventMask, &attributes);
            XMapWindow (s->display, s->window);
            created = s->window != 0;
        }
    }
    if (! created)
    {
        XCloseDisplay (s->display);
        return nullptr;
    }
    return std::unique_ptr<GtkScaledWindow> (new GtkScaledWindow (std::move (s)));
}

GtkScaledWindow::~GtkScaledWindow()
{
    {
        const IgnoredErrors ignored (state->display);
        XDestroyWindow (state->display, state->window);
    }
    XCloseDisplay (state->display);
}

unsigned long GtkScaledWindow::window() const { return state->window; }

void GtkScaledWindow::setUiWindow (unsigned long uiWindow) { state->ui = uiWindow; }

std::pair<int, int> GtkScaledWindow::uiAsks (int width, int height)
{
    const std::pair<int, int> inGtkUnits { (width + state->scale - 1) / state->scale, (height + state->scale - 1) / state->scale };
    const IgnoredErrors ignored (state->display);
    // suil takes its natural size from the base size, when there is one, and
    // never reads it in the screen's pixels off the window.
    XSizeHints hints {};
    hints.flags = PBaseSize;
    hints.base_width = inGtkUnits.first;
    hints.base_height = inGtkUnits.second;
    XSetWMNormalHints (state->display, state->window, &hints);
    XResizeWindow (state->display, state->window, static_cast<unsigned int> (width), static_cast<unsigned int> (height));
    state->width = width;
    state->height = height;
    return inGtkUnits;
}

void GtkScaledWindow::idle()
{
    const IgnoredErrors ignored (state->display);
    bool resizedByHost = false;
    while (XPending (state->display) > 0)
    {
        XEvent event {};
        XNextEvent (state->display, &event);
        if (event.type == ConfigureNotify && event.xconfigure.window == state->window)
            resizedByHost = resizedByHost || event.xconfigure.width != state->width || event.xconfigure.height != state->height;
        else if ((event.type == KeyPress || event.type == KeyRelease) && state->ui != 0)
        {
            // The host sends its keys to the window it embeds, ours.
            event.xkey.window = state->ui;
            XSendEvent (state->display, state->ui, False, NoEventMask, &event);
        }
    }
    if (! resizedByHost)
        return;

    // The host sized this window in GTK's units; GTK sized the host's own
    // window in the screen's pixels: fill that.
    Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry (state->display, state->parent, &root, &x, &y, &width, &height, &border, &depth) == 0)
        return;
    XMoveResizeWindow (state->display, state->window, 0, 0, width, height);
    state->width = static_cast<int> (width);
    state->height = static_cast<int> (height);
}
} // namespace qir::lv2
