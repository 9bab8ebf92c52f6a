#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace Params
{
// Host parameter order; every other part of the plug-in names a parameter by these IDs.
inline constexpr const char* x = "x";
inline constexpr const char* y = "y";
inline constexpr const char* orbit = "orbit";
inline constexpr const char* rate = "rate";
inline constexpr const char* cutoff = "cutoff";
inline constexpr const char* attack = "attack";
inline constexpr const char* decay = "decay";
inline constexpr const char* sustain = "sustain";
inline constexpr const char* release = "release";
inline constexpr const char* drive = "drive";
inline constexpr const char* volume = "volume";
// Every ID, in host order: what lists all parameters reads it from here.
inline constexpr const char* all[] { x, y, orbit, rate, cutoff, attack, decay, sustain, release, drive, volume };

juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

// A skewed range on the 0.0001 step grid whose steps land on the nearest float.
juce::NormalisableRange<float> makeRange (float minimum, float maximum, float skew);

// Value texts shown by hosts and the editor; the maximum length is ignored on purpose.
juce::String timeText (float seconds, int maximumLength);
juce::String percentText (float fraction, int maximumLength);
juce::String hertzText (float hertz, int maximumLength);
juce::String frequencyText (float hertz, int maximumLength);
juce::String decibelText (float decibels, int maximumLength);

// The kind of quantity a parameter holds; a bare number is in its base unit
// (a fraction, hertz, seconds, decibels), as rorora-render's --param takes it.
enum class Unit { fraction, hertz, seconds, decibels };

// Typed text ("3kHz", "250 ms", "-6dB", "40%", "0.4") or a value text the
// parameter showed ("8.00 kHz") as a plain value; nullopt for text without a
// number or with a unit of another kind.
std::optional<float> plainFromText (const juce::String& text, Unit unit);
} // namespace Params
