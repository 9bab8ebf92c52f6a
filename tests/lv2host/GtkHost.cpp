// A GTK 3 host of the plug-in's UI, built as jalv.gtk3 is: suil embeds the
// UI's X11 window in a GtkSocket, and GTK takes its own scale (GDK_SCALE,
// GDK_DPI_SCALE, XSETTINGS) from the session it starts in. A program of its
// own, since GTK reads its scale once per process and the plug-in looks for
// GTK in the process that loads it.
//
// rorora_lv2_gtk_host <bundle> <plugin URI> <scale to measure the title at> [host's ui:scaleFactor]
// prints one line: "area W H ui W H corners C edges P F", where the area is
// the embedding widget's part of the window in physical pixels, ui the UI's
// own X window, C how many of the area's far corners show the editor's
// background (0 to 2; 0 also when the area runs off the screen), and P / F the
// title's edge counts at the given scale.
#include "EdgeSharpness.h"
#include "LilvHost.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <suil/suil.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
int fail (const std::string& why)
{
    std::fprintf (stderr, "rorora_lv2_gtk_host: %s\n", why.c_str());
    return 2;
}

struct Measure
{
    int areaWidth = 0, areaHeight = 0, uiWidth = 0, uiHeight = 0, corners = 0;
    testing_support::EdgeCount edges;
    bool operator== (const Measure& o) const
    {
        return areaWidth == o.areaWidth && areaHeight == o.areaHeight && uiWidth == o.uiWidth && uiHeight == o.uiHeight
               && corners == o.corners && edges.partial == o.edges.partial && edges.full == o.edges.full;
    }
};

Measure measure (GtkWidget* window, GtkWidget* embedding, double titleScale)
{
    Measure m;
    GdkWindow* top = gtk_widget_get_window (window);
    GdkWindow* plug = gtk_socket_get_plug_window (GTK_SOCKET (embedding));
    if (top == nullptr || ! gtk_widget_get_mapped (embedding))
        return m;
    Display* display = GDK_WINDOW_XDISPLAY (top);
    const int scale = gtk_widget_get_scale_factor (embedding);
    GtkAllocation a {};
    gtk_widget_get_allocation (embedding, &a);
    int x = 0, y = 0;
    gtk_widget_translate_coordinates (embedding, window, 0, 0, &x, &y);
    m.areaWidth = a.width * scale;
    m.areaHeight = a.height * scale;

    if (plug != nullptr)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, GDK_WINDOW_XID (plug), &root, &parent, &children, &count) != 0 && count > 0)
        {
            XWindowAttributes ui {};
            if (XGetWindowAttributes (display, children[0], &ui) != 0)
                m.uiWidth = ui.width, m.uiHeight = ui.height;
        }
        if (children != nullptr)
            XFree (children);
    }

    // The X server reads back only what lies on its screen.
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates (display, GDK_WINDOW_XID (top), DefaultRootWindow (display), x * scale, y * scale, &rootX, &rootY, &child);
    const int width = std::min (m.areaWidth, DisplayWidth (display, DefaultScreen (display)) - rootX);
    const int height = std::min (m.areaHeight, DisplayHeight (display, DefaultScreen (display)) - rootY);
    if (width <= 8 || height <= 8)
        return m;
    XImage* shot = XGetImage (display, GDK_WINDOW_XID (top), x * scale, y * scale, static_cast<unsigned int> (width),
                              static_cast<unsigned int> (height), AllPlanes, ZPixmap);
    if (shot == nullptr)
        return m;
    const auto green = [shot] (int px, int py) { return static_cast<int> ((XGetPixel (shot, px, py) & shot->green_mask) >> 8); };
    const int background = 0x0c;
    if (width == m.areaWidth && height == m.areaHeight)
        for (const auto& [px, py] : { std::pair { m.areaWidth - 4, 4 }, std::pair { 4, m.areaHeight - 4 } })
            m.corners += std::abs (green (px, py) - background) <= 2 ? 1 : 0;
    if (width >= static_cast<int> (400 * titleScale) && height >= static_cast<int> (100 * titleScale))
        m.edges = testing_support::titleEdges (green, titleScale);
    XDestroyImage (shot);
    return m;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
        return fail ("usage: rorora_lv2_gtk_host <bundle> <plugin URI> <title scale> [host scale]");
    gtk_init (&argc, &argv);
    const std::string bundle = argv[1], pluginUri = argv[2];
    const double titleScale = std::atof (argv[3]);
    float hostScale = argc > 4 ? static_cast<float> (std::atof (argv[4])) : 0.0f;

    lv2host::World world (bundle);
    const LilvPlugin* plugin = world.plugin (pluginUri.c_str());
    if (plugin == nullptr)
        return fail ("no " + pluginUri + " in " + bundle);
    lv2host::Instance instance (world, plugin);
    if (! instance.ok())
        return fail ("the plug-in did not instantiate");
    instance.run();

    const auto x11Ui = world.uri (LV2_UI__X11UI);
    LilvUIs* uis = lilv_plugin_get_uis (plugin);
    const LilvUI* ui = nullptr;
    LILV_FOREACH (uis, i, uis)
    if (lilv_ui_is_a (lilv_uis_get (uis, i), x11Ui.get()))
        ui = lilv_uis_get (uis, i);
    if (ui == nullptr)
        return fail ("the plug-in has no X11 UI");
    char* uiBundle = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr);
    char* uiBinary = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);

    // What jalv.gtk3 1.6.6 passes, and a scale when the host gives one.
    LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, instance.urids.map (LV2_UI__scaleFactor), sizeof (float), instance.urids.map (LV2_ATOM__Float),
          &hostScale },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, instance.handle() };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    std::vector<const LV2_Feature*> features;
    for (auto* const* f = instance.hostFeatures(); *f != nullptr; ++f)
        if (hostScale <= 0.0f || std::string ((*f)->URI) != LV2_OPTIONS__options)
            features.push_back (*f);
    features.push_back (&instanceAccess);
    if (hostScale > 0.0f)
        features.push_back (&optionsFeature);
    features.push_back (nullptr);

    SuilHost* host = suil_host_new ([] (SuilController, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr, nullptr, nullptr);
    SuilInstance* embedded =
        suil_instance_new (host, nullptr, "http://lv2plug.in/ns/extensions/ui#Gtk3UI", pluginUri.c_str(),
                           lilv_node_as_uri (lilv_ui_get_uri (ui)), LV2_UI__X11UI, uiBundle, uiBinary, features.data());
    lilv_free (uiBundle);
    lilv_free (uiBinary);
    if (embedded == nullptr)
        return fail ("suil did not embed the UI");

    GtkWidget* window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
    auto* embedding = static_cast<GtkWidget*> (suil_instance_get_widget (embedded));
    gtk_container_add (GTK_CONTAINER (window), embedding);
    gtk_window_move (GTK_WINDOW (window), 0, 0); // all of it on the screen, where it can be read back
    gtk_widget_show_all (window);

    // Until three measures in a row, a fifth of a second apart, agree.
    Measure last;
    int same = 0;
    const auto start = std::chrono::steady_clock::now();
    auto nextMeasure = start + std::chrono::milliseconds (1500);
    while (same < 2 && std::chrono::steady_clock::now() - start < std::chrono::seconds (20))
    {
        while (g_main_context_iteration (nullptr, FALSE))
        {
        }
        instance.run();
        if (std::chrono::steady_clock::now() >= nextMeasure)
        {
            const auto m = measure (window, embedding, titleScale);
            same = m == last && m.areaWidth > 0 ? same + 1 : 0;
            last = m;
            nextMeasure += std::chrono::milliseconds (200);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    std::printf ("area %d %d ui %d %d corners %d edges %d %d\n", last.areaWidth, last.areaHeight, last.uiWidth, last.uiHeight, last.corners,
                 last.edges.partial, last.edges.full);
    std::fflush (stdout);

    suil_instance_free (embedded);
    gtk_widget_destroy (window);
    while (g_main_context_iteration (nullptr, FALSE))
    {
    }
    suil_host_free (host);
    lilv_uis_free (uis);
    return same < 2 ? fail ("the window did not settle") : 0;
}
