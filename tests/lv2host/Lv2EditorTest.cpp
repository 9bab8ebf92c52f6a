// The plug-in's own editor as an LV2 host embeds it: the host hands the UI its
// instance and a parent window, and drives the UI's event loop through the
// idle interface. An edit made there reaches the host on the notify port.
#include "EdgeSharpness.h"
#include "LilvHost.h"

#include <gtest/gtest.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
// After the LV2 and test headers: Xlib's macros would break them.
#include "DesktopSettingsServer.h"

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <functional>
#include <map>
#include <thread>

using namespace lv2host;
using testing_support::EdgeCount;
using testing_support::scaledSharplyFrom;
using testing_support::titleEdges;

namespace
{
const std::string pluginUri = "https://qiraudio.com/plugins/rorora";

struct DisplayCloser
{
    void operator() (Display* d) const { XCloseDisplay (d); }
};

bool hasMappedChildOfSize (Display* display, Window parent, int width, int height)
{
    Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    bool found = false;
    if (XQueryTree (display, parent, &root, &up, &children, &count) == 0)
        return false;
    for (unsigned int i = 0; i < count && ! found; ++i)
    {
        XWindowAttributes a {};
        if (XGetWindowAttributes (display, children[i], &a) != 0 && a.map_state == IsViewable)
            found = (a.width == width && a.height == height) || hasMappedChildOfSize (display, children[i], width, height);
    }
    if (children != nullptr)
        XFree (children);
    return found;
}

std::unique_ptr<Display, DisplayCloser> openDisplay()
{
    // JUCE's windows ask Xvfb for atoms it lacks; Xlib's default handler would end the process.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    // A bare X server starts afresh when its last client leaves (the previous
    // test's, this process's JUCE) and refuses connections meanwhile.
    std::unique_ptr<Display, DisplayCloser> display (XOpenDisplay (nullptr));
    for (int attempt = 0; attempt < 100 && display == nullptr; ++attempt)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        display.reset (XOpenDisplay (nullptr));
    }
    return display;
}

// The plug-in's UI as a host opens it: from the plug-in's own binary (as the
// Turtle says), with the instance's map features, instance access, a parent
// window and the idle interface, plus what the host adds (options, ui:resize).
class EmbeddedUi
{
public:
    EmbeddedUi (Display* d, Instance& instance, const LilvPlugin* plugin, Window parentWindow,
                std::vector<const LV2_Feature*> extraFeatures = {})
        : display (d), instanceAccess { LV2_INSTANCE_ACCESS_URI, instance.handle() }, parentFeature {
              LV2_UI__parent, reinterpret_cast<void*> (parentWindow)
          }
    {
        char* binary = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (plugin)), nullptr);
        library = dlopen (binary, RTLD_NOW | RTLD_LOCAL);
        lilv_free (binary);
        if (library == nullptr)
        {
            problem = dlerror();
            return;
        }
        const auto uiEntry = reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)> (dlsym (library, "lv2ui_descriptor"));
        descriptor = uiEntry != nullptr ? uiEntry (0) : nullptr;
        idle =
            descriptor != nullptr ? static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface)) : nullptr;
        if (idle == nullptr)
        {
            problem = "no UI descriptor with the idle interface";
            return;
        }

        // The host's UI options, when it passes any, stand in for the instance's.
        const auto isOptions = [] (const LV2_Feature* f) { return std::strcmp (f->URI, LV2_OPTIONS__options) == 0; };
        const bool hostOptions = std::any_of (extraFeatures.begin(), extraFeatures.end(), isOptions);
        std::vector<const LV2_Feature*> features;
        for (auto* const* f = instance.hostFeatures(); *f != nullptr; ++f)
            if (! (hostOptions && isOptions (*f)))
                features.push_back (*f);
        features.insert (features.end(), { &instanceAccess, &parentFeature, &idleFeature });
        features.insert (features.end(), extraFeatures.begin(), extraFeatures.end());
        features.push_back (nullptr);

        char* bundle = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_bundle_uri (plugin)), nullptr);
        ui = descriptor->instantiate (
            descriptor, pluginUri.c_str(), bundle, [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr, &widget,
            features.data());
        lilv_free (bundle);
        if (ui == nullptr)
            problem = "the UI did not instantiate";
    }

    ~EmbeddedUi()
    {
        if (ui != nullptr)
        {
            descriptor->cleanup (ui);
            // A host never idles a UI it has cleaned up: JUCE's message thread
            // dispatches again from here, and an idle on the freed instance ran
            // its dispatch beside it (a crash now and then).
            ui = nullptr;
            pump (100);
        }
        if (library != nullptr)
            dlclose (library);
    }

    EmbeddedUi (const EmbeddedUi&) = delete;
    EmbeddedUi& operator= (const EmbeddedUi&) = delete;

    bool ok() const { return ui != nullptr; }

    void pump (int milliseconds, const std::function<bool()>& done = {})
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        while (std::chrono::steady_clock::now() < until && ! (done && done()))
        {
            if (ui != nullptr)
                idle->idle (ui);
            if (eachStep)
                eachStep();
            XSync (display, False);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    // The UI's own X window as the host sees it: its size once mapped, 0 x 0 before.
    std::pair<int, int> widgetSize() const
    {
        XWindowAttributes a {};
        if (widget == nullptr || XGetWindowAttributes (display, reinterpret_cast<Window> (widget), &a) == 0 || a.map_state != IsViewable)
            return { 0, 0 };
        return { a.width, a.height };
    }

    Display* display;
    LV2UI_Widget widget = nullptr;
    std::string problem;
    std::function<void()> eachStep; // what the host does beside the UI, between idles

private:
    const LV2_Feature instanceAccess, parentFeature;
    const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2UI_Handle ui = nullptr;
};
} // namespace

TEST (Lv2Editor, EmbedsAndItsEditsReachTheHost)
{
    const auto display = openDisplay();
    ASSERT_NE (display, nullptr) << "needs an X display (run under xvfb-run)";
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE (XTestQueryExtension (display.get(), &event, &error, &major, &minor));

    World world (RORORA_LV2_BUNDLE);
    const auto* plugin = world.plugin (pluginUri.c_str());
    ASSERT_NE (plugin, nullptr);
    Instance instance (world, plugin);
    ASSERT_TRUE (instance.ok());
    instance.run();

    const auto screen = DefaultScreen (display.get());
    const Window parent = XCreateSimpleWindow (display.get(), RootWindow (display.get(), screen), 20, 20, 900, 470, 0,
                                               BlackPixel (display.get(), screen), BlackPixel (display.get(), screen));
    XMapWindow (display.get(), parent);
    XSync (display.get(), False);

    {
        EmbeddedUi ui (display.get(), instance, plugin, parent);
        ASSERT_TRUE (ui.ok()) << ui.problem;
        ui.pump (5000, [&] { return hasMappedChildOfSize (display.get(), parent, 860, 430); });
        ASSERT_TRUE (hasMappedChildOfSize (display.get(), parent, 860, 430)) << "the editor did not open in the host's window";
        ui.pump (300);

        // Drag the X knob (first in the grid) upwards, as a user would.
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates (display.get(), parent, RootWindow (display.get(), screen), 0, 0, &rootX, &rootY, &child);
        const int knobX = rootX + 311, knobY = rootY + 128;
        XTestFakeMotionEvent (display.get(), screen, knobX, knobY, 0);
        ui.pump (100);
        XTestFakeButtonEvent (display.get(), 1, True, 0);
        ui.pump (100);
        for (int step = 1; step <= 12; ++step)
        {
            XTestFakeMotionEvent (display.get(), screen, knobX, knobY - 5 * step, 0);
            ui.pump (20);
        }
        XTestFakeButtonEvent (display.get(), 1, False, 0);
        ui.pump (200);

        const auto said = instance.run();
        float x = -1.0f;
        for (const auto& a : said)
            if (a.property == pluginUri + ":x")
                x = a.value;
        EXPECT_GT (x, 0.55f) << "the host did not hear the knob's new value";
        EXPECT_LE (x, 1.0f);
    }
    XDestroyWindow (display.get(), parent);
    XSync (display.get(), False);
}

// What changes the plug-in's state in its own editor (a drag, a program from
// the preset box) changes what the host must save: the host hears
// state:StateChanged, once a drag is over rather than at each step. What the
// host sets itself while the editor shows it is not told back to it.
TEST (Lv2Editor, ItsEditsTellTheHostTheStateChanged)
{
    const auto display = openDisplay();
    ASSERT_NE (display, nullptr) << "needs an X display (run under xvfb-run)";
    const auto screen = DefaultScreen (display.get());
    const Window root = RootWindow (display.get(), screen);

    World world (RORORA_LV2_BUNDLE);
    const auto* plugin = world.plugin (pluginUri.c_str());
    ASSERT_NE (plugin, nullptr);
    Instance instance (world, plugin);
    ASSERT_TRUE (instance.ok());

    const Window parent = XCreateSimpleWindow (display.get(), root, 20, 20, 900, 470, 0, BlackPixel (display.get(), screen),
                                               BlackPixel (display.get(), screen));
    XMapWindow (display.get(), parent);
    XSync (display.get(), False);
    {
        EmbeddedUi ui (display.get(), instance, plugin, parent);
        ASSERT_TRUE (ui.ok()) << ui.problem;
        // The host's audio runs beside the UI throughout, a block at a time as
        // the clock gives 512 samples at 48 kHz.
        std::map<std::string, float> heard;
        const auto blockTime = std::chrono::microseconds (1'000'000 * Instance::blockSize / 48'000);
        auto nextBlock = std::chrono::steady_clock::now();
        ui.eachStep = [&] {
            if (std::chrono::steady_clock::now() < nextBlock)
                return;
            nextBlock += blockTime;
            for (const auto& a : instance.run())
                heard[a.property] = a.value;
        };
        ui.pump (5000, [&] { return hasMappedChildOfSize (display.get(), parent, 860, 430); });
        ASSERT_TRUE (hasMappedChildOfSize (display.get(), parent, 860, 430)) << "the editor did not open in the host's window";
        ui.pump (300);
        EXPECT_EQ (instance.stateChanges, 0) << "opening the editor changed nothing";

        // The host's own changes, seen by the open editor.
        instance.queueSet (pluginUri + ":cutoff", 2500.0f);
        ui.pump (300);
        const auto preset = world.presetNamed (plugin, "Saw Corner");
        ASSERT_NE (preset, nullptr);
        LilvState* sawCorner = lilv_state_new_from_world (world.world, instance.map(), preset.get());
        ASSERT_TRUE (instance.restore (sawCorner));
        lilv_state_free (sawCorner);
        ui.pump (300);
        EXPECT_EQ (instance.stateChanges, 0) << "the host's patch:Set or preset was told back to it";

        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates (display.get(), parent, root, 0, 0, &rootX, &rootY, &child);
        const auto click = [&] (int x, int y) {
            XTestFakeMotionEvent (display.get(), screen, x, y, 0);
            ui.pump (100);
            XTestFakeButtonEvent (display.get(), 1, True, 0);
            ui.pump (100);
            XTestFakeButtonEvent (display.get(), 1, False, 0);
            ui.pump (300);
        };

        // A drag of the X knob, a block run at every step of it.
        const int knobX = rootX + 311, knobY = rootY + 128;
        XTestFakeMotionEvent (display.get(), screen, knobX, knobY, 0);
        ui.pump (100);
        XTestFakeButtonEvent (display.get(), 1, True, 0);
        ui.pump (100);
        for (int step = 1; step <= 12; ++step)
        {
            XTestFakeMotionEvent (display.get(), screen, knobX, knobY - 5 * step, 0);
            ui.pump (20);
        }
        ui.pump (100);
        EXPECT_EQ (instance.stateChanges, 0) << "told while the knob is still held";
        XTestFakeButtonEvent (display.get(), 1, False, 0);
        ui.pump (500);
        EXPECT_EQ (instance.stateChanges, 1) << "once for the whole drag";
        EXPECT_GT (heard[pluginUri + ":x"], 0.1f) << "the drag did not move X up from Saw Corner's 0.05";

        // A drag held on for longer than a second is told once meanwhile, and
        // what it changes after that at its release.
        XTestFakeMotionEvent (display.get(), screen, knobX, knobY, 0);
        ui.pump (100);
        XTestFakeButtonEvent (display.get(), 1, True, 0);
        ui.pump (100);
        XTestFakeMotionEvent (display.get(), screen, knobX, knobY - 30, 0);
        ui.pump (1500);
        EXPECT_EQ (instance.stateChanges, 2) << "once during a long drag";
        XTestFakeMotionEvent (display.get(), screen, knobX, knobY - 45, 0);
        ui.pump (100);
        EXPECT_EQ (instance.stateChanges, 2) << "told again within a second of the last notice";
        XTestFakeButtonEvent (display.get(), 1, False, 0);
        ui.pump (500);
        EXPECT_EQ (instance.stateChanges, 3) << "what changed since, at its end";

        // Sub Swirl from the preset box: its menu opens below the box, a
        // header (a row and a half), a row per program, then the user presets'
        // header (none here): Sub Swirl's middle lies 4 of those 7 rows down.
        click (rootX + 686, rootY + 46);
        Window menu = 0;
        XWindowAttributes menuAt {};
        ui.pump (2000, [&] {
            Window r = 0, up = 0, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree (display.get(), root, &r, &up, &children, &count) == 0)
                return false;
            for (unsigned int i = 0; i < count && menu == 0; ++i)
            {
                XWindowAttributes a {};
                if (children[i] != parent && XGetWindowAttributes (display.get(), children[i], &a) != 0 && a.map_state == IsViewable
                    && a.override_redirect)
                {
                    menu = children[i];
                    menuAt = a;
                }
            }
            if (children != nullptr)
                XFree (children);
            return menu != 0;
        });
        ASSERT_NE (menu, 0u) << "the preset box's menu did not open";
        ui.pump (200);
        click (menuAt.x + menuAt.width / 2, menuAt.y + menuAt.height * 4 / 7);
        ui.pump (500);
        EXPECT_NEAR (heard[pluginUri + ":cutoff"], 3000.0f, 0.5f) << "Sub Swirl was not chosen";
        EXPECT_EQ (instance.stateChanges, 4) << "a program chosen in the editor is a change of state";
        ui.eachStep = nullptr;
    }
    XDestroyWindow (display.get(), parent);
    XSync (display.get(), False);
}

// A host on a HiDPI screen passes its scale in the UI's options (ui:scaleFactor).
// The UI's X window takes the scaled size, whether or not the host also offers
// ui:resize (hosts that do not read the size off the window), and the editor is
// drawn at that scale rather than stretched: its title's edges, read back from
// the X server, are as thin in physical pixels as at 1x.
TEST (Lv2Editor, OpensAtTheHostsScaleAndDrawsSharp)
{
    const auto display = openDisplay();
    ASSERT_NE (display, nullptr) << "needs an X display (run under xvfb-run)";
    const auto screen = DefaultScreen (display.get());
    ASSERT_TRUE (DisplayWidth (display.get(), screen) >= 1720 && DisplayHeight (display.get(), screen) >= 860)
        << "needs an X screen of at least 1720 x 860, as tools/test.sh starts";

    World world (RORORA_LV2_BUNDLE);
    const auto* plugin = world.plugin (pluginUri.c_str());
    ASSERT_NE (plugin, nullptr);
    Instance instance (world, plugin);
    ASSERT_TRUE (instance.ok());
    instance.run();

    // scale 0: no ui:scaleFactor at all, the 1x picture the others are measured against.
    // On a desktop at 2 (its XSETTINGS and a window manager's work area) the
    // host's 2 is the only scale: the desktop's is not applied on top. A host
    // that gives no scale gets the desktop's from XSETTINGS. GTK's GDK_SCALE
    // concerns GTK hosts only, and this host is none.
    struct Case
    {
        float scale;
        bool hostResizes;
        int width, height;
        bool desktopAt2 = false;
        bool gdkScale2 = false;
        float drawn() const { return scale > 0.0f ? scale : (desktopAt2 ? 2.0f : 1.0f); }
    };
    const Case cases[] { { 0.0f, true, 860, 430 },        { 1.5f, true, 1290, 645 },        { 2.0f, true, 1720, 860 },
                         { 1.5f, false, 1290, 645 },      { 2.0f, false, 1720, 860 },       { 2.0f, true, 1720, 860, true },
                         { 0.0f, true, 1720, 860, true }, { 0.0f, false, 1720, 860, true }, { 0.0f, true, 860, 430, false, true } };
    std::map<float, EdgeCount> edges;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "scale " << c.scale << (c.hostResizes ? " with" : " without") << " ui:resize"
                                         << (c.desktopAt2 ? " on a desktop at 2" : "") << (c.gdkScale2 ? " with GDK_SCALE=2" : ""));
        if (c.gdkScale2)
            setenv ("GDK_SCALE", "2", 1);
        else
            unsetenv ("GDK_SCALE");
        std::unique_ptr<testing_support::SettingsManager> desktopSettings;
        std::unique_ptr<testing_support::WindowManagerWorkArea> workArea;
        if (c.desktopAt2)
        {
            desktopSettings = std::make_unique<testing_support::SettingsManager> ("Gdk/WindowScalingFactor 2\nXft/DPI 196608\n");
            ASSERT_TRUE (desktopSettings->serving()) << "xsettingsd did not take the X screen's settings";
            workArea = std::make_unique<testing_support::WindowManagerWorkArea> (display.get());
        }

        // The host's parent window, wide enough for the largest editor, where the X server shows all of it.
        const Window parent = XCreateSimpleWindow (display.get(), RootWindow (display.get(), screen), 0, 0, 1720, 860, 0,
                                                   BlackPixel (display.get(), screen), BlackPixel (display.get(), screen));
        XMapWindow (display.get(), parent);
        XSync (display.get(), False);

        float scale = c.scale;
        LV2_Options_Option options[] {
            { LV2_OPTIONS_INSTANCE, 0, instance.urids.map (LV2_UI__scaleFactor), sizeof (float), instance.urids.map (LV2_ATOM__Float),
              &scale },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
        std::pair<int, int> asked { 0, 0 };
        LV2UI_Resize resize { &asked, [] (LV2UI_Feature_Handle h, int width, int height) {
                                 *static_cast<std::pair<int, int>*> (h) = { width, height };
                                 return 0;
                             } };
        const LV2_Feature resizeFeature { LV2_UI__resize, &resize };
        std::vector<const LV2_Feature*> extra;
        if (c.scale > 0.0f)
            extra.push_back (&optionsFeature);
        if (c.hostResizes)
            extra.push_back (&resizeFeature);

        {
            EmbeddedUi ui (display.get(), instance, plugin, parent, extra);
            ASSERT_TRUE (ui.ok()) << ui.problem;
            const std::pair<int, int> expected { c.width, c.height };
            ui.pump (5000, [&] { return ui.widgetSize() == expected; });
            ui.pump (300); // let it paint
            const auto [width, height] = ui.widgetSize();
            EXPECT_EQ (width, c.width);
            EXPECT_EQ (height, c.height);
            if (c.hostResizes)
            {
                EXPECT_EQ (asked, expected) << "the size asked of the host through ui:resize";
            }

            if (width == c.width && height == c.height)
            {
                XImage* shot = XGetImage (display.get(), reinterpret_cast<Window> (ui.widget), 0, 0, static_cast<unsigned int> (width),
                                          static_cast<unsigned int> (height), AllPlanes, ZPixmap);
                ASSERT_NE (shot, nullptr);
                const auto green = [shot] (int x, int y) { return static_cast<int> ((XGetPixel (shot, x, y) & shot->green_mask) >> 8); };
                // The editor fills the window: its plain background in the far corners.
                const int background = 0x0c;
                EXPECT_NEAR (green (width - 4, 4), background, 2);
                EXPECT_NEAR (green (4, height - 4), background, 2);

                const double drawnScale = static_cast<double> (c.drawn());
                const auto count = titleEdges (green, drawnScale);
                std::printf ("LV2 UI, scale option %.1f, %s ui:resize%s%s: window %d x %d, title edge pixels %d per %d full (%.3f)\n",
                             static_cast<double> (c.scale), c.hostResizes ? "with" : "without", c.desktopAt2 ? ", desktop at 2" : "",
                             c.gdkScale2 ? ", GDK_SCALE=2" : "", width, height, count.partial, count.full, count.ratio());
                XDestroyImage (shot);
                if (c.drawn() == 1.0f)
                {
                    edges[1.0f] = count;
                }
                else if (edges.count (1.0f) != 0)
                {
                    EXPECT_STREQ (scaledSharplyFrom (edges[1.0f], count, drawnScale), "")
                        << "1x: " << edges[1.0f].partial << " / " << edges[1.0f].full << ", scaled: " << count.partial << " / "
                        << count.full;
                }
            }
        }
        XDestroyWindow (display.get(), parent);
        XSync (display.get(), False);
    }
    unsetenv ("GDK_SCALE");
    EXPECT_EQ (edges.count (1.0f), 1u) << "no 1x picture to measure against";
}

// A GTK host that gives no scale (jalv.gtk3 1.6.6), embedding the UI through
// suil as jalv does, in each of the ways GTK's users set a scale. The editor
// is drawn at GTK's scale and fills the part of the window GTK gives it: GTK's
// own window scale (GDK_SCALE) and its text DPI (XSETTINGS' Xft/DPI, times
// GDK_DPI_SCALE where GTK applies that) are one scale, the larger, never
// multiplied. A scale the host gives is the one drawn.
TEST (Lv2Editor, FillsAGtkHostAtGtksScale)
{
    const auto display = openDisplay();
    ASSERT_NE (display, nullptr) << "needs an X display (run under xvfb-run)";
    const auto screen = DefaultScreen (display.get());
    ASSERT_TRUE (DisplayWidth (display.get(), screen) >= 1720 && DisplayHeight (display.get(), screen) >= 900)
        << "needs an X screen of at least 1720 x 900, as tools/test.sh starts";

    struct Case
    {
        const char* name;
        const char* environment; // for env(1)
        const char* desktop;     // xsettingsd's lines, or none
        const char* hostScale;
        double drawn;
        int areaWidth, areaHeight; // the embedding's part of the window, in physical pixels (0: not checked)
    };
    const Case cases[] {
        { "no scale", "", nullptr, nullptr, 1.0, 860, 430 },
        { "GDK_SCALE=2", "GDK_SCALE=2", nullptr, nullptr, 2.0, 1720, 860 },
        { "Xft/DPI 192", "", "Xft/DPI 196608\n", nullptr, 2.0, 1720, 860 },
        { "GDK_SCALE=2 on a desktop at 192 dpi", "GDK_SCALE=2", "Xft/DPI 196608\n", nullptr, 2.0, 1720, 860 },
        { "a desktop at 2 (window scaling and DPI)", "", "Gdk/WindowScalingFactor 2\nXft/DPI 196608\n", nullptr, 2.0, 1720, 860 },
        { "GDK_SCALE=2 GDK_DPI_SCALE=0.5 at 192 dpi", "GDK_SCALE=2 GDK_DPI_SCALE=0.5", "Xft/DPI 196608\n", nullptr, 2.0, 1720, 860 },
        { "GDK_DPI_SCALE=0.75 at 192 dpi", "GDK_DPI_SCALE=0.75", "Xft/DPI 196608\n", nullptr, 1.5, 1290, 645 },
        { "GDK_DPI_SCALE=1.5 with no DPI to scale", "GDK_DPI_SCALE=1.5", nullptr, nullptr, 1.0, 860, 430 },
        { "the host's 1.5 under GDK_SCALE=2", "GDK_SCALE=2", nullptr, "1.5", 1.5, 0, 0 },
    };

    EdgeCount oneX;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::unique_ptr<testing_support::SettingsManager> desktop;
        if (c.desktop != nullptr)
        {
            desktop = std::make_unique<testing_support::SettingsManager> (c.desktop);
            ASSERT_TRUE (desktop->serving()) << "xsettingsd did not take the X screen's settings";
        }
        const std::string command = std::string ("env -u GDK_SCALE -u GDK_DPI_SCALE ") + c.environment + " '" RORORA_LV2_GTK_HOST "' '"
                                    + RORORA_LV2_BUNDLE + "' '" + pluginUri + "' " + std::to_string (c.drawn) + " "
                                    + (c.hostScale != nullptr ? c.hostScale : "");
        FILE* child = popen (command.c_str(), "r");
        ASSERT_NE (child, nullptr);
        char line[256] {};
        const bool read = std::fgets (line, sizeof (line), child) != nullptr;
        const int status = pclose (child);
        ASSERT_TRUE (read && status == 0) << "the GTK host failed (" << status << "): " << command;

        int areaWidth = 0, areaHeight = 0, uiWidth = 0, uiHeight = 0, corners = 0;
        EdgeCount edges;
        ASSERT_EQ (std::sscanf (line, "area %d %d ui %d %d corners %d edges %d %d", &areaWidth, &areaHeight, &uiWidth, &uiHeight, &corners,
                                &edges.partial, &edges.full),
                   7)
            << line;
        std::printf ("GTK host, %s: %s", c.name, line);

        const int editorWidth = static_cast<int> (860 * c.drawn), editorHeight = static_cast<int> (430 * c.drawn);
        EXPECT_EQ (uiWidth, editorWidth) << "the UI's window is not the editor's size at " << c.drawn;
        EXPECT_EQ (uiHeight, editorHeight);
        if (c.areaWidth > 0)
        {
            EXPECT_EQ (areaWidth, c.areaWidth) << "the window GTK gives the editor";
            EXPECT_EQ (areaHeight, c.areaHeight);
            EXPECT_EQ (corners, 2) << "the editor does not reach the far corners of its part of the window";
        }
        if (c.drawn == 1.0)
            oneX = edges;
        else
            EXPECT_STREQ (scaledSharplyFrom (oneX, edges, c.drawn), "")
                << "1x: " << oneX.partial << " / " << oneX.full << ", here: " << edges.partial << " / " << edges.full;
    }
}
