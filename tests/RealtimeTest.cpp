#include "AllocationCounter.h"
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

// The audio path in steady state: notes start, get stolen, bend and release,
// parameters move, and processBlock never touches the heap. The only locks it
// takes are JUCE's own: the keyboard state's and the synthesiser's.
TEST (Realtime, ProcessBlockNeitherAllocatesNorTakesLocksOfItsOwn)
{
    if (! canCountAllocations())
        GTEST_SKIP() << "the allocator belongs to a sanitizer in this build";

    VectorProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (4096); // as a host does: room for a block's events up front

    // What the host and the editor do between blocks, on their own threads.
    auto prepareBlock = [&] (int index) {
        midi.clear();
        const int step = index % 40;
        if (step < 12) // more notes than voices: the last ones steal
            midi.addEvent (juce::MidiMessage::noteOn (1, 40 + 3 * step, (juce::uint8) (20 + 8 * step)), step * 7);
        if (step >= 14 && step < 26)
            midi.addEvent (juce::MidiMessage::noteOff (1, 40 + 3 * (step - 14)), 100);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, (index * 1500) % 16384), 50);
        if (index % 5 == 0)
            processor.keyboardState.noteOn (1, 90 + index % 7, 0.8f);
        if (index % 5 == 2)
            processor.keyboardState.allNotesOff (1);
        processor.apvts.getParameter ("cutoff")->setValueNotifyingHost (static_cast<float> (index % 10) / 10.0f);
        processor.apvts.getParameter ("drive")->setValueNotifyingHost (static_cast<float> (index % 3) / 3.0f);
    };

    for (int i = 0; i < 40; ++i) // warm-up: the first use of every path
    {
        prepareBlock (i);
        processor.processBlock (buffer, midi);
    }

    // Both JUCE objects hold their lock inside themselves.
    auto inside = [] (const char* mutex, const auto& object) {
        const auto* begin = reinterpret_cast<const char*> (&object);
        return mutex >= begin && mutex < begin + sizeof (object);
    };

    for (int i = 40; i < 160; ++i)
    {
        prepareBlock (i);
        CountingScope scope;
        processor.processBlock (buffer, midi);
        const auto result = scope.result();

        ASSERT_EQ (result.allocations, 0) << "block " << i;
        ASSERT_GE (result.locks, 2) << "block " << i;
        for (int m = 0; m < result.numMutexes; ++m)
        {
            const auto* mutex = static_cast<const char*> (result.mutexes[m]);
            const bool juces = inside (mutex, processor.synth) || inside (mutex, processor.keyboardState);
            ASSERT_TRUE (juces) << "block " << i << ": a lock that is neither the synthesiser's nor the keyboard's";
        }
    }
}

// The probe itself: without this, a zero above could mean a blind counter.
TEST (Realtime, CounterSeesAllocationsAndLocks)
{
    if (! canCountAllocations())
        GTEST_SKIP() << "the allocator belongs to a sanitizer in this build";

    juce::CriticalSection lock;
    AllocationCount result;
    {
        CountingScope scope;
        auto block = std::make_unique<float[]> (512);
        juce::HeapBlock<char> heap (64);
        // Keep the compiler from eliding the allocations it can see through.
        asm volatile("" : : "g"(block.get()), "g"(heap.get()) : "memory");
        const juce::ScopedLock held (lock);
        result = scope.result();
    }
    EXPECT_GE (result.allocations, 2);
    EXPECT_EQ (result.locks, 1);
    ASSERT_EQ (result.numMutexes, 1);
    EXPECT_EQ (result.mutexes[0], static_cast<const void*> (&lock));
}
