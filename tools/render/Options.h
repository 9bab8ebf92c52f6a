#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace render
{
enum class Progress { whenTerminal, always, never };

struct Options
{
    juce::File midiFile;  // none: the built-in demo phrase
    juce::File output;    // the WAV; the PNG goes next to it
    juce::File bundle;    // none: installed copy, else the built one
    double sampleRate = 48000.0;
    int blockSize = 512;
    int bitDepth = 24;
    double tailSeconds = 2.0;
    juce::String preset;
    std::vector<std::pair<juce::String, juce::String>> parameters; // id (or name), value text
    juce::File stateIn;
    juce::File stateOut;
    bool list = false;
    bool help = false;
    bool picture = true;
    Progress progress = Progress::whenTerminal;
};

struct ParseResult
{
    std::optional<Options> options;
    juce::String error;
};

// args excludes the program name.
ParseResult parseArguments (const juce::StringArray& args, const juce::File& workingDirectory);

juce::String usage();

// A strict decimal number: the whole text must be consumed.
std::optional<double> parseNumber (const juce::String& text);
} // namespace render
