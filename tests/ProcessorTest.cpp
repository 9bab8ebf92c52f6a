/*
 * Checks VectorProcessor's fixed identity and bus setup: a MIDI-driven instrument with one output
 * bus and no inputs, which accepts mono or stereo output only. It also checks that MIDI events
 * inside a block start on their exact sample. Two processors render the same notes, one in a whole
 * block and one in blocks cut at the second note, and the outputs are compared.
 */
#include "TestHelpers.h"

using namespace testing_support;

TEST (Processor, IdentityAndCapabilities)
{
    VectorProcessor processor;
    EXPECT_EQ (processor.getName(), "QIR RORORA");
    EXPECT_EQ (processor.getTailLengthSeconds(), 8.0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getBusCount (true), 0);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabled());
}

TEST (Processor, AcceptsOnlyMonoAndStereoOutputs)
{
    struct LayoutCase
    {
        juce::AudioChannelSet set;
        bool accepted;
    };
    // Only mono and stereo pass; quad, 5.1 and a disabled set are refused.
    const LayoutCase cases[] {
        { juce::AudioChannelSet::mono(), true },          { juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::quadraphonic(), false }, { juce::AudioChannelSet::create5point1(), false },
        { juce::AudioChannelSet::disabled(), false },
    };
    VectorProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (c.set);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.set.getDescription();
    }

    // A layout with no output bus at all is refused by both the check and the public query.
    juce::AudioProcessor::BusesLayout absent;
    EXPECT_FALSE (processor.checkBusesLayoutSupported (absent));
    EXPECT_FALSE (processor.isBusesLayoutSupported (absent));
}

// Every MIDI event acts on its own sample, however close it follows another:
// a block with two notes a few samples apart sounds exactly like two blocks
// cut at the second note.
TEST (Processor, NotesCloseTogetherStartOnTheirOwnSamples)
{
    constexpr int blockSize = 512, first = 100;
    // The gaps include 1 and sizes on either side of 32, so notes both very close and further
    // apart are covered.
    for (const int gap : { 1, 5, 17, 31, 32 })
    {
        SCOPED_TRACE (gap);
        VectorProcessor whole, cut;
        for (auto* processor : { &whole, &cut })
            processor->prepareToPlay (48000.0, blockSize);

        juce::AudioBuffer<float> wholeBuffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), first);
        midi.addEvent (juce::MidiMessage::noteOn (1, 67, 0.8f), first + gap);
        whole.processBlock (wholeBuffer, midi);

        // For gap 17, split is 117: before holds samples 0 to 116, and after holds the remaining
        // 395, with the second note at its sample 0.
        const int split = first + gap;
        juce::AudioBuffer<float> before (2, split), after (2, blockSize - split);
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), first);
        cut.processBlock (before, midi);
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 67, 0.8f), 0);
        cut.processBlock (after, midi);

        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                // Maps whole-block index i onto the cut render: below split it reads before at i,
                // otherwise after at i minus split.
                const float expected = i < split ? before.getSample (c, i) : after.getSample (c, i - split);
                worst = std::max (worst, std::abs (wholeBuffer.getSample (c, i) - expected));
            }
        EXPECT_LE (worst, 1e-6f);
    }
}
