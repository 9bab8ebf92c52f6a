// A DAW reopening a project must end with exactly the settings that were saved,
// whatever order it restores program, parameters and state in. The host here
// is written against the bare VST3 interfaces and behaves like the DAWs we
// know: its own edits and the plug-in's reported changes reach the processor
// in the next block, and it mirrors the plug-in's reported changes into its
// controls and the edit controller.
#include "TestHelpers.h"
#include "Vst3TestHost.h"
#include "plugin/JuceInternals.h"
#include "plugin/Presets.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <set>
#include <thread>

using namespace testing_support;
using namespace testing_support::vst3;

namespace
{
constexpr int sawCorner = 1;

class Daw
{
public:
    explicit Daw (Module& module) : instance (module, &handler) {}

    // From the host's program list: the controller hears it, and the processor
    // hears it in the next block.
    void chooseProgram (int index)
    {
        const auto value = programValue (index);
        pending.addParameterData (instance.programParameter, unused)->addPoint (0, value, unused);
        instance.controller->setParamNormalized (instance.programParameter, value);
    }

    // Ardour's project restore: the remembered program straight to the controller.
    void restoreProgram (int index) { instance.controller->setParamNormalized (instance.programParameter, programValue (index)); }

    void setParameter (Vst::ParamID id, double value)
    {
        view[id] = value;
        pending.addParameterData (id, unused)->addPoint (0, value, unused);
        instance.controller->setParamNormalized (id, value);
    }

    // The plug-in asks the host to read the values again once its call has
    // returned: the host's loop runs on until it does.
    void loadChunk (const std::vector<char>& chunk)
    {
        instance.restoreComponentState (chunk);
        EXPECT_TRUE (awaitValuesChanged()) << "no request to read the values after the state was restored";
    }

    std::vector<std::vector<float>> block (EventList events = {})
    {
        hearFromThePlugIn();
        ParameterChanges reported;
        auto audio = instance.process (Instance::maxBlock, pending, reported, events);
        pending = {};
        // The plug-in's own changes become the host's control values, which the
        // host then hands to the controller.
        for (const auto& [id, value] : reported.lastValues())
        {
            reportedByPlugIn.push_back (id);
            view[id] = value;
            instance.controller->setParamNormalized (id, value);
        }
        hearFromThePlugIn();
        return audio;
    }

    // Edits become control values and reach the processor in the next block;
    // a parameter-values restart makes the host read the controller again.
    void hearFromThePlugIn()
    {
        for (const auto& call : handler.take())
        {
            if (call.kind == RecordingComponentHandler::Call::perform)
            {
                view[call.id] = call.value;
                pending.addParameterData (call.id, unused)->addPoint (0, call.value, unused);
            }
            else if (call.kind == RecordingComponentHandler::Call::restart && (call.flags & Vst::kParamValuesChanged) != 0)
            {
                for (auto& [id, value] : view)
                {
                    const auto now = instance.controller->getParamNormalized (id);
                    if (now != value)
                    {
                        value = now;
                        pending.addParameterData (id, unused)->addPoint (0, now, unused);
                    }
                }
            }
            log.push_back (call);
        }
    }

    // Runs the host's event loop until the plug-in asks it to read the
    // parameter values again (the wrapper may ask from its own thread, later).
    bool awaitValuesChanged()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        for (size_t seen = log.size(); std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for (std::chrono::milliseconds (1)))
        {
            hearFromThePlugIn();
            for (; seen < log.size(); ++seen)
                if (log[seen].kind == RecordingComponentHandler::Call::restart && (log[seen].flags & Vst::kParamValuesChanged) != 0)
                    return true;
        }
        return false;
    }

    double programValue (int index) const
    {
        Vst::ParameterInfo info {};
        for (int32 i = 0; i < instance.controller->getParameterCount(); ++i)
            if (instance.controller->getParameterInfo (i, info) == kResultOk && info.id == instance.programParameter)
                break;
        return info.stepCount > 0 ? static_cast<double> (index) / info.stepCount : 0.0;
    }

    RecordingComponentHandler handler;
    Instance instance;
    std::map<Vst::ParamID, double> view;
    std::vector<RecordingComponentHandler::Call> log;
    std::vector<Vst::ParamID> reportedByPlugIn;

private:
    ParameterChanges pending;
    int32 unused = 0;
};

// Our parameters as the bundle names them, with their VST3 IDs.
struct Parameter
{
    juce::String id;
    Vst::ParamID vstId;
    juce::RangedAudioParameter* local;
};

std::vector<Parameter> parametersOf (Instance& instance, VectorProcessor& local)
{
    std::vector<Parameter> parameters;
    for (auto* parameter : local.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            parameters.push_back ({ ranged->getParameterID(), instance.idOf (ranged->getName (128)), ranged });
    return parameters;
}

// What the project holds: the chunk, the host's parameter list, the program.
struct Project
{
    std::vector<char> chunk;
    std::map<Vst::ParamID, double> hostValues;
    int program = 0;
};

// The most common flow: a factory program from the host's menu, one knob
// turned, save.
Project makeProject (Module& module, const std::vector<Parameter>& parameters, Vst::ParamID tweaked, double tweak)
{
    Daw daw (module);
    for (const auto& p : parameters)
        daw.view[p.vstId] = daw.instance.controller->getParamNormalized (p.vstId);
    daw.chooseProgram (sawCorner);
    EXPECT_TRUE (daw.awaitValuesChanged());
    daw.block();
    daw.block();
    daw.setParameter (tweaked, tweak);
    daw.block();
    daw.block();
    // A DAW stores the plug-in's automatable parameters, not its program switch.
    std::map<Vst::ParamID, double> hostValues;
    for (const auto& p : parameters)
        hostValues[p.vstId] = daw.view[p.vstId];
    return { daw.instance.componentState(), hostValues, sawCorner };
}

std::map<juce::String, float> processorValues (Instance& instance)
{
    std::map<juce::String, float> values;
    for (const auto& entry : parameterTreeIn (instance.componentState()))
        values[entry["id"].toString()] = static_cast<float> (entry["value"]);
    return values;
}

EventList chord()
{
    EventList events;
    events.noteOn (48, 0.8f, 0);
    events.noteOn (55, 0.7f, 100);
    events.noteOn (64, 0.9f, 300);
    return events;
}

// The same notes through the plug-in's code in this process, set directly to
// the expected values: what the bundle must sound like.
std::vector<std::vector<float>> referenceRender (const std::map<juce::String, float>& values, int settleBlocks, int blocks)
{
    VectorProcessor reference;
    for (const auto& [id, value] : values)
        setPlain (reference, id.toRawUTF8(), value);
    reference.prepareToPlay (48000.0, Instance::maxBlock);
    juce::AudioBuffer<float> buffer (2, Instance::maxBlock);
    juce::MidiBuffer midi;
    for (int b = 0; b < settleBlocks; ++b)
        reference.processBlock (buffer, midi);

    std::vector<std::vector<float>> out (2);
    for (int b = 0; b < blocks; ++b)
    {
        midi.clear();
        if (b == 0)
        {
            midi.addEvent (juce::MidiMessage::noteOn (1, 48, 0.8f), 0);
            midi.addEvent (juce::MidiMessage::noteOn (1, 55, 0.7f), 100);
            midi.addEvent (juce::MidiMessage::noteOn (1, 64, 0.9f), 300);
        }
        reference.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            out[static_cast<size_t> (c)].insert (out[static_cast<size_t> (c)].end(), buffer.getReadPointer (c),
                                                 buffer.getReadPointer (c) + Instance::maxBlock);
    }
    return out;
}
} // namespace

TEST (ProgramRestore, EveryRestoreOrderEndsWithTheSavedSettings)
{
    Module module;
    ASSERT_NE (module.factory, nullptr) << dlerror();
    VectorProcessor local;
    std::vector<Parameter> parameters;
    {
        Daw probe (module);
        ASSERT_TRUE (probe.instance.ready);
        ASSERT_NE (probe.instance.programParameter, Vst::kNoParamId);
        parameters = parametersOf (probe.instance, local);
    }
    ASSERT_EQ (parameters.size(), 11u);
    for (const auto& p : parameters)
    {
        ASSERT_NE (p.vstId, Vst::kNoParamId) << p.id;
        // The program hook names parameters by this ID, never by their titles.
        EXPECT_EQ (qir::internals::vst3ParamIdOf (p.id), p.vstId) << p.id;
    }

    // Saw Corner with X turned to 0.70: the values the project must come back with.
    const auto& x = parameters.front();
    ASSERT_EQ (x.id, "x");
    const auto tweak = static_cast<double> (x.local->convertTo0to1 (0.7f));
    local.setCurrentProgram (sawCorner);
    setPlain (local, "x", 0.7f);
    std::map<juce::String, float> expected;
    for (const auto& p : parameters)
        expected[p.id] = livePlain (local, p.id.toRawUTF8());

    const auto project = makeProject (module, parameters, x.vstId, tweak);

    struct Order
    {
        const char* name;
        std::function<void (Daw&)> restore;
    };
    const Order orders[] {
        { "Ardour: program, then parameters, then state",
          [&] (Daw& daw) {
              daw.restoreProgram (project.program);
              for (const auto& [id, value] : project.hostValues)
                  daw.setParameter (id, value);
              daw.loadChunk (project.chunk);
          } },
        { "Bitwig: state, then program",
          [&] (Daw& daw) {
              daw.loadChunk (project.chunk);
              daw.chooseProgram (project.program);
          } },
        { "Reaper: state alone", [&] (Daw& daw) { daw.loadChunk (project.chunk); } },
        { "parameters alone",
          [&] (Daw& daw) {
              for (const auto& [id, value] : project.hostValues)
                  daw.setParameter (id, value);
          } },
    };

    for (const auto& order : orders)
    {
        SCOPED_TRACE (order.name);
        Daw daw (module);
        for (const auto& p : parameters)
            daw.view[p.vstId] = daw.instance.controller->getParamNormalized (p.vstId);
        order.restore (daw);
        constexpr int settleBlocks = 3;
        for (int b = 0; b < settleBlocks; ++b)
            daw.block();

        // The processor, the controller and the host's own controls all hold what was saved.
        const auto held = processorValues (daw.instance);
        for (const auto& p : parameters)
        {
            const auto savedNormalised = p.local->convertTo0to1 (expected[p.id]);
            EXPECT_NEAR (held.at (p.id), expected[p.id], std::abs (expected[p.id]) * 1e-6f) << p.id;
            EXPECT_NEAR (daw.instance.controller->getParamNormalized (p.vstId), savedNormalised, 1e-6) << p.id;
            EXPECT_NEAR (daw.view[p.vstId], savedNormalised, 1e-6) << p.id << " as the host shows it";
        }

        // And it sounds like it: a chord rendered with exactly those values.
        constexpr int blocks = 6;
        std::vector<std::vector<float>> rendered (2);
        for (int b = 0; b < blocks; ++b)
        {
            const auto audio = daw.block (b == 0 ? chord() : EventList {});
            for (size_t c = 0; c < 2; ++c)
                rendered[c].insert (rendered[c].end(), audio[c].begin(), audio[c].end());
        }
        const auto reference = referenceRender (expected, settleBlocks, blocks);
        float worst = 0.0f;
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < reference[c].size(); ++i)
                worst = std::max (worst, std::abs (rendered[c][i] - reference[c][i]));
        EXPECT_LE (worst, 1e-6f);
    }
}

// A program the host selects: the controller holds its values at once, the
// host is asked to read them again, and nothing comes back as the user's
// edit or as a change the processor made on its own. Selecting it again
// through the host's program parameter does not reach the plug-in: JUCE's
// VST3 wrapper passes a choice on only when it differs from the current
// program. That is what keeps the state-then-program restore order safe, and
// why a VST3 user re-picks in the plug-in's own preset box (see docs/hosts.md).
TEST (ProgramRestore, TheHostIsToldWhenItsProgramChoiceChangesValues)
{
    Module module;
    ASSERT_NE (module.factory, nullptr) << dlerror();
    Daw daw (module);
    ASSERT_TRUE (daw.instance.ready);
    VectorProcessor local;
    const auto parameters = parametersOf (daw.instance, local);
    for (const auto& p : parameters)
        daw.view[p.vstId] = daw.instance.controller->getParamNormalized (p.vstId);

    constexpr int subSwirl = 2;
    daw.chooseProgram (subSwirl);
    ASSERT_TRUE (daw.awaitValuesChanged());
    daw.block();

    const auto& preset = Presets::getFactoryPresets()[subSwirl];
    const auto held = processorValues (daw.instance);
    for (const auto& p : parameters)
    {
        const auto listed = std::find_if (preset.values.begin(), preset.values.end(), [&] (const auto& v) { return v.first == p.id; });
        const auto expected = listed != preset.values.end() ? listed->second : p.local->convertFrom0to1 (p.local->getDefaultValue());
        EXPECT_NEAR (held.at (p.id), expected, std::abs (expected) * 1e-6f) << p.id;
        EXPECT_NEAR (daw.view[p.vstId], p.local->convertTo0to1 (expected), 1e-6) << p.id << " as the host shows it";
    }
    for (const auto& p : parameters)
    {
        for (const auto& call : daw.log)
            EXPECT_FALSE (call.kind != RecordingComponentHandler::Call::restart && call.id == p.vstId) << p.id << " came back as an edit";
        for (const auto id : daw.reportedByPlugIn)
            EXPECT_NE (id, p.vstId) << p.id << " came back as the processor's own change";
    }

    // Selecting the current program again from the host: it never arrives.
    daw.setParameter (parameters.front().vstId, 0.9);
    daw.block();
    daw.log.clear();
    daw.reportedByPlugIn.clear();
    daw.chooseProgram (subSwirl);
    daw.block();
    daw.block();
    EXPECT_NEAR (processorValues (daw.instance).at ("x"), parameters.front().local->convertFrom0to1 (0.9f), 1e-6f);
    EXPECT_TRUE (daw.log.empty());
    EXPECT_TRUE (daw.reportedByPlugIn.empty());
}

// Where the hook cannot set the values as the host does, the processor sets
// them and tells the host: with no edit controller (another format, no host),
// and while the host's transport plays, when JUCE's controller holds values
// back from the processor.
TEST (ProgramRestore, WithoutTheControllersHelpTheProgramStillApplies)
{
    constexpr int subSwirl = 2;
    const auto& preset = Presets::getFactoryPresets()[subSwirl];
    VectorProcessor local;
    const auto expectedOf = [&] (const juce::RangedAudioParameter& parameter) {
        const auto listed = std::find_if (preset.values.begin(), preset.values.end(),
                                          [&] (const auto& v) { return v.first == parameter.getParameterID(); });
        return listed != preset.values.end() ? listed->second : parameter.convertFrom0to1 (parameter.getDefaultValue());
    };

    {
        SCOPED_TRACE ("no controller");
        struct Heard final : juce::AudioProcessorListener
        {
            void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { indices.insert (index); }
            void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
            std::set<int> indices;
        } heard;
        mark (local);
        local.addListener (&heard);
        local.setCurrentProgram (subSwirl);
        local.removeListener (&heard);

        EXPECT_EQ (local.getCurrentProgram(), subSwirl);
        for (const auto& [id, value] : preset.values)
        {
            auto* parameter = local.apvts.getParameter (id);
            ASSERT_NE (parameter, nullptr) << id;
            EXPECT_NEAR (livePlain (local, id.toRawUTF8()), value, std::abs (value) * 1e-6f) << id;
            EXPECT_EQ (heard.indices.count (parameter->getParameterIndex()), 1u) << id << " was not told to the host";
        }
    }

    {
        SCOPED_TRACE ("transport playing");
        Module module;
        ASSERT_NE (module.factory, nullptr) << dlerror();
        Daw daw (module);
        ASSERT_TRUE (daw.instance.ready);
        const auto parameters = parametersOf (daw.instance, local);
        ASSERT_EQ (parameters.size(), 11u);
        for (const auto& p : parameters)
            daw.view[p.vstId] = daw.instance.controller->getParamNormalized (p.vstId);

        daw.instance.transportPlaying = true;
        daw.block();
        daw.chooseProgram (subSwirl);
        for (int b = 0; b < 3; ++b)
            daw.block();

        const auto held = processorValues (daw.instance);
        for (const auto& p : parameters)
        {
            const auto expected = expectedOf (*p.local);
            const auto normalised = p.local->convertTo0to1 (expected);
            EXPECT_NEAR (held.at (p.id), expected, std::abs (expected) * 1e-6f) << p.id;
            EXPECT_NEAR (daw.instance.controller->getParamNormalized (p.vstId), normalised, 1e-6) << p.id;
            EXPECT_NEAR (daw.view[p.vstId], normalised, 1e-6) << p.id << " as the host shows it";
        }
    }
}
