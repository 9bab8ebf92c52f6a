/*
 * Turns one ReportEntry into a single-line JSON object and appends such lines to the report, which
 * is either a file opened for appending or a kept copy of the original standard output.
 * keepStandardOutputForTheReport duplicates standard output into a file-scope descriptor and
 * points standard output at stderr; the Report constructor then takes over that descriptor. append
 * writes each line with repeated write calls and records why it failed in problem.
 */
#include "tools/render/Report.h"
#include "tools/render/Jobs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace render
{
juce::String toJsonLine (const ReportEntry& entry)
{
    juce::Array<juce::var> outputs;
    for (const auto& output : entry.outputs)
        outputs.add (output.getFullPathName());

    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    // A default File means no input file, and it is written as JSON null.
    object->setProperty ("input", entry.input != juce::File() ? juce::var (entry.input.getFullPathName()) : juce::var());
    // Only entries that come from a job file (line above zero) carry line, notes and label.
    if (entry.line > 0)
    {
        object->setProperty ("line", entry.line);
        if (! entry.notes.empty())
            object->setProperty ("notes", notesToVar (entry.notes));
        object->setProperty ("label", entry.label);
    }
    object->setProperty ("outputs", outputs);
    const auto& levels = entry.levels;
    // Seconds are frames over sample rate, e.g. 96000 frames at 48000 Hz gives 2.0; without
    // levels, all three level fields are null.
    object->setProperty ("seconds", levels ? juce::var (static_cast<double> (levels->frames) / levels->sampleRate) : juce::var());
    object->setProperty ("peak", levels ? juce::var (static_cast<double> (levels->peak)) : juce::var());
    object->setProperty ("rms", levels ? juce::var (levels->rms) : juce::var());
    object->setProperty ("status", entry.status);
    object->setProperty ("message", entry.message);
    // With no parameters this stays a void var, so params is written as null rather than left out.
    juce::var parameters;
    if (! entry.parameters.empty())
    {
        juce::DynamicObject::Ptr values (new juce::DynamicObject());
        for (const auto& [id, value] : entry.parameters)
            values->setProperty (id, value);
        parameters = values.get();
    }
    object->setProperty ("params", parameters);
    // The true asks JSON::toString for everything on one line, which the one-object-per-line
    // report needs.
    return juce::JSON::toString (juce::var (object.get()), true);
}

namespace
{
int standardOutput = -1; // where the report goes with --report -, once kept
juce::String standardOutputProblem;
} // namespace

void keepStandardOutputForTheReport()
{
    // Only the first call does anything; later calls and each Report reuse the kept descriptor and
    // problem.
    if (standardOutput >= 0)
        return;
    // Flushing first sends anything still buffered to the real standard output before the
    // descriptor is redirected.
    std::fflush (stdout);
    // The copy is close-on-exec, and dup2 then makes descriptor 1 refer to stderr, so later prints
    // land there.
    standardOutput = ::fcntl (STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (standardOutput < 0 || ::dup2 (STDERR_FILENO, STDOUT_FILENO) < 0)
        standardOutputProblem = "cannot keep standard output for the report: " + juce::String (std::strerror (errno));
}

Report::Report (const Options& options) : file (options.report), toStandardOutput (options.reportToStandardOutput)
{
    if (toStandardOutput)
    {
        keepStandardOutputForTheReport();
        descriptor = standardOutput;
        problem = standardOutputProblem;
        return;
    }
    if (file == juce::File())
        return;
    descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (descriptor < 0)
        problem = "cannot write the report " + file.getFullPathName() + ": " + juce::String (std::strerror (errno));
}

Report::~Report()
{
    // The kept standard output is shared file-scope state, so only a descriptor this Report opened
    // is closed.
    if (descriptor >= 0 && ! toStandardOutput)
        ::close (descriptor);
}

bool Report::append (const juce::String& jsonLine)
{
    const auto line = (jsonLine + "\n").toStdString();
    // With no descriptor, this returns false only when the report was meant for standard output
    // and that could not be kept.
    if (descriptor < 0)
        return ! isEnabled();
    const auto where = toStandardOutput ? juce::String ("to standard output") : file.getFullPathName();
    for (size_t written = 0; written < line.size();)
    {
        const auto count = ::write (descriptor, line.data() + written, line.size() - written);
        // A write interrupted by a signal is retried at the same offset.
        if (count < 0 && errno == EINTR)
            continue;
        // A zero count is also a failure, so the loop cannot spin without progress.
        if (count <= 0)
        {
            problem = "cannot write the report " + where + ": " + juce::String (std::strerror (errno));
            return false;
        }
        written += static_cast<size_t> (count);
    }
    return true;
}
} // namespace render
