// The editor on a HiDPI screen, as a VST3 host shows it: the host tells the view
// its content scale (IPlugViewContentScaleSupport), takes the size the view then
// asks for, embeds it in an X window under Xvfb and the pixels are read back.
#include "EdgeSharpness.h"
#include "Vst3TestView.h"

using namespace testing_support;
using namespace testing_support::vst3;

namespace
{
EdgeCount shotTitleEdges (const juce::Image& shot, float scale)
{
    return testing_support::titleEdges ([&shot] (int x, int y) { return static_cast<int> (shot.getPixelAt (x, y).getGreen()); },
                                        static_cast<double> (scale));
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

    struct Case
    {
        float scale;
        int width, height;
    };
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
        edges[c.scale] = shotTitleEdges (shot, c.scale);
        std::printf ("Scale %.1f: view %d x %d, title edge pixels %d per %d full (%.3f)\n", static_cast<double> (c.scale), window.width,
                     window.height, edges[c.scale].partial, edges[c.scale].full, edges[c.scale].ratio());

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
        EXPECT_STREQ (scaledSharplyFrom (one, scaled, static_cast<double> (scale)), "")
            << "1x: " << one.partial << " / " << one.full << ", scaled: " << scaled.partial << " / " << scaled.full;
    }
}
