// Values typed into a host's parameter field reach the plug-in as text through
// IEditController::getParamValueByString, the same reading the editor's value
// boxes use: plain numbers in the base unit, or numbers with the units players
// write, as rorora-render's --param takes them.
#include "Vst3TestHost.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <optional>

using namespace testing_support::vst3;

namespace
{
struct Host
{
    Module module;
    RecordingComponentHandler handler;
    Instance instance { module, &handler };

    // nullopt when the controller refuses the text.
    std::optional<double> valueOf (Vst::ParamID id, const juce::String& text)
    {
        std::u16string chars (reinterpret_cast<const char16_t*> (text.toUTF16().getAddress()));
        Vst::ParamValue value = -1.0;
        if (instance.controller->getParamValueByString (id, reinterpret_cast<Vst::TChar*> (chars.data()), value) != kResultOk)
            return std::nullopt;
        return value;
    }

    juce::String textOf (Vst::ParamID id, double normalised)
    {
        Vst::String128 text {};
        instance.controller->getParamStringByValue (id, normalised, text);
        return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
    }
};
} // namespace

TEST (ValueText, TypedValuesWithUnitsReadAsPlainValues)
{
    Host host;
    ASSERT_TRUE (host.instance.ready);
    VectorProcessor reference; // the plug-in's own ranges, for the expected normalised values

    struct Case
    {
        const char* title;
        const char* id;
        const char* text;
        float plain;
    };
    const Case cases[] {
        { "Cutoff", "cutoff", "3kHz", 3000.0f },
        { "Cutoff", "cutoff", "3 khz", 3000.0f },
        { "Cutoff", "cutoff", "2.5k", 2500.0f },
        { "Cutoff", "cutoff", "440 Hz", 440.0f },
        { "Cutoff", "cutoff", "1200", 1200.0f },
        { "Orbit Rate", "rate", "0.4 Hz", 0.4f },
        { "Release", "release", "250ms", 0.25f },
        { "Release", "release", "1.5 s", 1.5f },
        { "Attack", "attack", "0.05", 0.05f },
        { "Attack", "attack", "5e-2", 0.05f },
        { "Volume", "volume", "-6dB", -6.0f },
        { "Volume", "volume", "+3 db", 3.0f },
        { "Drive", "drive", "40%", 0.4f },
        { "Drive", "drive", "0.4", 0.4f },
        { "X (Saw-Pulse)", "x", " 25 % ", 0.25f },
        // Beyond the range: the nearest end, as a turned knob would stop there.
        { "Cutoff", "cutoff", "50 kHz", 20000.0f },
        { "Volume", "volume", "-90 dB", -60.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto value = host.valueOf (host.instance.idOf (c.title), c.text);
        ASSERT_TRUE (value.has_value());
        EXPECT_NEAR (*value, reference.apvts.getParameter (c.id)->convertTo0to1 (c.plain), 1e-4);
    }
}

// Text that names no value of the parameter leaves it as it is, where a reading
// of the leading number alone would throw it to one end ("250ms" as 250 s).
TEST (ValueText, UnreadableTextLeavesTheValueAlone)
{
    Host host;
    ASSERT_TRUE (host.instance.ready);

    struct Case
    {
        const char* title;
        const char* text;
    };
    const Case cases[] { { "Cutoff", "250ms" }, { "Release", "3kHz" }, { "Volume", "40%" }, { "Drive", "-6dB" },
                         { "Cutoff", "" },      { "Cutoff", "loud" },  { "Cutoff", "k" },   { "Attack", "." } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.title) + " '" + c.text + "'");
        const auto id = host.instance.idOf (c.title);
        host.instance.controller->setParamNormalized (id, 0.37);
        const auto value = host.valueOf (id, c.text);
        ASSERT_TRUE (value.has_value());
        EXPECT_NEAR (*value, 0.37, 1e-4);
    }
}

// Whatever the plug-in shows, typed back, is the value it showed.
TEST (ValueText, ShownTextsReadBackToTheirOwnValue)
{
    Host host;
    ASSERT_TRUE (host.instance.ready);

    for (const auto* title : { "X (Saw-Pulse)", "Orbit Rate", "Cutoff", "Attack", "Release", "Sustain", "Volume" })
        for (const double normalised : { 0.0, 0.13, 0.5, 0.77, 1.0 })
        {
            const auto id = host.instance.idOf (title);
            const auto shown = host.textOf (id, normalised);
            SCOPED_TRACE (juce::String (title) + " shows '" + shown + "'");
            const auto readBack = host.valueOf (id, shown);
            ASSERT_TRUE (readBack.has_value());
            EXPECT_EQ (host.textOf (id, *readBack), shown);
        }
}
