#pragma once

#include "tools/render/Options.h"
#include "tools/render/Output.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace render
{
// What became of one MIDI file, for --report.
struct ReportEntry
{
    juce::File input;        // none: the notes, else the demo phrase
    std::vector<Note> notes; // a job's notes
    int line = 0;            // of the job in the job file, if from one
    juce::var label;         // the job's, as given
    juce::Array<juce::File> outputs;
    std::vector<std::pair<juce::String, double>> parameters; // the plain value of each as the render started
    std::optional<Levels> levels;                            // what was written, when it was rendered
    juce::String status;                                     // "rendered", "skipped" or "failed"
    juce::String message;
};

// One JSON object on one line, without the line end.
juce::String toJsonLine (const ReportEntry& entry);

// For --report -: standard output is kept for the report alone, and from here
// on whatever else is written to it (our lines, the plug-in's, JUCE's) goes
// to stderr, so that the report can be piped on as it is. Call before
// anything is printed.
void keepStandardOutputForTheReport();

// The --report file, open for appending; does nothing without --report.
class Report
{
public:
    explicit Report (const Options& options);
    ~Report();
    Report (const Report&) = delete;
    Report& operator= (const Report&) = delete;

    bool isEnabled() const { return toStandardOutput || descriptor >= 0; }
    const juce::String& error() const { return problem; } // why it cannot be written

    // One write per line, so that runs sharing a report file never interleave within a line.
    bool append (const juce::String& jsonLine);

private:
    juce::File file;
    bool toStandardOutput = false;
    int descriptor = -1;
    juce::String problem;
};
} // namespace render
