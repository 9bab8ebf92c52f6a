// The plug-in's own editor as an LV2 host embeds it: the host hands the UI its
// instance and a parent window, and drives the UI's event loop through the
// idle interface. An edit made there reaches the host on the notify port.
#include "LilvHost.h"

#include <gtest/gtest.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <dlfcn.h>
#include <functional>
#include <thread>

using namespace lv2host;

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
} // namespace

TEST (Lv2Editor, EmbedsAndItsEditsReachTheHost)
{
    // JUCE's windows ask Xvfb for atoms it lacks; Xlib's default handler would end the process.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    std::unique_ptr<Display, DisplayCloser> display (XOpenDisplay (nullptr));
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

    // The UI lives in the plug-in's own binary, as the Turtle says.
    char* binary = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (plugin)), nullptr);
    void* library = dlopen (binary, RTLD_NOW | RTLD_LOCAL);
    lilv_free (binary);
    ASSERT_NE (library, nullptr) << dlerror();
    const auto uiEntry = reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2ui_descriptor"));
    ASSERT_NE (uiEntry, nullptr);
    const auto* uiDescriptor = uiEntry (0);
    ASSERT_NE (uiDescriptor, nullptr);
    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (uiDescriptor->extension_data (LV2_UI__idleInterface));
    ASSERT_NE (idle, nullptr);

    const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, instance.handle() };
    const LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (parent) };
    const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
    std::vector<const LV2_Feature*> features;
    for (auto* const* f = instance.hostFeatures(); *f != nullptr; ++f)
        features.push_back (*f);
    features.insert (features.end(), { &instanceAccess, &parentFeature, &idleFeature, nullptr });

    LV2UI_Widget widget = nullptr;
    char* bundle = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_bundle_uri (plugin)), nullptr);
    LV2UI_Handle ui = uiDescriptor->instantiate (uiDescriptor, pluginUri.c_str(), bundle, [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {},
                                                 nullptr, &widget, features.data());
    lilv_free (bundle);
    ASSERT_NE (ui, nullptr);

    const auto pump = [&] (int milliseconds, const std::function<bool()>& done = {})
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        while (std::chrono::steady_clock::now() < until && ! (done && done()))
        {
            idle->idle (ui);
            XSync (display.get(), False);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    };
    pump (5000, [&] { return hasMappedChildOfSize (display.get(), parent, 860, 430); });
    ASSERT_TRUE (hasMappedChildOfSize (display.get(), parent, 860, 430)) << "the editor did not open in the host's window";
    pump (300);

    // Drag the X knob (first in the grid) upwards, as a user would.
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates (display.get(), parent, RootWindow (display.get(), screen), 0, 0, &rootX, &rootY, &child);
    const int knobX = rootX + 311, knobY = rootY + 128;
    XTestFakeMotionEvent (display.get(), screen, knobX, knobY, 0);
    pump (100);
    XTestFakeButtonEvent (display.get(), 1, True, 0);
    pump (100);
    for (int step = 1; step <= 12; ++step)
    {
        XTestFakeMotionEvent (display.get(), screen, knobX, knobY - 5 * step, 0);
        pump (20);
    }
    XTestFakeButtonEvent (display.get(), 1, False, 0);
    pump (200);

    const auto said = instance.run();
    float x = -1.0f;
    for (const auto& a : said)
        if (a.property == pluginUri + ":x")
            x = a.value;
    EXPECT_GT (x, 0.55f) << "the host did not hear the knob's new value";
    EXPECT_LE (x, 1.0f);

    uiDescriptor->cleanup (ui);
    pump (100);
    XDestroyWindow (display.get(), parent);
    dlclose (library);
}
