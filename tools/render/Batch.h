#pragma once

#include "tools/render/Jobs.h"
#include "tools/render/Options.h"
#include "tools/render/Report.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace render
{
// Renders the jobs (those of options' share, with --shard) into
// options.outputDir with up to options.jobs worker processes (the
// executable run with --worker), each loading the bundle once and rendering
// job after job, each job on fresh instances of the plug-in, so that every
// output is what rendering it alone gives. A job that crashes its worker, or
// shows no progress for options.stallSeconds, fails alone: its worker is
// replaced. With --skip-existing, a job whose outputs are all there is left
// out. Prints the jobs done of the total as they finish; a failed job is
// named with its reason and leaves no output. Each job gets a line in the
// report. Returns the number of jobs that failed.
int renderBatch (const juce::File& executable, const Options& options, const std::vector<Job>& jobs, const juce::File& bundle,
                 Report& report);

// The command line of a worker rendering with options' global settings.
juce::StringArray workerCommand (const juce::File& executable, const Options& options, const juce::File& bundle);

// Writes all of the text to a pipe or file descriptor, through interruptions;
// false once the other end is gone.
bool writeAll (int descriptor, const juce::String& text);
} // namespace render
