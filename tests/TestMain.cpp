#include "ScratchPresets.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#if RORORA_X11
#include <X11/Xlib.h>

#include <cstdio>

namespace
{
// Xlib's default handler ends the process on any error. Under a bare Xvfb (no
// window manager) some of JUCE's window hints are refused harmlessly, and JUCE
// installs its own handler only in stand-alone apps, so keep going and log the first few.
int logXError (Display* display, XErrorEvent* event)
{
    static int logged = 0;
    if (++logged > 3)
        return 0;
    char text[128] {};
    XGetErrorText (display, event->error_code, text, sizeof (text));
    std::fprintf (stderr, "X error ignored: %s (request %d)\n", text, static_cast<int> (event->request_code));
    return 0;
}
} // namespace
#endif

// JUCE needs its message manager (and, for GUI tests, its desktop) for the
// whole run; the initialiser lives for the life of the test binary.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
#if RORORA_X11
    XSetErrorHandler (logXError);
#endif
    juce::ScopedJuceInitialiser_GUI juce;
    // Every editor lists the user's presets: a test that sets no folder of its
    // own reads an empty one, never the real one.
    const auto presets = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("rorora-tests-" + juce::String (juce::Time::currentTimeMillis()) + "-presets");
    if (std::getenv ("RORORA_PRESET_DIR") == nullptr)
        testing_support::setEnvironment ("RORORA_PRESET_DIR", presets.getFullPathName().toRawUTF8());
    const auto result = RUN_ALL_TESTS();
    presets.deleteRecursively();
    return result;
}
