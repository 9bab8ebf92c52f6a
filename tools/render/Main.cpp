// rorora-render: plays MIDI through the QIR RORORA VST3 or LV2 bundle, as a host
// would, and writes a WAV file with a picture of it.

#include "tools/render/Batch.h"
#include "tools/render/Console.h"
#include "tools/render/Draw.h"
#include "tools/render/Jobs.h"
#include "tools/render/Options.h"
#include "tools/render/Output.h"
#include "tools/render/Phrase.h"
#include "tools/render/Picture.h"
#include "tools/render/Plugin.h"
#include "tools/render/PresetChoice.h"
#include "tools/render/Render.h"
#include "tools/render/Report.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace
{
constexpr int exitFailure = 1; // a file or the bundle let us down
constexpr int exitUsage = 2;   // the command line asked for something impossible
constexpr double maxSeconds = 24.0 * 3600.0;

// Returns code, so that a failure can be reported and returned at once.
int complain (const juce::String& message, int code)
{
    render::console::error (message);
    return code;
}

// Checked before rendering so a bad path costs nothing and leaves nothing behind.
juce::String checkWritable (const juce::File& file)
{
    const auto folder = file.getParentDirectory();
    if (file.isDirectory())
        return "cannot write " + file.getFullPathName() + ": it is a folder";
    if (folder.existsAsFile())
        return "cannot write " + file.getFullPathName() + ": " + folder.getFullPathName() + " is a file, not a folder";
    if (! folder.isDirectory())
        return "cannot write " + file.getFullPathName() + ": folder " + folder.getFullPathName() + " does not exist";
    if (! folder.hasWriteAccess() || (file.exists() && ! file.hasWriteAccess()))
        return "cannot write " + file.getFullPathName() + ": permission denied";
    return {};
}

juce::String dbText (double gain)
{
    const auto db = render::toDecibels (gain);
    return std::isinf (db) ? juce::String ("-inf") : juce::String (db, 2);
}

struct Failure
{
    juce::String message;
    int code = 0;
};

void sayNotes (const render::PresetChoice& choice, const juce::StringArray& notes)
{
    for (const auto& note : notes)
        complain (choice.file.getFileName() + ": " + note, 0);
}

// What --preset or --preset-file (or a job's "preset" or "preset_file") chose.
render::PresetChoice choosePreset (juce::AudioPluginInstance& instance, const juce::String& preset, const juce::File& presetFile)
{
    if (preset.isNotEmpty())
        return render::choosePreset (instance, preset);
    if (presetFile != juce::File())
        return render::readPresetFile (presetFile);
    return {};
}

// Where --save-preset writes: its folders are made as the preset box makes
// the preset folder, so one below a file, or a folder in its place, is refused.
juce::String checkPresetTarget (const juce::File& file)
{
    if (file.isDirectory())
        return "cannot write " + file.getFullPathName() + ": it is a folder";
    auto folder = file.getParentDirectory();
    while (! folder.exists() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();
    if (folder.existsAsFile())
        return "cannot write " + file.getFullPathName() + ": " + folder.getFullPathName() + " is a file, not a folder";
    if (! folder.hasWriteAccess() || (file.exists() && ! file.hasWriteAccess()))
        return "cannot write " + file.getFullPathName() + ": permission denied";
    return {};
}

// The sound a render starts from, as the user preset --save-preset asks for.
juce::String savePreset (const render::Options& options, const juce::MemoryBlock& startingState)
{
    juce::String error;
    const auto preset = render::presetOfState (startingState, render::savedPresetName (options), error);
    if (! preset)
        return error;
    if (! PresetFile::writeAtomically (options.presetOut, PresetFile::write (*preset), error))
        return error;
    return {};
}

// --state, then --preset or --preset-file, then each --param, so the later
// ones refine the earlier. What a user preset's file did not give as it is
// goes to stderr when say is set.
Failure applySettings (juce::AudioPluginInstance& instance, const render::Options& options, bool say = true)
{
    if (options.stateIn != juce::File())
        if (const auto error = render::loadState (instance, options.stateIn); error.isNotEmpty())
            return { error, exitFailure };

    const auto choice = choosePreset (instance, options.preset, options.presetFile);
    if (choice.error.isNotEmpty())
        return { choice.error, exitUsage };
    if (choice.program)
        render::selectProgram (instance, *choice.program);
    if (choice.preset)
    {
        const auto notes = render::applyPreset (instance, *choice.preset);
        if (say)
        {
            sayNotes (choice, choice.notes);
            sayNotes (choice, notes);
        }
    }

    const auto parameters = render::describeParameters (instance);
    for (const auto& [id, value] : options.parameters)
        if (const auto error = render::setParameter (parameters, id, value); error.isNotEmpty())
            return { error, exitUsage };
    return {};
}

// What the command line chose that a program change in the file sets aside.
juce::String commandLineChoices (const render::Options& options)
{
    juce::StringArray choices;
    if (options.stateIn != juce::File())
        choices.add ("--state " + options.stateIn.getFileName());
    if (options.preset.isNotEmpty())
        choices.add ("--preset \"" + options.preset + "\"");
    if (options.presetFile != juce::File())
        choices.add ("--preset-file " + options.presetFile.getFileName());
    for (const auto& [id, value] : options.parameters)
        choices.add ("--param " + id + "=" + value);
    return choices.joinIntoString (", ");
}

void reportProgramChanges (const render::Options& options, const render::RenderResult& result)
{
    const auto source = ! options.midiFiles.empty() ? options.midiFiles.front().getFileName()
                        : options.notes.empty()     ? juce::String ("the demo phrase")
                                                    : juce::String ("the notes");
    const auto choices = commandLineChoices (options);
    for (const auto& change : result.programChanges)
    {
        auto text = source + " switched to program " + juce::String (change.program) + " \"" + change.name + "\" at "
                    + juce::String (change.seconds, 3) + " s (channel " + juce::String (change.channel) + ")";
        if (choices.isNotEmpty())
            text << ", overriding " << choices;
        complain (text, 0);
    }
    if (! result.programChanges.empty() && choices.isNotEmpty())
        complain ("--ignore-program-changes keeps the command line's settings instead", 0);
}

// The settings of every job, checked on one instance before anything renders,
// so that a bad one is reported at once and costs nothing.
Failure checkJobs (juce::AudioPluginInstance& instance, const std::vector<render::Job>& jobs, const render::Options& options)
{
    const auto parameters = render::describeParameters (instance);
    const auto where = options.jobFile.getFileName() + " line ";
    std::map<juce::String, juce::String> stateErrors;
    // Each preset once, however many jobs share it; its notes said once, here.
    std::map<juce::String, juce::String> presetErrors;
    for (const auto& job : jobs)
    {
        auto fail = [&] (const juce::String& why, int code) { return Failure { where + juce::String (job.line) + ": " + why, code }; };
        if (job.stateIn != juce::File())
        {
            const auto path = job.stateIn.getFullPathName();
            if (stateErrors.count (path) == 0)
                stateErrors[path] = render::loadState (instance, job.stateIn);
            if (stateErrors[path].isNotEmpty())
                return fail (stateErrors[path], exitUsage);
        }
        if (job.preset.isNotEmpty() || job.presetFile != juce::File())
        {
            const auto key = job.preset.isNotEmpty() ? "name:" + job.preset : "file:" + job.presetFile.getFullPathName();
            if (presetErrors.count (key) == 0)
            {
                const auto choice = choosePreset (instance, job.preset, job.presetFile);
                presetErrors[key] = choice.error;
                if (choice.preset)
                {
                    sayNotes (choice, choice.notes);
                    sayNotes (choice, render::planPreset (parameters, *choice.preset).notes);
                }
            }
            if (presetErrors[key].isNotEmpty())
                return fail (presetErrors[key], exitUsage);
        }
        for (const auto& [id, value] : job.parameters)
            if (const auto error = render::checkParameter (parameters, id, value); error.isNotEmpty())
                return fail (error, exitUsage);
    }
    return {};
}

int runBatch (const render::Options& options, const juce::File& bundle)
{
    auto setup = render::loadPlugin (bundle, options.sampleRate, options.blockSize);
    if (setup.instance == nullptr)
        return complain (setup.error, exitFailure);

    std::vector<render::Job> jobs;
    juce::MemoryBlock startingState;
    if (options.jobFile != juce::File())
    {
        auto list = render::readJobFile (options);
        if (list.error.isNotEmpty())
            return complain (list.error, list.code);
        if (const auto failure = checkJobs (*setup.instance, list.jobs, options); failure.code != 0)
            return complain (failure.message, failure.code);
        jobs = std::move (list.jobs);
    }
    else
    {
        if (const auto failure = applySettings (*setup.instance, options); failure.code != 0)
            return complain (failure.message, failure.code);
        startingState = render::saveState (*setup.instance);
        jobs = render::jobsOfFiles (options);
    }
    setup.instance.reset();

    if (options.stateOut != juce::File())
        if (const auto error = checkWritable (options.stateOut); error.isNotEmpty())
            return complain (error, exitFailure);
    if (options.presetOut != juce::File())
        if (const auto error = checkPresetTarget (options.presetOut); error.isNotEmpty())
            return complain (error, exitFailure);

    const auto& folder = options.outputDir;
    if (folder.existsAsFile())
        return complain ("cannot write into " + folder.getFullPathName() + ": it is a file, not a folder", exitFailure);
    // Shares of one batch start side by side: another may make the folder first.
    if (! folder.isDirectory() && ! folder.createDirectory() && ! folder.isDirectory())
        return complain ("cannot create the folder " + folder.getFullPathName(), exitFailure);
    if (! folder.hasWriteAccess())
        return complain ("cannot write into " + folder.getFullPathName() + ": permission denied", exitFailure);

    if (options.stateOut != juce::File())
    {
        juce::TemporaryFile stateFile (options.stateOut, juce::TemporaryFile::useHiddenFile);
        if (! stateFile.getFile().replaceWithData (startingState.getData(), startingState.getSize())
            || ! stateFile.overwriteTargetFileWithTemporary())
            return complain ("cannot write " + options.stateOut.getFullPathName(), exitFailure);
    }
    if (options.presetOut != juce::File())
        if (const auto error = savePreset (options, startingState); error.isNotEmpty())
            return complain (error, exitFailure);

    render::Report report (options);
    if (report.error().isNotEmpty())
        return complain (report.error(), exitFailure);

    // The running program itself (/proc/self/exe): currentExecutableFile goes by
    // argv[0], which is a bare name when the shell found us through PATH.
    const auto executable = juce::File::getSpecialLocation (juce::File::hostApplicationPath);
    return render::renderBatch (executable, options, jobs, bundle, report) == 0 ? 0 : exitFailure;
}

int listBundle (const render::Options& options, const juce::File& bundle)
{
    const auto setup = render::loadPlugin (bundle, options.sampleRate, options.blockSize);
    if (setup.instance == nullptr)
        return complain (setup.error, exitFailure);
    std::fputs ((render::describe (setup, bundle) + render::describeUserPresets (*setup.instance)).toRawUTF8(), stdout);
    return 0;
}

juce::String summaryOf (const render::Options& options, const render::Levels& levels, double secondsInPlugin)
{
    const double duration = static_cast<double> (levels.frames) / options.sampleRate;
    juce::String summary;
    summary << options.output.getFileName() << ": " << juce::String (duration, 2) << " s, " << juce::String (options.sampleRate, 0)
            << " Hz, " << (options.bitDepth == 32 ? juce::String ("32-bit float") : juce::String (options.bitDepth) + "-bit") << ", "
            << levels.channels << " ch, peak " << dbText (static_cast<double> (levels.peak)) << " dBFS, RMS " << dbText (levels.rms)
            << " dBFS, " << juce::String (duration / juce::jmax (1.0e-9, secondsInPlugin), 1) << "x realtime";
    if (options.picture)
        summary << ", picture " << options.output.withFileExtension ("png").getFileName();
    return summary;
}

// What renders share in one process: the bundle, looked into once, and the
// starting state of the last settings (a batch's jobs mostly share theirs).
struct Renderer
{
    Renderer (const juce::File& bundle, double sampleRate, int blockSize) : plugins (bundle, sampleRate, blockSize) {}
    render::PluginSource plugins;
    juce::String lastSettings;
    juce::MemoryBlock lastState;
    std::function<void()> onProgress; // now and then while it renders
    bool sayNotes = true;             // a batch says a preset's notes once, for all its workers
};

juce::String settingsKey (const render::Options& options)
{
    juce::String key;
    if (options.stateIn != juce::File())
        key << options.stateIn.getFullPathName() << "@" << options.stateIn.getLastModificationTime().toMilliseconds() << "/"
            << options.stateIn.getSize();
    key << "\n" << options.preset;
    if (options.presetFile != juce::File())
        key << "\n"
            << options.presetFile.getFullPathName() << "@" << options.presetFile.getLastModificationTime().toMilliseconds() << "/"
            << options.presetFile.getSize();
    for (const auto& [id, value] : options.parameters)
        key << "\n" << id << "=" << value;
    return key;
}

// One MIDI file (or the notes, or the demo phrase) to options.output, what became of it in entry.
int renderOne (const render::Options& options, Renderer& renderer, render::ReportEntry& entry)
{
    auto fail = [&entry] (const juce::String& message, int code) {
        entry.status = "failed";
        entry.message = message;
        return complain (message, code);
    };

    if (options.skipExisting && render::alreadyRendered (options, options.output))
    {
        entry.status = "skipped";
        entry.message = "already rendered";
        render::console::out (options.output.getFileName() + ": skipped, already rendered");
        return 0;
    }

    juce::MidiMessageSequence sequence;
    if (! options.midiFiles.empty())
    {
        if (const auto error = render::loadMidiFile (options.midiFiles.front(), sequence); error.isNotEmpty())
            return fail (error, exitFailure);
    }
    else
        sequence = options.notes.empty() ? render::demoPhrase() : render::sequenceOf (options.notes);

    // Written as it plays, so length costs disk, not memory; the limit only
    // stops a damaged file's far-off event from filling the disk.
    const render::RenderSettings settings { options.sampleRate, options.blockSize, options.tailSeconds, ! options.ignoreProgramChanges };
    const auto totalFrames = render::renderLength (sequence, settings);
    if (static_cast<double> (totalFrames) > maxSeconds * options.sampleRate)
        return fail ("the render would be " + juce::String (static_cast<double> (totalFrames) / options.sampleRate, 0)
                         + " s long; the limit is " + juce::String (maxSeconds, 0) + " s (24 hours)",
                     exitFailure);

    auto targets = render::outputsOf (options, options.output);
    if (options.stateOut != juce::File())
        targets.add (options.stateOut);
    for (const auto& target : targets)
        if (const auto error = checkWritable (target); error.isNotEmpty())
            return fail (error, exitFailure);
    if (options.presetOut != juce::File())
        if (const auto error = checkPresetTarget (options.presetOut); error.isNotEmpty())
            return fail (error, exitFailure);

    // The same settings give the same state, so a worker works it out once for a run of jobs.
    const auto key = settingsKey (options);
    if (renderer.lastSettings != key || renderer.lastState.isEmpty())
    {
        auto setup = renderer.plugins.load();
        if (setup.instance == nullptr)
            return fail (setup.error, exitFailure);
        if (const auto failure = applySettings (*setup.instance, options, renderer.sayNotes); failure.code != 0)
            return fail (failure.message, failure.code);
        renderer.lastState = render::saveState (*setup.instance);
        renderer.lastSettings = key;
    }
    if (renderer.onProgress)
        renderer.onProgress(); // loading counts as progress too
    const auto startingState = renderer.lastState;
    entry.parameters = render::plainValuesOf (startingState);

    // Render on a fresh instance that knows nothing but the starting state, so a
    // render is fully described by its state file and MIDI: settings applied
    // here and the same settings loaded with --state play bit for bit alike.
    // (The host's echo of edits made on the way would otherwise reach the
    // plug-in's audio side in the first block and differ in the last bits.)
    auto player = renderer.plugins.load();
    if (player.instance == nullptr)
        return fail (player.error, exitFailure);
    player.instance->setStateInformation (startingState.getData(), static_cast<int> (startingState.getSize()));
    if (renderer.onProgress)
        renderer.onProgress();

    // Everything goes to temporary files beside the targets first; the targets
    // only appear once every one of them is complete.
    juce::TemporaryFile wavFile (options.output, juce::TemporaryFile::useHiddenFile);
    render::WavFileWriter wav (wavFile.getFile(), options.sampleRate, player.instance->getTotalNumOutputChannels(), options.bitDepth);
    if (wav.error().isNotEmpty())
        return fail (wav.error(), exitFailure);
    std::optional<render::PictureBuilder> picture;
    if (options.picture)
        picture.emplace (options.sampleRate, totalFrames);

    render::RenderResult result;
    {
        const bool showProgress = options.progress == render::Progress::always
                                  || (options.progress == render::Progress::whenTerminal && isatty (STDERR_FILENO) != 0);
        render::ProgressBar bar (showProgress);
        auto sink = [&] (const juce::AudioBuffer<float>& block, int numChannels) {
            if (picture)
                picture->add (block, numChannels, block.getNumSamples());
            return wav.write (block, numChannels, block.getNumSamples());
        };
        result = render::renderSequence (*player.instance, sequence, settings, sink, [&] (double done) {
            bar.update (done);
            if (renderer.onProgress)
                renderer.onProgress();
        });
    }
    if (const auto error = wav.finish(); error.isNotEmpty())
        return fail (error, exitFailure);
    reportProgramChanges (options, result);
    for (const auto& warning : result.warnings)
        render::console::error ("warning: " + warning);

    const auto levels = render::measureWav (wavFile.getFile());
    if (! levels || levels->frames != totalFrames)
        return fail ("the WAV file written to " + wavFile.getFile().getFullPathName() + " does not read back whole", exitFailure);

    juce::TemporaryFile pngFile (options.output.withFileExtension ("png"), juce::TemporaryFile::useHiddenFile);
    if (picture)
        if (const auto error = picture->writePng (pngFile.getFile()); error.isNotEmpty())
            return fail (error, exitFailure);

    juce::TemporaryFile stateFile (options.stateOut != juce::File() ? options.stateOut : options.output,
                                   juce::TemporaryFile::useHiddenFile);
    if (options.stateOut != juce::File() && ! stateFile.getFile().replaceWithData (startingState.getData(), startingState.getSize()))
        return fail ("cannot write " + options.stateOut.getFullPathName(), exitFailure);
    if (options.presetOut != juce::File())
        if (const auto error = savePreset (options, startingState); error.isNotEmpty())
            return fail (error, exitFailure);

    // The WAV file last: once it is there, so is everything else (--skip-existing relies on it).
    if ((picture && ! pngFile.overwriteTargetFileWithTemporary())
        || (options.stateOut != juce::File() && ! stateFile.overwriteTargetFileWithTemporary())
        || ! wavFile.overwriteTargetFileWithTemporary())
        return fail ("cannot move the finished files into place next to " + options.output.getFullPathName(), exitFailure);

    entry.status = "rendered";
    entry.levels = levels;
    render::console::out (summaryOf (options, *levels, result.seconds));
    if (options.bitDepth != 32 && levels->peak >= 1.0f)
    {
        const juce::String clipped ("the render reaches full scale and may have clipped; try --bits 32 or a lower volume");
        render::console::error ("warning: " + clipped);
        result.warnings.add (clipped);
    }
    entry.message = result.warnings.joinIntoString ("; ");
    return 0;
}

// A batch's worker: reads a job per line on stdin and answers each on stdout
// with {"done": exit code, "lines": what rendering it alone would have
// printed}, and with {"alive": true} now and then while it renders.
int runWorker (const render::Options& base, const juce::File& bundle)
{
#ifdef __linux__
    // Nobody wants its work once its batch is gone.
    ::prctl (PR_SET_PDEATHSIG, SIGKILL);
#endif
    // A write to a pipe or socket whose reader is gone (the batch's answers,
    // the message queue of a plug-in's own framework) fails instead of ending
    // the render; a batch that is gone ends its workers anyway.
    ::signal (SIGPIPE, SIG_IGN);
    // Answers only on stdout: anything else printed there goes to stderr.
    const int answers = ::dup (STDOUT_FILENO);
    ::fcntl (answers, F_SETFD, FD_CLOEXEC);
    ::dup2 (STDERR_FILENO, STDOUT_FILENO);
    render::console::keepLines();

    Renderer renderer (bundle, base.sampleRate, base.blockSize);
    renderer.sayNotes = false;
    auto lastSign = juce::Time::getMillisecondCounter();
    renderer.onProgress = [&] {
        const auto now = juce::Time::getMillisecondCounter();
        if (now - lastSign >= 500)
        {
            lastSign = now;
            render::writeAll (answers, "{\"alive\":true}\n");
        }
    };

    std::string line;
    while (std::getline (std::cin, line))
    {
        const auto job = render::jobFromVar (juce::JSON::parse (juce::String::fromUTF8 (line.data(), static_cast<int> (line.size()))));
        auto options = base;
        options.midiFiles.clear();
        if (job.midiFile != juce::File())
            options.midiFiles.push_back (job.midiFile);
        options.notes = job.notes;
        options.output = job.output;
        options.stateIn = job.stateIn;
        options.preset = job.preset;
        options.presetFile = job.presetFile;
        options.parameters = job.parameters;

        render::ReportEntry entry;
        entry.input = job.midiFile;
        entry.notes = job.notes;
        entry.line = job.line;
        entry.label = job.label;
        entry.outputs = render::outputsOf (options, options.output);
        lastSign = juce::Time::getMillisecondCounter();
        const auto code = renderOne (options, renderer, entry);
        auto lines = render::console::takeLines();
        if (base.reportToStandardOutput)
            lines.add (render::toJsonLine (entry));

        juce::DynamicObject::Ptr answer (new juce::DynamicObject());
        answer->setProperty ("done", code);
        answer->setProperty ("lines", lines);
        // Through an LV2 bundle, one job per worker: its batch starts another.
        const bool last = ! renderer.plugins.servesManyInstances();
        answer->setProperty ("last", last);
        if (! render::writeAll (answers, juce::JSON::toString (juce::var (answer.get()), true) + "\n"))
            return exitFailure;
        if (last)
            return 0;
    }
    return 0;
}

int run (const render::Options& options)
{
    const auto bundle = options.bundle != juce::File() ? options.bundle : render::defaultBundle();
    if (options.list)
        return listBundle (options, bundle);
    if (options.worker)
        return runWorker (options, bundle);
    if (options.drawJobs > 0)
    {
        auto setup = render::loadPlugin (bundle, options.sampleRate, options.blockSize);
        if (setup.instance == nullptr)
            return complain (setup.error, exitFailure);
        const auto drawn = render::drawJobs (*setup.instance, options);
        if (drawn.error.isNotEmpty())
            return complain (drawn.error, exitUsage);
        for (const auto& line : drawn.lines)
            std::printf ("%s\n", line.toRawUTF8());
        return std::fflush (stdout) == 0 ? 0 : exitFailure;
    }
    // The report alone on standard output, from before the plug-in loads.
    if (options.reportToStandardOutput)
        render::keepStandardOutputForTheReport();
    if (options.outputDir != juce::File())
        return runBatch (options, bundle);

    render::Report report (options);
    if (report.error().isNotEmpty())
        return complain (report.error(), exitFailure);
    render::ReportEntry entry;
    entry.input = options.midiFiles.empty() ? juce::File() : options.midiFiles.front();
    entry.outputs = render::outputsOf (options, options.output);
    Renderer renderer (bundle, options.sampleRate, options.blockSize);
    const auto code = renderOne (options, renderer, entry);
    if (! report.append (render::toJsonLine (entry)))
        return complain (report.error(), exitFailure);
    return code;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = render::parseArguments (args, juce::File::getCurrentWorkingDirectory());
    if (! parsed.options)
        return complain (parsed.error + " (see --help)", exitUsage);
    if (parsed.options->help)
    {
        std::fputs (render::usage().toRawUTF8(), stdout);
        return 0;
    }

    // JUCE's VST3 hosting expects a message thread; this one is it.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    return run (*parsed.options);
}
