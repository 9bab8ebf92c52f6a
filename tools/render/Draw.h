#pragma once

#include "tools/render/Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace render
{
struct DrawnJobs
{
    juce::StringArray lines; // a job file's
    juce::String error;
};

// options.drawJobs job lines with settings drawn at random: every parameter
// uniformly over its range (over the ranges --vary gives, when it gives
// any; "pitch" and "velocity" vary the note), on top of --preset and
// --param, playing the MIDI file given or else one note of one second.
// Job k (from 1) draws from the seed and k alone, so the same seed always
// gives the same jobs, and more jobs only add lines.
DrawnJobs drawJobs (juce::AudioPluginInstance& instance, const Options& options);
} // namespace render
