#include "MessageLoop.h"
#include "HostedBundle.h"
#include "XWindowShot.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace testing_support;

namespace
{
// JUCE's host reads its X connection only when the socket turns readable, so events
// one of its own round trips has already pulled into Xlib's queue wait for the next
// arrival. JUCE 8 maps the window it embeds the view in only once it has read the
// view's CreateNotify; a desktop soon sends the host something else, a bare Xvfb may
// not. A property change on the host's window is that something.
void wakeHost (Display* display, Window hostWindow)
{
    const auto atom = XInternAtom (display, "RORORA_TEST_WAKE", False);
    const long value = 1;
    XChangeProperty (display, hostWindow, atom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&value), 1);
    XFlush (display);
}
} // namespace

// What a user sees when a host opens the plug-in's window: the built bundle is loaded
// through JUCE's VST3 hosting, its editor view is embedded in a real top-level window,
// and the pixels are read back from the X server.
TEST (HostedEditor, OpensAt860By430AndShowsTheEditor)
{
    std::unique_ptr<Display, DisplayCloser> display (XOpenDisplay (nullptr));
    ASSERT_NE (display, nullptr) << "needs an X display (run under xvfb-run)";

    auto instance = loadBundle();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    juce::Component window;
    window.setOpaque (true);
    window.setBounds (40, 40, editor->getWidth(), editor->getHeight());
    window.addAndMakeVisible (*editor);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);

    // The host side attaches the plug-in's view once it is visible on screen, then
    // takes the size the view asks for; the plug-in paints through the shared run loop.
    testing_support::runMessageLoop (1500);
    EXPECT_EQ (editor->getWidth(), 860);
    EXPECT_EQ (editor->getHeight(), 430);
    window.setSize (editor->getWidth(), editor->getHeight());

    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto hostWindow = static_cast<Window> (reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()));

    // How soon the view's window is mapped depends on the machine's load: wait for it.
    Window pluginView = 0;
    for (int attempt = 0; attempt < 100 && pluginView == 0; ++attempt)
    {
        wakeHost (display.get(), hostWindow);
        testing_support::runMessageLoop (100);
        pluginView = findDeepestWindowOfSize (display.get(), hostWindow, 860, 430);
    }
    testing_support::runMessageLoop (300); // let it paint
    ASSERT_NE (pluginView, 0u) << "no 860 x 430 child window under the host window";
    ASSERT_NE (pluginView, hostWindow);

    const auto shot = grabWindow (display.get(), pluginView, 860, 430);
    ASSERT_TRUE (shot.isValid());
    const auto file = juce::File (RORORA_TEST_OUTPUT_DIR).getChildFile ("hosted-editor.png");
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, out));
    }
    std::printf ("Hosted editor snapshot: %s\n", file.getFullPathName().toRawUTF8());

    // Background beyond the glow, the amber badge, and the first knob's body and value arc.
    const juce::Colour background (0xff0c0c0eu), accent (0xffe8b24cu), knobBody (0xff2e2e32u), text (0xffeceae6u);
    EXPECT_TRUE (colourNear (shot.getPixelAt (4, 425), background, 2));
    EXPECT_TRUE (colourNear (shot.getPixelAt (855, 4), background, 2));
    EXPECT_GT (countNear (shot, { 20, 16, 60, 14 }, accent, 30), 10);
    EXPECT_GT (countNear (shot, { 20, 28, 380, 30 }, text, 30), 40);
    EXPECT_GT (countNear (shot, { 268, 96, 86, 58 }, knobBody, 3), 200);
    EXPECT_GT (countNear (shot, { 268, 96, 86, 58 }, accent, 3), 20);

    // The preset box, as drawn: a fresh instance is at the defaults, not Orbit
    // Pad's values, so it says "Orbit Pad (edited)"; the host choosing Saw
    // Corner shows "Saw Corner"; automation moving X marks it "Saw Corner
    // (edited)". The text is left-aligned, so its right end (short of the
    // box's arrow) tells the lengths apart.
    // The box's left edge, and how far its text may reach short of the arrow.
    constexpr int boxLeft = 592, textSpan = 158;
    const auto presetTextEnd = [&] {
        testing_support::runMessageLoop (400); // the editor's timer, then paint
        const auto image = grabWindow (display.get(), pluginView, 860, 430);
        int end = -1;
        for (int x = boxLeft; x < boxLeft + textSpan; ++x)
            if (countNear (image, { x, 32, 1, 28 }, text, 60) > 0)
                end = x;
        return std::make_pair (end, image);
    };
    const auto freshEnd = presetTextEnd().first;
    instance->setCurrentProgram (1);
    const auto intactEnd = presetTextEnd().first;
    instance->getParameters()[0]->setValueNotifyingHost (0.9f);
    const auto [editedEnd, editedShot] = presetTextEnd();
    EXPECT_GT (intactEnd, boxLeft + 40) << "no preset name drawn";
    EXPECT_GT (freshEnd, intactEnd + 20) << "a fresh instance must not look like a loaded program";
    EXPECT_GT (editedEnd, intactEnd + 20) << "an automated edit must show";
    {
        juce::FileOutputStream out (juce::File (RORORA_TEST_OUTPUT_DIR).getChildFile ("hosted-editor-edited.png"));
        if (out.openedOk() && out.setPosition (0) && out.truncate().wasOk())
            juce::PNGImageFormat().writeImageToStream (editedShot, out);
    }

    window.removeChildComponent (editor.get());
    editor.reset();
    window.removeFromDesktop();
    testing_support::runMessageLoop (100);
    instance.reset();
}
