/*
 * Checks the plugin's float parameters against a fixed table: the order the host sees, IDs, names,
 * ranges, skews, defaults and the texts shown for chosen values. It then tests the standalone text
 * functions on their own, exact round trips of preset values, and how values sent by the host are
 * clamped and snapped. Each test builds its own VectorProcessor, so no state passes between tests.
 */
#include "TestHelpers.h"
#include <iterator>

using namespace testing_support;

namespace
{
// One row per parameter, in host order; each pair in texts is a plain value and the exact text
// that value must show.
struct ParameterCase
{
    const char* id;
    const char* name;
    float minimum, maximum, defaultValue, skew;
    std::vector<std::pair<float, const char*>> texts;
};

// Built once, on first call, as a function-local static and returned by reference.
const std::vector<ParameterCase>& parameterTable()
{
    static const std::vector<ParameterCase> table {
        { "x", "X (Saw-Pulse)", 0.0f, 1.0f, 0.5f, 1.0f, { { 0.5f, "50 %" }, { 0.0f, "0 %" }, { 1.0f, "100 %" } } },
        { "y", "Y (Tri-Sub)", 0.0f, 1.0f, 0.5f, 1.0f, { { 0.25f, "25 %" } } },
        { "orbit", "Orbit", 0.0f, 1.0f, 0.4f, 1.0f, { { 0.4f, "40 %" } } },
        { "rate", "Orbit Rate", 0.02f, 8.0f, 0.4f, 0.35f, { { 0.02f, "0.02 Hz" }, { 0.4f, "0.40 Hz" }, { 8.0f, "8.00 Hz" } } },
        { "cutoff",
          "Cutoff",
          20.0f,
          20000.0f,
          8000.0f,
          0.28f,
          { { 20.0f, "20 Hz" }, { 20.9f, "20 Hz" }, { 1500.0f, "1.50 kHz" }, { 8000.0f, "8.00 kHz" }, { 20000.0f, "20.00 kHz" } } },
        { "attack",
          "Attack",
          0.001f,
          5.0f,
          0.05f,
          0.3f,
          { { 0.001f, "1 ms" }, { 0.05f, "50 ms" }, { 0.75f, "750 ms" }, { 0.9999f, "999 ms" }, { 1.0f, "1.00 s" }, { 5.0f, "5.00 s" } } },
        { "decay", "Decay", 0.001f, 5.0f, 0.5f, 0.3f, { { 0.5f, "500 ms" } } },
        { "sustain", "Sustain", 0.0f, 1.0f, 0.8f, 1.0f, { { 1.0f, "100 %" }, { 0.8f, "80 %" } } },
        { "release", "Release", 0.001f, 8.0f, 0.5f, 0.3f, { { 8.0f, "8.00 s" }, { 1.5f, "1.50 s" } } },
        { "drive", "Drive", 0.0f, 1.0f, 0.15f, 1.0f, { { 0.15f, "15 %" } } },
        { "volume", "Volume", -60.0f, 6.0f, -9.0f, 2.5f, { { -9.0f, "-9.0 dB" }, { 6.0f, "6.0 dB" }, { -60.0f, "-60.0 dB" } } },
    };
    return table;
}
} // namespace

TEST (Parameters, LayoutMatchesTheTableInHostOrder)
{
    VectorProcessor processor;
    const auto& parameters = processor.getParameters();
    const auto& table = parameterTable();
    // Both the host list and Params::all must match the table's count, or the index loop below
    // would read past one of them; getParameters reports an int size, hence the cast.
    ASSERT_EQ (parameters.size(), static_cast<int> (table.size()));
    ASSERT_EQ (std::size (Params::all), table.size());

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& expected = table[i];
        SCOPED_TRACE (expected.id);
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (parameters[static_cast<int> (i)]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getParameterID(), expected.id);
        EXPECT_STREQ (Params::all[i], expected.id) << "the list of every ID follows the host order";
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_EQ (parameter->getName (100), expected.name);
        EXPECT_EQ (parameter->getLabel(), "");
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_EQ (parameter->range.start, expected.minimum);
        EXPECT_EQ (parameter->range.end, expected.maximum);
        EXPECT_EQ (parameter->range.interval, 0.0001f);
        EXPECT_EQ (parameter->range.skew, expected.skew);
        EXPECT_FALSE (parameter->range.symmetricSkew);
        EXPECT_EQ (parameter->get(), expected.defaultValue);
        // getDefaultValue and getText are reached through the base class reference because
        // AudioParameterFloat declares these overrides private.
        const juce::AudioProcessorParameter& base = *parameter;
        // The default is stored normalised, so it is converted back to plain units and compared
        // with a float tolerance, unlike the exact get() above.
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (base.getDefaultValue()), expected.defaultValue);
        EXPECT_EQ (processor.apvts.getParameter (expected.id), parameter);

        for (const auto& [value, text] : expected.texts)
        {
            // Each plain value is normalised first, as a host would pass it. 20.9 Hz shows "20
            // Hz", so cutoff texts drop fractions rather than rounding.
            const auto normalised = parameter->convertTo0to1 (value);
            // The maximum length never shortens a text.
            EXPECT_EQ (base.getText (normalised, 1024), text) << "value " << value;
            EXPECT_EQ (base.getText (normalised, 2), text) << "value " << value;
        }
    }
}

TEST (Parameters, TextFunctionsUseStrictThresholdsAndIgnoreLength)
{
    struct TextCase
    {
        juce::String (*function) (float, int);
        float value;
        const char* text;
    };
    // Values just below a unit change stay in the smaller unit: 0.99999 s is "999 ms" and 999.99
    // Hz is "999 Hz", and only 1.0 s and 1000 Hz switch units. A small negative level keeps its
    // sign as "-0.0 dB".
    const TextCase cases[] {
        { Params::timeText, 0.99999f, "999 ms" },       { Params::timeText, 1.0f, "1.00 s" },
        { Params::frequencyText, 999.0f, "999 Hz" },    { Params::frequencyText, 999.99f, "999 Hz" },
        { Params::frequencyText, 1000.0f, "1.00 kHz" }, { Params::percentText, 0.999f, "99 %" },
        { Params::hertzText, 1.2f, "1.20 Hz" },         { Params::decibelText, -0.04f, "-0.0 dB" },
    };
    for (const auto& c : cases)
    {
        // The second argument is a maximum length, and both 0 and 3 must give the full text.
        EXPECT_EQ (c.function (c.value, 0), c.text) << c.value;
        EXPECT_EQ (c.function (c.value, 3), c.text) << c.value;
    }
}

TEST (Parameters, GridValuesRoundTripExactlyAndShowTheirOwnText)
{
    // Defaults and every value a preset uses survive plain -> normalised -> plain
    // unchanged, so the texts never show one step less (49 ms for 50 ms).
    VectorProcessor processor;
    const std::pair<const char*, float> values[] {
        { "attack", 0.05f },   { "attack", 0.5f },  { "orbit", 0.4f },   { "orbit", 0.6f },   { "orbit", 0.15f },
        { "orbit", 0.9f },     { "x", 0.05f },      { "x", 0.8f },       { "rate", 0.3f },    { "rate", 1.2f },
        { "rate", 6.0f },      { "release", 1.5f }, { "release", 0.5f }, { "drive", 0.25f },  { "drive", 0.15f },
        { "cutoff", 3000.0f }, { "decay", 0.5f },   { "sustain", 0.8f }, { "volume", -9.0f },
    };
    for (const auto& [id, value] : values)
    {
        auto* parameter = processor.apvts.getParameter (id);
        // EXPECT_EQ rather than a tolerance, on skewed and linear ranges alike.
        EXPECT_EQ (parameter->convertFrom0to1 (parameter->convertTo0to1 (value)), value) << id << " " << value;
    }
    // Once the value is set, the parameter's current text must be the value's own text.
    setPlain (processor, "attack", 0.05f);
    EXPECT_EQ (processor.apvts.getParameter ("attack")->getCurrentValueAsText(), "50 ms");
    setPlain (processor, "orbit", 0.4f);
    EXPECT_EQ (processor.apvts.getParameter ("orbit")->getCurrentValueAsText(), "40 %");
}

TEST (Parameters, HostValuesAreClampedAndSnappedToTheStepGrid)
{
    VectorProcessor processor;
    auto* cutoff = processor.apvts.getParameter ("cutoff");
    // A normalised 1.5 lies above the 0 to 1 range and clamps to the top, 20000 Hz; -0.5 clamps to
    // the bottom, 20 Hz.
    cutoff->setValueNotifyingHost (1.5f);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("cutoff")->load(), 20000.0f);
    cutoff->setValueNotifyingHost (-0.5f);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("cutoff")->load(), 20.0f);

    auto* x = processor.apvts.getParameter ("x");
    // x spans 0 to 1 with skew 1, so normalised equals plain: 0.123456 snaps to the nearest 0.0001
    // step, 0.1235.
    x->setValueNotifyingHost (0.123456f);
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("x")->load(), 0.1235f, 1e-6f);
}
