// Hosts run many instances at once, several to an audio thread. Sixteen
// instances on four threads each play a script of their own (prepare, a new
// rate, automation from the plug-in's side and the host's, state saved and
// restored, program changes, notes, blocks of every size), and each must give
// the samples and states that the same script gives alone on one thread. The
// ThreadSanitizer build runs these too, where a racing write fails the run.
#include "MessageLoop.h"
#include "HostedBundle.h"
#include "plugin/PluginProcessor.h"
#include "plugin/Presets.h"
#include "lib/syn/LogCosh.h"
#include "lib/syn/SimdTargets.h"
#include "lib/syn/VoiceLanes.h"
#include "lib/ui/Theme.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <functional>
#include <thread>
#include <vector>

namespace
{
constexpr int numInstances = 16;
constexpr int numThreads = 4;
constexpr int numParameters = 11; // ours; a host appends its own after them

struct Step
{
    enum class Kind { prepare, process, pluginParameter, hostParameter, save, restore, hostProgram, editorProgram };
    Step (Kind k, int n = 0, float v = 0.0f, double r = 0.0) : kind (k), number (n), value (v), rate (r) {}
    Kind kind;
    int number = 0; // block size, parameter index, saved state or program
    float value = 0.0f;
    double rate = 0.0;
    juce::MidiBuffer midi;
};

using Script = std::vector<Step>;

// The plug-in's own side (its editor's knobs and preset box) exists only for a
// processor made directly; through a bundle the host has only its own side.
Script scriptFor (int instance, bool pluginSide, bool programs)
{
    juce::Random random (7919 * (instance + 1));
    const double rates[] { 44100.0, 48000.0, 96000.0, 22050.0 };
    const int maxBlocks[] { 64, 256, 512, 1024 };
    int maxBlock = maxBlocks[instance % 4];

    Script script;
    script.push_back ({ Step::Kind::prepare, maxBlock, 0.0f, rates[instance % 4] });
    if (programs)
        script.push_back ({ Step::Kind::hostProgram, instance % 4 });

    std::vector<int> held;
    for (int block = 0; block < 48; ++block)
    {
        if (block == 16)
            script.push_back ({ Step::Kind::save });
        if (block == 28)
        {
            maxBlock = maxBlocks[(instance + 1) % 4];
            script.push_back ({ Step::Kind::prepare, maxBlock, 0.0f, rates[(instance + 3) % 4] });
        }
        if (block == 36)
            script.push_back ({ Step::Kind::restore, 0 });
        if (programs && block % 12 == 6)
            script.push_back ({ pluginSide && block % 24 == 6 ? Step::Kind::editorProgram : Step::Kind::hostProgram, random.nextInt (4) });
        if (random.nextInt (3) == 0)
            script.push_back ({ pluginSide && random.nextBool() ? Step::Kind::pluginParameter : Step::Kind::hostParameter,
                                random.nextInt (numParameters), random.nextFloat() });

        const int sizes[] { 1, 7, maxBlock, 1 + random.nextInt (maxBlock) };
        Step process { Step::Kind::process, sizes[random.nextInt (4)] };
        if (block % 3 == 0)
        {
            const int note = 36 + random.nextInt (48);
            process.midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (40 + random.nextInt (88))),
                                   random.nextInt (process.number));
            held.push_back (note);
        }
        if (block % 5 == 4 && ! held.empty())
        {
            const auto which = static_cast<size_t> (random.nextInt (static_cast<int> (held.size())));
            process.midi.addEvent (juce::MidiMessage::noteOff (1, held[which]), random.nextInt (process.number));
            held.erase (held.begin() + static_cast<long> (which));
        }
        if (block % 7 == 3)
            process.midi.addEvent (juce::MidiMessage::pitchWheel (1, random.nextInt (16384)), random.nextInt (process.number));
        script.push_back (std::move (process));
    }
    script.push_back ({ Step::Kind::save });
    return script;
}

// What a script leaves behind: every sample and every saved state.
struct Played
{
    std::vector<float> left, right;
    std::vector<juce::MemoryBlock> states;
};

// Runs a call where the host would make it. Inline for a processor made
// directly; for a hosted VST3, prepare, state and programs belong on the
// message thread (JUCE's hosting asserts it), so the step waits for it there.
using Placement = std::function<void (const std::function<void()>&)>;

void inline_ (const std::function<void()>& call) { call(); }

void onMessageThread (const std::function<void()>& call)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        call();
        return;
    }
    juce::WaitableEvent done;
    juce::MessageManager::callAsync ([&call, &done] {
        call();
        done.signal();
    });
    done.wait();
}

// What a hosted instance told its host once a call of the host's had returned:
// the plug-in asks the host to read the values again after loading and after a
// restored state, from the message loop. A host's loop turns then; each run
// waits for it, so that both runs see the host act on it at the same point of
// the script. It matters: JUCE's hosting answers by reading every value back
// from the plug-in's controller, which hears of the host's own audio-thread
// values only on a later turn of the loop, and a value the host has set but not
// yet passed on goes out as the older one. Heard in the middle of the play, the
// request would move a host's automation point to wherever the loop happened to
// turn (under JUCE 8, whose plug-in side runs its messages on the host's loop).
struct HostNotices final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { ++changes; }
    std::atomic<int> changes { 0 };
};

std::map<const juce::AudioProcessor*, std::shared_ptr<HostNotices>>& hostNotices()
{
    static std::map<const juce::AudioProcessor*, std::shared_ptr<HostNotices>> notices;
    return notices;
}

void awaitHostNotice (const juce::AudioProcessor& instance, int seenBefore, const char* after)
{
    const auto found = hostNotices().find (&instance);
    if (found == hostNotices().end())
        return;
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (found->second->changes.load() == seenBefore && juce::Time::getMillisecondCounter() < deadline)
    {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            testing_support::runMessageLoop (2);
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    EXPECT_NE (found->second->changes.load(), seenBefore) << "the host never heard from the plug-in after " << after;
}

void perform (juce::AudioProcessor& instance, const Step& step, Played& played, const Placement& messageCall)
{
    switch (step.kind)
    {
        case Step::Kind::prepare: messageCall ([&] { instance.prepareToPlay (step.rate, step.number); }); break;
        case Step::Kind::process:
        {
            juce::AudioBuffer<float> buffer (2, step.number);
            buffer.clear();
            auto midi = step.midi;
            instance.processBlock (buffer, midi);
            played.left.insert (played.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + step.number);
            played.right.insert (played.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + step.number);
            break;
        }
        case Step::Kind::pluginParameter:
        {
            // As the editor's knob does: a gesture around a notifying change.
            auto* parameter = instance.getParameters()[step.number];
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (step.value);
            parameter->endChangeGesture();
            break;
        }
        case Step::Kind::hostParameter:
        {
            // As a host plays automation: on the audio thread, the value, then the listeners.
            auto* parameter = instance.getParameters()[step.number];
            parameter->setValue (step.value);
            parameter->sendValueChangedMessageToListeners (step.value);
            break;
        }
        case Step::Kind::save:
            messageCall ([&] {
                played.states.emplace_back();
                instance.getStateInformation (played.states.back());
            });
            break;
        case Step::Kind::restore:
        {
            const auto found = hostNotices().find (&instance);
            const int seen = found != hostNotices().end() ? found->second->changes.load() : 0;
            messageCall ([&] {
                const auto& state = played.states.at (static_cast<size_t> (step.number));
                instance.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            });
            awaitHostNotice (instance, seen, "restoring its state");
            break;
        }
        case Step::Kind::hostProgram: messageCall ([&] { instance.setCurrentProgram (step.number); }); break;
        case Step::Kind::editorProgram: dynamic_cast<VectorProcessor&> (instance).chooseProgram (step.number); break;
    }
}

// One instance at a time, every call on this (the message) thread.
std::vector<Played> playAlone (const std::function<std::unique_ptr<juce::AudioProcessor>()>& make, const std::vector<Script>& scripts)
{
    std::vector<Played> played (scripts.size());
    for (size_t i = 0; i < scripts.size(); ++i)
    {
        auto instance = make();
        for (const auto& step : scripts[i])
            perform (*instance, step, played[i], inline_);
        instance->releaseResources();
    }
    return played;
}

// Instance i on audio thread i % 4, each thread taking a step of each of its
// instances in turn, while this thread runs the message loop.
std::vector<Played> playTogether (std::vector<std::unique_ptr<juce::AudioProcessor>>& instances, const std::vector<Script>& scripts,
                                  const Placement& messageCall)
{
    std::vector<Played> played (scripts.size());
    std::atomic<int> running { numThreads };
    std::vector<std::thread> threads;
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&, t] {
            std::vector<size_t> next (scripts.size(), 0);
            for (bool more = true; more;)
            {
                more = false;
                for (size_t i = static_cast<size_t> (t); i < scripts.size(); i += numThreads)
                    if (next[i] < scripts[i].size())
                    {
                        perform (*instances[i], scripts[i][next[i]++], played[i], messageCall);
                        more = true;
                    }
            }
            --running;
        });
    while (running.load() > 0)
        testing_support::runMessageLoop (5);
    for (auto& thread : threads)
        thread.join();
    for (auto& instance : instances)
        instance->releaseResources();
    return played;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

size_t firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    size_t i = 0;
    while (i < std::min (a.size(), b.size()) && std::memcmp (&a[i], &b[i], sizeof (float)) == 0)
        ++i;
    return i;
}

void expectSamePlay (const std::vector<Played>& together, const std::vector<Played>& alone)
{
    ASSERT_EQ (together.size(), alone.size());
    for (size_t i = 0; i < alone.size(); ++i)
    {
        SCOPED_TRACE ("instance " + std::to_string (i));
        // Something to compare: every script plays notes that sound.
        float peak = 0.0f;
        for (float s : alone[i].left)
            peak = std::max (peak, std::abs (s));
        EXPECT_GT (peak, 0.01f);
        EXPECT_TRUE (sameBits (together[i].left, alone[i].left))
            << "left differs from sample " << firstDifference (together[i].left, alone[i].left) << " of " << alone[i].left.size();
        EXPECT_TRUE (sameBits (together[i].right, alone[i].right))
            << "right differs from sample " << firstDifference (together[i].right, alone[i].right);
        ASSERT_EQ (together[i].states.size(), 2u);
        EXPECT_EQ (together[i].states, alone[i].states);
    }
}

std::vector<Script> scripts (bool pluginSide, bool programs)
{
    std::vector<Script> all;
    for (int i = 0; i < numInstances; ++i)
        all.push_back (scriptFor (i, pluginSide, programs));
    return all;
}

std::unique_ptr<juce::AudioProcessor> makeDirectly()
{
    std::unique_ptr<juce::AudioProcessor> instance (createPluginFilter());
    hostNotices().erase (instance.get()); // an address a hosted instance had before
    return instance;
}

std::unique_ptr<juce::AudioProcessor> loadHosted()
{
    auto instance = testing_support::loadBundle();
    if (instance != nullptr)
    {
        auto notices = std::make_shared<HostNotices>();
        instance->addListener (notices.get());
        hostNotices()[instance.get()] = notices;
        // As a host's loop turns between loading a plug-in and playing it.
        awaitHostNotice (*instance, 0, "loading");
    }
    return instance;
}

// The records every instance in a process shares, as bytes: the theme, the
// vector targets the kernels may use, and the factory presets.
std::vector<char> processWideRecords()
{
    std::vector<char> bytes;
    auto add = [&bytes] (const void* data, size_t size) {
        const auto* begin = static_cast<const char*> (data);
        bytes.insert (bytes.end(), begin, begin + size);
    };
    const auto& theme = qir::ui::mutableTheme();
    add (&theme, sizeof (theme));
    const auto* themeAddress = &theme;
    add (&themeAddress, sizeof (themeAddress));

    const auto allowed = qir::syn::simd::allowedTargets();
    const auto lanes = qir::syn::VoiceLanes::targets();
    const auto logCosh = qir::syn::logcosh::targets();
    add (&allowed, sizeof (allowed));
    add (&lanes, sizeof (lanes));
    add (&logCosh, sizeof (logCosh));

    const auto& presets = Presets::getFactoryPresets();
    const auto* presetsAddress = &presets;
    add (&presetsAddress, sizeof (presetsAddress));
    for (const auto& preset : presets)
    {
        add (preset.name.toRawUTF8(), preset.name.getNumBytesAsUTF8());
        const auto* values = preset.values.data();
        add (&values, sizeof (values));
        for (const auto& [id, value] : preset.values)
        {
            add (id.toRawUTF8(), id.getNumBytesAsUTF8());
            add (&value, sizeof (value));
        }
    }
    return bytes;
}
} // namespace

// Processors made as a plug-in's entry point makes them: every call, the
// plug-in's side and the host's, on the instance's own audio thread.
TEST (ManyInstances, ProcessorsOnFourThreadsPlayAsTheyDoAlone)
{
    const auto all = scripts (true, true);
    const auto alone = playAlone (makeDirectly, all);

    std::vector<std::unique_ptr<juce::AudioProcessor>> instances;
    for (int i = 0; i < numInstances; ++i)
        instances.push_back (makeDirectly());
    // Start-up is over once the plug-in is loaded: from here on nothing an
    // instance does writes what all of them share.
    const auto before = processWideRecords();
    const auto together = playTogether (instances, all, inline_);
    EXPECT_EQ (processWideRecords(), before);

    expectSamePlay (together, alone);
}

// The built bundle through JUCE's VST3 hosting, as a DAW loads it: audio and
// automation on four threads, prepare and state on the message thread meanwhile.
// No program changes here: through JUCE's hosting the first blocks after one
// differ between a run whose message loop turns and one whose loop stands still,
// even for a single instance, so they would not show a race between instances.
TEST (ManyInstances, HostedBundlesOnFourThreadsPlayAsTheyDoAlone)
{
    const auto all = scripts (false, false);
    const auto alone = playAlone (loadHosted, all);

    std::vector<std::unique_ptr<juce::AudioProcessor>> instances;
    for (int i = 0; i < numInstances; ++i)
    {
        instances.push_back (loadHosted());
        ASSERT_NE (instances.back(), nullptr);
    }
    expectSamePlay (playTogether (instances, all, onMessageThread), alone);
}
