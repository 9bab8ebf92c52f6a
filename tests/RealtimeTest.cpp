#include "TestHelpers.h"

using namespace testing_support;

// Some hosts send blocks of zero samples. Notes played on the on-screen
// keyboard meanwhile must still arrive: a lost note-off is a stuck note.
TEST (Realtime, KeyboardNotesSurviveZeroSampleBlocks)
{
    VectorProcessor processor;
    useConstantVoice (processor, 0.1f);
    processor.prepareToPlay (48000.0, 64);
    auto* voice = processor.synth.getVoice (0);

    processor.keyboardState.noteOn (1, 60, 1.0f);
    render (processor, 2, 0);
    render (processor, 2, 64);
    EXPECT_EQ (voice->getCurrentlyPlayingNote(), 60);
    EXPECT_TRUE (processor.keyboardState.isNoteOn (1, 60));

    processor.keyboardState.noteOff (1, 60, 0.0f);
    render (processor, 2, 0);
    render (processor, 2, 0);
    render (processor, 2, 64);
    EXPECT_EQ (voice->getCurrentlyPlayingNote(), -1) << "note-off lost: stuck note";

    // Host notes in a zero-sample block still reach the synthesiser and the keyboard display.
    render (processor, 2, 0, noteOn (64));
    EXPECT_EQ (voice->getCurrentlyPlayingNote(), 64);
    EXPECT_TRUE (processor.keyboardState.isNoteOn (1, 64));
}
