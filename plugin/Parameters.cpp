#include "plugin/Parameters.h"

#include <cmath>

namespace Params
{
juce::String timeText (float seconds, int)
{
    if (seconds < 1.0f)
        return juce::String (static_cast<int> (seconds * 1000.0f)) + " ms";
    return juce::String (seconds, 2) + " s";
}

juce::String percentText (float fraction, int) { return juce::String (static_cast<int> (fraction * 100.0f)) + " %"; }

juce::String hertzText (float hertz, int) { return juce::String (hertz, 2) + " Hz"; }

juce::String frequencyText (float hertz, int)
{
    if (hertz < 1000.0f)
        return juce::String (static_cast<int> (hertz)) + " Hz";
    return juce::String (hertz / 1000.0f, 2) + " kHz";
}

juce::String decibelText (float decibels, int) { return juce::String (decibels, 1) + " dB"; }

std::optional<float> plainFromText (const juce::String& text, Unit unit)
{
    const auto trimmed = text.trim();
    const int length = trimmed.length();
    auto isDigit = [&] (int i) { return i < length && juce::CharacterFunctions::isDigit (trimmed[i]); };
    auto isSign = [&] (int i) { return i < length && (trimmed[i] == '-' || trimmed[i] == '+'); };

    int end = isSign (0) ? 1 : 0;
    bool sawDigit = false;
    while (isDigit (end) || (end < length && trimmed[end] == '.'))
    {
        sawDigit = sawDigit || isDigit (end);
        ++end;
    }
    if (! sawDigit)
        return std::nullopt;
    if (end < length && (trimmed[end] == 'e' || trimmed[end] == 'E') && (isDigit (end + 1) || (isSign (end + 1) && isDigit (end + 2))))
    {
        end += 2;
        while (isDigit (end))
            ++end;
    }

    const auto number = trimmed.substring (0, end).getDoubleValue();
    const auto suffix = trimmed.substring (end).trim().toLowerCase();

    struct Suffix
    {
        Unit unit;
        const char* text;
        double scale;
    };
    static constexpr Suffix suffixes[] {
        { Unit::fraction, "", 1.0 },    { Unit::fraction, "%", 0.01 },  { Unit::hertz, "", 1.0 },      { Unit::hertz, "hz", 1.0 },
        { Unit::hertz, "k", 1000.0 },   { Unit::hertz, "khz", 1000.0 }, { Unit::seconds, "", 1.0 },    { Unit::seconds, "s", 1.0 },
        { Unit::seconds, "ms", 0.001 }, { Unit::decibels, "", 1.0 },    { Unit::decibels, "db", 1.0 },
    };
    for (const auto& candidate : suffixes)
        if (candidate.unit == unit && suffix == candidate.text)
            return static_cast<float> (number * candidate.scale);
    return std::nullopt;
}

namespace
{
constexpr double gridStep = 0.0001;

// Text the parameter cannot read leaves its value where it is: a typo in a
// host's or the editor's value field must not throw the sound to one end of
// the range, as reading it as a bare number would.
class UnitParameter final : public juce::AudioParameterFloat
{
public:
    UnitParameter (const char* id, const char* parameterName, juce::NormalisableRange<float> plainRange, float defaultValue,
                   Unit unitToRead, std::function<juce::String (float, int)> toText)
        : AudioParameterFloat (juce::ParameterID { id, 1 }, parameterName, std::move (plainRange), defaultValue,
                               juce::AudioParameterFloatAttributes().withStringFromValueFunction (std::move (toText))),
          unit (unitToRead)
    {
    }

private:
    float getValueForText (const juce::String& text) const override
    {
        if (const auto plain = plainFromText (text, unit))
            return convertTo0to1 (*plain);
        return convertTo0to1 (get());
    }

    Unit unit;
};
} // namespace

juce::NormalisableRange<float> makeRange (float minimum, float maximum, float skew)
{
    // The skew mapping is JUCE's own, term for term, so normalised values (and
    // with them host automation) are exactly what the plain skewed range gives.
    auto from0to1 = [skew] (float start, float end, float proportion) {
        if (skew != 1.0f && proportion > 0.0f)
            proportion = std::exp (std::log (proportion) / skew);
        return start + (end - start) * proportion;
    };
    auto to0to1 = [skew] (float start, float end, float value) {
        const auto proportion = juce::jlimit (0.0f, 1.0f, (value - start) / (end - start));
        return skew == 1.0f ? proportion : std::pow (proportion, skew);
    };
    // Snapping in single precision lands a hair below most grid points
    // (0.0001f * 500 = 0.049999997), which the truncating value texts show as
    // "49 ms" for 50 ms. The grid is computed in double instead, so every step
    // lands on the float nearest to it.
    auto snap = [] (float start, float end, float value) {
        // Every value a parameter takes passes here, from hosts, presets and
        // restored states alike; NaN would otherwise slip past the clamp.
        if (std::isnan (value))
            return start;

        const auto origin = static_cast<double> (start);
        const auto steps = std::floor ((static_cast<double> (value) - origin) / gridStep + 0.5);
        const auto snapped = static_cast<float> (origin + steps * gridStep);
        return snapped <= start ? start : (snapped >= end ? end : snapped);
    };

    juce::NormalisableRange<float> range { minimum, maximum, from0to1, to0to1, snap };
    range.interval = static_cast<float> (gridStep);
    range.skew = skew;
    return range;
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    auto add = [&parameters] (const char* id, const char* name, float minimum, float maximum, float defaultValue, float skew, Unit unit,
                              std::function<juce::String (float, int)> toText) {
        parameters.push_back (
            std::make_unique<UnitParameter> (id, name, makeRange (minimum, maximum, skew), defaultValue, unit, std::move (toText)));
    };

    add (x, "X (Saw-Pulse)", 0.0f, 1.0f, 0.5f, 1.0f, Unit::fraction, percentText);
    add (y, "Y (Tri-Sub)", 0.0f, 1.0f, 0.5f, 1.0f, Unit::fraction, percentText);
    add (orbit, "Orbit", 0.0f, 1.0f, 0.4f, 1.0f, Unit::fraction, percentText);
    add (rate, "Orbit Rate", 0.02f, 8.0f, 0.4f, 0.35f, Unit::hertz, hertzText);
    add (cutoff, "Cutoff", 20.0f, 20000.0f, 8000.0f, 0.28f, Unit::hertz, frequencyText);
    add (attack, "Attack", 0.001f, 5.0f, 0.05f, 0.3f, Unit::seconds, timeText);
    add (decay, "Decay", 0.001f, 5.0f, 0.5f, 0.3f, Unit::seconds, timeText);
    add (sustain, "Sustain", 0.0f, 1.0f, 0.8f, 1.0f, Unit::fraction, percentText);
    add (release, "Release", 0.001f, 8.0f, 0.5f, 0.3f, Unit::seconds, timeText);
    add (drive, "Drive", 0.0f, 1.0f, 0.15f, 1.0f, Unit::fraction, percentText);
    add (volume, "Volume", -60.0f, 6.0f, -9.0f, 2.5f, Unit::decibels, decibelText);

    return { parameters.begin(), parameters.end() };
}
} // namespace Params
