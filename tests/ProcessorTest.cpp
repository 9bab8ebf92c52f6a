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
    struct LayoutCase { juce::AudioChannelSet set; bool accepted; };
    const LayoutCase cases[] {
        { juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::quadraphonic(), false },
        { juce::AudioChannelSet::create5point1(), false },
        { juce::AudioChannelSet::disabled(), false },
    };
    VectorProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (c.set);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.set.getDescription();
    }

    juce::AudioProcessor::BusesLayout absent;
    EXPECT_FALSE (processor.checkBusesLayoutSupported (absent));
    EXPECT_FALSE (processor.isBusesLayoutSupported (absent));
}
