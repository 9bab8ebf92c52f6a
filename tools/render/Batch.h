#pragma once

#include "tools/render/Options.h"
#include "tools/render/Report.h"

#include <juce_core/juce_core.h>

namespace render
{
// The command line that renders one MIDI file (none: the demo phrase) alone,
// with the settings of options, into its place in options.outputDir.
juce::StringArray singleRenderCommand (const juce::File& executable, const Options& options, const juce::File& bundle,
                                       const juce::File& midiFile);

// Renders every MIDI file of options (of its share, with --shard) into
// options.outputDir, options.jobs at once, each as a render of its own in a
// process of its own (so one that fails or crashes costs only its own file).
// With --skip-existing, a file whose outputs are all there is left out.
// Prints the files done of the total as they finish; a failed file is named
// with its reason and leaves no output. Each file gets a line in the report.
// Returns the number of files that failed.
int renderBatch (const juce::File& executable, const Options& options, const juce::File& bundle, Report& report);
} // namespace render
