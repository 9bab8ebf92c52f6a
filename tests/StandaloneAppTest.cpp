// Sanitized builds leave the app out.
#ifdef RORORA_STANDALONE_APP

#include "ChildRun.h"
#include "EdgeSharpness.h"
#include "XWindowShot.h"
// After JUCE: Xlib's macros would break its headers.
#include "DesktopSettingsServer.h"

#include <juce_core/juce_core.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

using namespace testing_support;

namespace
{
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

// What one run of the app showed, said and kept.
struct AppRun
{
    juce::Image shot;
    int width = 0, height = 0; // the window's, also when it is too large to read back
    int border = 0, top = 0;   // where the editor sits in the shot
    bool endedWhenClosed = false;
    int exitCode = 1;
    juce::String said, settings;
};

// Starts the built app with its own home (settings) and the given ALSA
// configuration, and no JACK server to reach; reads its window back from the
// X server, then closes it as a window manager would. `scale` is the one the
// window is expected at, for where the editor sits in it.
void runApp (const juce::String& alsaConfig, AppRun& result, double scale = 1.0)
{
    const auto display = openDisplay();
    ASSERT_NE (display, nullptr) << "needs an X display (run under xvfb-run)";
    ASSERT_EQ (findWindowNamed (display.get(), "QIR RORORA"), 0u) << "another copy is already on screen";
    // JUCE looks these up only if they exist when it starts; a window manager
    // would have made them, a bare X server has not.
    XInternAtom (display.get(), "WM_PROTOCOLS", False);
    XInternAtom (display.get(), "WM_DELETE_WINDOW", False);
    XSync (display.get(), False);

    const juce::File home = juce::File::createTempFile ("rorora-standalone-home");
    ASSERT_TRUE (home.createDirectory());
    const auto alsaFile = home.getChildFile ("alsa.conf");
    ASSERT_TRUE (alsaFile.replaceWithText (alsaConfig));

    testing_support::Child app;
    ASSERT_TRUE (app.start (juce::StringArray { "env", "HOME=" + home.getFullPathName(), "ALSA_CONFIG_PATH=" + alsaFile.getFullPathName(),
                                                "JACK_NO_START_SERVER=1", "JACK_DEFAULT_SERVER=rorora-test-none", RORORA_STANDALONE_APP }));

    Window window = 0;
    for (int attempt = 0; attempt < 200 && window == 0 && app.isRunning(); ++attempt)
    {
        juce::Thread::sleep (50);
        window = findWindowNamed (display.get(), "QIR RORORA");
    }
    if (window == 0)
    {
        app.kill();
        home.deleteRecursively();
        FAIL() << "no window named QIR RORORA; the app said:\n" << app.readAllOutput (5000);
    }
    juce::Thread::sleep (700); // let it paint

    XWindowAttributes attributes {};
    ASSERT_NE (XGetWindowAttributes (display.get(), window, &attributes), 0);
    result.width = attributes.width;
    result.height = attributes.height;
    // The editor under JUCE's title bar, inside a thin border.
    result.border = (attributes.width - juce::roundToInt (860 * scale)) / 2;
    result.top = attributes.height - juce::roundToInt (430 * scale) - result.border;
    result.shot = grabWindow (display.get(), window, attributes.width, attributes.height);

    askToClose (display.get(), window);
    result.endedWhenClosed = app.waitForExit (10000);
    if (! result.endedWhenClosed)
        app.kill();
    result.exitCode = app.exitCode();
    result.said = app.readAllOutput (5000);
    result.settings = home.getChildFile (".config/QIR RORORA.settings").loadFileAsString();
    home.deleteRecursively();
}

const juce::Colour background (0xff0c0c0eu), accent (0xffe8b24cu), knobBody (0xff2e2e32u);

// The amber "No audio device open" button in the title bar, beside Options
// (drawn with a slight gradient).
int amberNoticePixels (const AppRun& run)
{
    int amber = 0;
    for (int y = run.border + 7; y < run.top - 7; ++y)
        for (int x = 82; x < 236; ++x)
        {
            const auto pixel = run.shot.getPixelAt (x, y);
            amber +=
                std::abs (pixel.getHue() - accent.getHue()) < 0.03f && pixel.getSaturation() > 0.4f && pixel.getBrightness() > 0.6f ? 1 : 0;
        }
    return amber;
}

void expectTheEditor (const AppRun& run)
{
    ASSERT_GE (run.border, 0);
    ASSERT_GT (run.top, 10);
    const auto& shot = run.shot;
    EXPECT_TRUE (colourNear (shot.getPixelAt (run.border + 4, run.top + 425), background, 2));
    EXPECT_GT (countNear (shot, { run.border + 20, run.top + 16, 60, 14 }, accent, 30), 10);
    EXPECT_GT (countNear (shot, { run.border + 268, run.top + 96, 86, 58 }, knobBody, 3), 200);
}
} // namespace

// A machine without sound (CI, a server): with no ALSA configuration there is
// no device, whatever this machine has. The app still opens its window, says
// in it that no audio device is open, and closes cleanly.
TEST (StandaloneApp, OpensWithoutAnAudioDeviceSaysSoAndClosesCleanly)
{
    AppRun run;
    runApp ("\n", run);
    ASSERT_TRUE (run.shot.isValid());
    const auto file = juce::File (RORORA_TEST_OUTPUT_DIR).getChildFile ("standalone.png");
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (run.shot, out));
    }
    std::printf ("Standalone window %d x %d; snapshot: %s\nThe app said:\n%s\n", run.shot.getWidth(), run.shot.getHeight(),
                 file.getFullPathName().toRawUTF8(), run.said.trimEnd().toRawUTF8());

    EXPECT_GT (amberNoticePixels (run), 1000);
    expectTheEditor (run);
    EXPECT_TRUE (run.endedWhenClosed) << "still running 10 s after its window was closed";
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_TRUE (run.said.contains ("QIR RORORA: no audio device open")) << run.said;
    // Kept for the next run: the instrument's state.
    EXPECT_TRUE (run.settings.contains ("filterState")) << run.settings;
}

// With a device (ALSA's null output stands in for a sound card) there is no
// notice, and the audio set-up is kept for the next run with the state.
TEST (StandaloneApp, OpensTheDefaultAudioDeviceAndRemembersIt)
{
    const juce::File systemConfig ("/usr/share/alsa/alsa.conf");
    ASSERT_TRUE (systemConfig.existsAsFile());
    AppRun run;
    runApp ("<" + systemConfig.getFullPathName()
                + ">\n"
                  "pcm.!default { type null hint { show on description \"Null output\" } }\n",
            run);
    ASSERT_TRUE (run.shot.isValid());

    EXPECT_LT (amberNoticePixels (run), 50);
    expectTheEditor (run);
    EXPECT_TRUE (run.endedWhenClosed) << "still running 10 s after its window was closed";
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_TRUE (run.said.contains ("QIR RORORA: audio device ALSA")) << run.said;
    EXPECT_TRUE (run.settings.contains ("audioSetup")) << run.settings;
    EXPECT_TRUE (run.settings.contains ("filterState")) << run.settings;
}

namespace
{
testing_support::EdgeCount editorTitleEdges (const AppRun& run, double scale)
{
    return testing_support::titleEdges (
        [&run] (int x, int y) { return static_cast<int> (run.shot.getPixelAt (run.border + x, run.top + y).getGreen()); }, scale);
}
} // namespace

// On a HiDPI desktop the app opens at the desktop's scale (from its XSETTINGS
// manager) and draws the editor at it: the window grows by the scale in each
// direction and the title's edges stay thin. Gdk/WindowScalingFactor is a
// whole number; 1.5 comes only through Xft/DPI. A desktop at 2 says so in both,
// and under a window manager JUCE applies the 2 itself: it must not become 4.
TEST (StandaloneApp, OpensAtTheDesktopsScaleAndDrawsSharp)
{
    const auto display = openDisplay();
    ASSERT_NE (display, nullptr) << "needs an X display (run under xvfb-run)";
    const int screen = DefaultScreen (display.get());
    ASSERT_TRUE (DisplayWidth (display.get(), screen) >= 1800 && DisplayHeight (display.get(), screen) >= 1000)
        << "needs an X screen wide enough for the window at 2x, as tools/test.sh starts";
    {
        SettingsManager none ("Net/ThemeName \"Adwaita\"\n");
        ASSERT_TRUE (none.serving()) << "xsettingsd did not take the X screen's settings (tools/install-deps.sh installs it)";
    }

    AppRun one;
    runApp ("\n", one);
    ASSERT_TRUE (one.shot.isValid());
    const auto oneEdges = editorTitleEdges (one, 1.0);
    std::printf ("No XSETTINGS manager: window %d x %d, title edge pixels %d per %d full (%.3f)\n", one.shot.getWidth(),
                 one.shot.getHeight(), oneEdges.partial, oneEdges.full, oneEdges.ratio());

    struct Case
    {
        const char* desktop;
        const char* settings;
        bool windowManager;
        double scale;
    };
    const Case cases[] {
        { "a 1x desktop with a monitor's 98 dpi", "Gdk/WindowScalingFactor 1\nXft/DPI 100352\n", false, 1.0 },
        { "1.5 through Xft/DPI", "Gdk/WindowScalingFactor 1\nXft/DPI 147456\n", false, 1.5 },
        { "2, as GNOME says it", "Gdk/WindowScalingFactor 2\nXft/DPI 196608\n", false, 2.0 },
        { "2 under a window manager", "Gdk/WindowScalingFactor 2\nXft/DPI 196608\n", true, 2.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.desktop);
        SettingsManager manager (c.settings);
        ASSERT_TRUE (manager.serving());
        std::unique_ptr<WindowManagerWorkArea> workArea;
        if (c.windowManager)
            workArea = std::make_unique<WindowManagerWorkArea> (display.get());

        AppRun run;
        runApp ("\n", run, c.scale);
        std::printf ("%s: window %d x %d\n", c.desktop, run.width, run.height);
        EXPECT_NEAR (run.width, one.width * c.scale, 2.0);
        EXPECT_NEAR (run.height, one.height * c.scale, 2.0);
        ASSERT_TRUE (run.shot.isValid()) << "the window does not fit the screen";
        const auto edges = editorTitleEdges (run, c.scale);
        std::printf ("  title edge pixels %d per %d full (%.3f)\n", edges.partial, edges.full, edges.ratio());

        EXPECT_TRUE (run.endedWhenClosed);
        EXPECT_EQ (run.exitCode, 0);
        // The editor where the scale puts it: plain background at its bottom left.
        EXPECT_TRUE (colourNear (run.shot.getPixelAt (run.border + 4, run.top + juce::roundToInt (425 * c.scale)), background, 2));
        if (c.scale > 1.0)
        {
            EXPECT_STREQ (testing_support::scaledSharplyFrom (oneEdges, edges, c.scale), "")
                << "1x: " << oneEdges.partial << " / " << oneEdges.full << ", scaled: " << edges.partial << " / " << edges.full;
        }
        if (c.scale == 1.5)
        {
            const auto file = juce::File (RORORA_TEST_OUTPUT_DIR).getChildFile ("standalone-1.5x.png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (run.shot, out));
        }
    }
}

#endif
