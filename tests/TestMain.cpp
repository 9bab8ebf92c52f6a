#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// JUCE needs its message manager (and, for GUI tests, its desktop) for the
// whole run; the initialiser lives for the life of the test binary.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
