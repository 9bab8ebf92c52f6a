// The editor on a HiDPI screen, as a VST3 host shows it: the host tells the view
// its content scale (IPlugViewContentScaleSupport), takes the size the view then
// asks for, embeds it in an X window under Xvfb and the pixels are read back.
#include "Vst3TestView.h"

using namespace testing_support;
using namespace testing_support::vst3;

namespace
{
// How crisp the title's edges are: pixels part way between background and text,
// per pixel fully text-coloured. Drawn at a larger scale the edges stay one
// physical pixel wide while the strokes grow, so the ratio falls; a picture
// drawn small and stretched keeps (or, smoothed, raises) it.
struct EdgeCount
{
    int full = 0, partial = 0;
    double ratio() const { return full > 0 ? static_cast<double> (partial) / full : 1e9; }
};

EdgeCount titleEdges (const juce::Image& shot, float scale)
{
    // The title "RORORA" at (20, 28, 380, 30), light on the plain background.
    const auto area = juce::Rectangle<float> (20.0f, 28.0f, 380.0f, 30.0f) * scale;
    const int background = 0x0c, text = 0xea;
    EdgeCount count;
    for (int y = juce::roundToInt (area.getY()); y < juce::roundToInt (area.getBottom()); ++y)
        for (int x = juce::roundToInt (area.getX()); x < juce::roundToInt (area.getRight()); ++x)
        {
            const double level = (shot.getPixelAt (x, y).getGreen() - background) / static_cast<double> (text - background);
            count.full += level > 0.75 ? 1 : 0;
            count.partial += level > 0.25 && level <= 0.75 ? 1 : 0;
        }
    return count;
}
} // namespace

TEST (HostedEditorScale, OpensAtTheHostsScaleAndDrawsSharp)
{
    std::unique_ptr<Display, DisplayCloser> display (XOpenDisplay (nullptr));
    ASSERT_NE (display, nullptr) << "needs an X display (run under xvfb-run)";
    // The server reads back only what lies on its screen.
    const int screen = DefaultScreen (display.get());
    ASSERT_TRUE (DisplayWidth (display.get(), screen) >= 1720 && DisplayHeight (display.get(), screen) >= 860)
        << "needs an X screen of at least 1720 x 860, as tools/test.sh starts";

    struct Case { float scale; int width, height; };
    const Case cases[] { { 1.0f, 860, 430 }, { 1.5f, 1290, 645 }, { 2.0f, 1720, 860 } };
    std::map<float, EdgeCount> edges;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        Module module;
        RecordingComponentHandler handler;
        Instance instance (module, &handler);
        ASSERT_TRUE (instance.ready);

        EditorWindow window (display.get(), *instance.controller, c.scale);
        EXPECT_EQ (window.width, c.width);
        EXPECT_EQ (window.height, c.height);
        ASSERT_TRUE (window.isOpen()) << "no " << c.width << " x " << c.height << " plug-in window in the host's";

        const auto shot = window.shot();
        ASSERT_TRUE (shot.isValid());
        edges[c.scale] = titleEdges (shot, c.scale);
        std::printf ("Scale %.1f: view %d x %d, title edge pixels %d per %d full (%.3f)\n", static_cast<double> (c.scale),
                     window.width, window.height, edges[c.scale].partial, edges[c.scale].full, edges[c.scale].ratio());

        // The whole editor fills the window: plain background in the far corners,
        // the first knob's amber arc where the scale puts it.
        const juce::Colour background (0xff0c0c0eu), accent (0xffe8b24cu);
        EXPECT_TRUE (colourNear (shot.getPixelAt (c.width - 4, 4), background, 2));
        EXPECT_TRUE (colourNear (shot.getPixelAt (4, c.height - 4), background, 2));
        const auto firstKnob = juce::Rectangle<float> (268.0f, 96.0f, 86.0f, 58.0f) * c.scale;
        EXPECT_GT (countNear (shot, firstKnob.toNearestInt(), accent, 3), juce::roundToInt (20 * c.scale * c.scale));

        if (c.scale == 2.0f)
        {
            const auto file = juce::File (RORORA_TEST_OUTPUT_DIR).getChildFile ("hosted-editor-2x.png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, out));
            std::printf ("Hosted editor at 2x: %s\n", file.getFullPathName().toRawUTF8());
        }
    }

    const auto& one = edges[1.0f];
    for (const float scale : { 1.5f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto& scaled = edges[scale];
        const double area = static_cast<double> (scale) * static_cast<double> (scale);
        // The same title, grown by the scale in each direction...
        EXPECT_NEAR (scaled.full, one.full * area, one.full * area * 0.25);
        // ...with edges as thin in physical pixels as at 1x.
        EXPECT_LT (scaled.ratio(), one.ratio() * (scale == 2.0f ? 0.7 : 0.85))
            << "1x: " << one.partial << " / " << one.full << ", scaled: " << scaled.partial << " / " << scaled.full;
    }
}
