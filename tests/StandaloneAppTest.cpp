// Sanitized builds leave the app out.
#ifdef RORORA_STANDALONE_APP

#include "UiHelpers.h"

#include <juce_core/juce_core.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

using namespace testing_support;

namespace
{
struct DisplayCloser
{
    void operator() (Display* d) const { XCloseDisplay (d); }
};

// A mapped top-level window with this title (no window manager under Xvfb, so
// top-level windows are the root's children).
Window findWindowNamed (Display* display, const char* title)
{
    Window root = 0, parent = 0, found = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        XWindowAttributes attributes {};
        XTextProperty name {};
        // JUCE names its windows in UTF-8, which XFetchName does not return.
        if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
            && XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
        {
            if (std::string (reinterpret_cast<const char*> (name.value), name.nitems) == title)
                found = children[i];
            XFree (name.value);
        }
    }
    if (children != nullptr)
        XFree (children);
    return found;
}

juce::Image grab (Display* display, Window window, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    XImage* x = XGetImage (display, window, 0, 0, static_cast<unsigned int> (width), static_cast<unsigned int> (height),
                           AllPlanes, ZPixmap);
    if (x == nullptr)
        return {};
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
        {
            const auto pixel = XGetPixel (x, col, row);
            image.setPixelAt (col, row, juce::Colour (static_cast<juce::uint8> ((pixel & x->red_mask) >> 16),
                                                      static_cast<juce::uint8> ((pixel & x->green_mask) >> 8),
                                                      static_cast<juce::uint8> (pixel & x->blue_mask)));
        }
    XDestroyImage (x);
    return image;
}

int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += colourDistance (image.getPixelAt (x, y), colour) <= tolerance ? 1 : 0;
    return n;
}

// What the window manager sends when the user clicks the close button.
void askToClose (Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long> (XInternAtom (display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);
}
} // namespace

// A machine without sound (CI, a server): the app still opens its window,
// says in it that no audio device is open, and closes cleanly.
TEST (StandaloneApp, OpensWithoutAnAudioDeviceSaysSoAndClosesCleanly)
{
    std::unique_ptr<Display, DisplayCloser> display (XOpenDisplay (nullptr));
    ASSERT_NE (display, nullptr) << "needs an X display (run under xvfb-run)";
    ASSERT_EQ (findWindowNamed (display.get(), "QIR RORORA"), 0u) << "another copy is already on screen";
    // JUCE looks these up only if they exist when it starts; a window manager
    // would have made them, a bare X server has not.
    XInternAtom (display.get(), "WM_PROTOCOLS", False);
    XInternAtom (display.get(), "WM_DELETE_WINDOW", False);
    XSync (display.get(), False);

    // Its own home (settings), no ALSA configuration and no JACK server to reach:
    // no audio device, whatever this machine has.
    const juce::TemporaryFile home;
    ASSERT_TRUE (home.getFile().createDirectory());
    const auto emptyAlsaConfig = home.getFile().getChildFile ("alsa.conf");
    ASSERT_TRUE (emptyAlsaConfig.replaceWithText ("\n"));

    juce::ChildProcess app;
    ASSERT_TRUE (app.start (juce::StringArray { "env", "HOME=" + home.getFile().getFullPathName(),
                                                "ALSA_CONFIG_PATH=" + emptyAlsaConfig.getFullPathName(),
                                                "JACK_NO_START_SERVER=1", "JACK_DEFAULT_SERVER=rorora-test-none",
                                                RORORA_STANDALONE_APP }));

    Window window = 0;
    for (int attempt = 0; attempt < 200 && window == 0 && app.isRunning(); ++attempt)
    {
        juce::Thread::sleep (50);
        window = findWindowNamed (display.get(), "QIR RORORA");
    }
    if (window == 0)
    {
        app.kill();
        FAIL() << "no window named QIR RORORA; the app said:\n" << app.readAllProcessOutput();
    }
    juce::Thread::sleep (700); // let it paint

    XWindowAttributes attributes {};
    ASSERT_NE (XGetWindowAttributes (display.get(), window, &attributes), 0);
    const int width = attributes.width, height = attributes.height;
    // The editor under JUCE's title bar, inside a thin border.
    const int border = (width - 860) / 2;
    const int top = height - 430 - border;
    ASSERT_GE (border, 0);
    ASSERT_GT (top, 10);

    const auto shot = grab (display.get(), window, width, height);
    ASSERT_TRUE (shot.isValid());
    const auto file = juce::File (RORORA_TEST_OUTPUT_DIR).getChildFile ("standalone.png");
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, out));
    }
    std::printf ("Standalone window %d x %d, title bar %d px; snapshot: %s\n", width, height, top - border,
                 file.getFullPathName().toRawUTF8());

    const juce::Colour background (0xff0c0c0eu), accent (0xffe8b24cu), knobBody (0xff2e2e32u);
    // The notice: an amber button in the title bar, beside Options (drawn with a slight gradient).
    int amber = 0;
    for (int y = border + 7; y < top - 7; ++y)
        for (int x = 82; x < 236; ++x)
        {
            const auto pixel = shot.getPixelAt (x, y);
            amber += std::abs (pixel.getHue() - accent.getHue()) < 0.03f && pixel.getSaturation() > 0.4f
                             && pixel.getBrightness() > 0.6f ? 1 : 0;
        }
    EXPECT_GT (amber, 1000);
    // The editor itself, as in the hosted-editor test.
    EXPECT_TRUE (colourNear (shot.getPixelAt (border + 4, top + 425), background, 2));
    EXPECT_GT (countNear (shot, { border + 20, top + 16, 60, 14 }, accent, 30), 10);
    EXPECT_GT (countNear (shot, { border + 268, top + 96, 86, 58 }, knobBody, 3), 200);

    askToClose (display.get(), window);
    const bool ended = app.waitForProcessToFinish (10000);
    if (! ended)
        app.kill();
    ASSERT_TRUE (ended) << "still running 10 s after its window was closed";
    EXPECT_EQ (app.getExitCode(), 0u);

    const auto said = app.readAllProcessOutput();
    std::printf ("The app said:\n%s\n", said.trimEnd().toRawUTF8());
    EXPECT_TRUE (said.contains ("QIR RORORA: no audio device open")) << said;

    // What it keeps for the next run: the instrument's state (and the audio set-up once there is one).
    const auto settings = home.getFile().getChildFile (".config/QIR RORORA.settings");
    ASSERT_TRUE (settings.existsAsFile());
    EXPECT_TRUE (settings.loadFileAsString().contains ("filterState"));
    home.getFile().deleteRecursively();
}

#endif
