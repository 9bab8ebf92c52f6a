#pragma once

#include <juce_core/juce_core.h>

namespace render
{
// Where a render's lines go: stdout and stderr, or, in a batch's worker, into
// the answer the worker gives for the job, as a render in a process of its
// own would have printed them.
namespace console
{
void out (const juce::String& line);   // stdout
void error (const juce::String& line); // stderr, after "rorora-render: "

// From now on, lines are kept instead of printed, until taken.
void keepLines();
juce::StringArray takeLines();
} // namespace console
} // namespace render
