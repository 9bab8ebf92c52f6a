/*
 * Gives tests a minimal VST3 host that talks to the built plug-in only through the SDK interfaces.
 * Module loads the shared object and calls its exported entry and factory functions. Instance uses
 * that factory to create, initialize, connect and activate one component and controller pair, then
 * runs blocks, saves state and restores it. The host-side classes implement the interfaces the
 * plug-in calls back into, each answering queryInterface for its own interface and FUnknown
 * without counting references, so they must outlive the plug-in's use of them. An Instance must be
 * destroyed before the Module it came from, because its destructor still calls code inside the
 * loaded library.
 */
#pragma once

// A bare VST3 host for tests: the built bundle's shared object loaded with
// dlopen, and the host side of the SDK interfaces written here, so the tests see
// the plug-in exactly as a DAW does, with no JUCE hosting code in between.
#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstcontextmenu.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The SDK's interfaces have no virtual destructors by design: objects are
// released through their reference counts, never deleted through a base.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace testing_support::vst3
{
using namespace Steinberg;

// Both paths come from the build as preprocessor definitions, so the tests load whatever bundle
// was just built.
inline const std::string bundlePath = RORORA_VST3_BUNDLE;
inline const std::string sharedObject = RORORA_VST3_SHARED_OBJECT;

// The module's exported entry points, as a host calls them.
struct Module
{
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here instead of mid-test.
    // RTLD_LOCAL keeps the plug-in's symbols out of the process's global namespace. Each step
    // tolerates a missing symbol by leaving its field at the default, and the factory is fetched
    // even if ModuleEntry returned false.
    Module()
    {
        handle = dlopen (sharedObject.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        using Entry = bool (*) (void*);
        if (auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry")))
            entered = entry (handle);
        using GetFactory = IPluginFactory* (*)();
        if (auto get = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory")))
            factory = get();
    }

    // Teardown runs in reverse: the factory reference is dropped while the library is still
    // loaded, ModuleExit runs next, and dlclose comes last because after it no plug-in code may
    // run.
    ~Module()
    {
        if (factory != nullptr)
            factory->release();
        if (handle != nullptr)
        {
            using Exit = bool (*)();
            if (auto exit = reinterpret_cast<Exit> (dlsym (handle, "ModuleExit")))
                exit();
            dlclose (handle);
        }
    }

    // A copy would release the factory and dlclose the handle a second time.
    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    // Null when dlopen failed, and then dlerror explains why.
    void* handle = nullptr;
    // True only when ModuleEntry was found and returned true.
    bool entered = false;
    // Holds the one reference GetPluginFactory handed out, which the destructor releases.
    IPluginFactory* factory = nullptr;
};

// Host-side objects live on the test's stack; reference counting is moot.
#define RORORA_TEST_UNKNOWN(Interface)                                                                                                     \
    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override                                                             \
    {                                                                                                                                      \
        if (FUnknownPrivate::iidEqual (wanted, Interface::iid) || FUnknownPrivate::iidEqual (wanted, FUnknown::iid))                       \
        {                                                                                                                                  \
            *obj = this;                                                                                                                   \
            return kResultOk;                                                                                                              \
        }                                                                                                                                  \
        *obj = nullptr;                                                                                                                    \
        return kNoInterface;                                                                                                               \
    }                                                                                                                                      \
    uint32 PLUGIN_API addRef() override { return 1; }                                                                                      \
    uint32 PLUGIN_API release() override { return 1; }

// An in-memory IBStream. It is built empty for the plug-in to write into (getState), or filled
// with bytes for it to read (setState). Read, write and seek share one position.
class Stream final : public IBStream
{
public:
    Stream() = default;
    explicit Stream (std::vector<char> bytesToRead) : bytes (std::move (bytesToRead)) {}

    RORORA_TEST_UNKNOWN (IBStream)

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // A short read is not an error: the count shrinks to what is left and numBytesRead reports
        // it. For example, with 10 bytes, position 8 and a request for 4, available is 2 and 2
        // bytes are copied. A negative request or a position at the end copies nothing.
        const auto available = static_cast<int64> (bytes.size()) - position;
        const auto count = static_cast<int32> (std::clamp<int64> (numBytes, 0, std::max<int64> (available, 0)));
        std::memcpy (buffer, bytes.data() + position, static_cast<size_t> (count));
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = count;
        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        // The callback is taken out of the member before it runs, so it fires once, and a write
        // made from inside it does not run it again.
        if (numBytes < 0)
            return kInvalidArgument;
        if (beforeWrite)
            std::exchange (beforeWrite, nullptr)();
        // Writing past the end grows the buffer. For example, with size 4 and position 2, writing
        // 5 bytes resizes to 7 and leaves the position at 7.
        const auto end = static_cast<size_t> (position + numBytes);
        if (bytes.size() < end)
            bytes.resize (end);
        std::memcpy (bytes.data() + position, buffer, static_cast<size_t> (numBytes));
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // The base is 0 for kIBSeekSet, the current position for kIBSeekCur, and the size for any
        // other mode. The target is clamped to [0, size], so seeking -3 from the end of 10 bytes
        // gives 7, and seeking +5 from 8 stops at 10.
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : static_cast<int64> (bytes.size());
        position = std::clamp<int64> (base + pos, 0, static_cast<int64> (bytes.size()));
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;
        return kResultOk;
    }

    // Public so tests can read what the plug-in wrote.
    std::vector<char> bytes;
    // Run once, before the first write: a slow disk, or whatever the host does meanwhile.
    std::function<void()> beforeWrite;

private:
    int64 position = 0;
};

// Passed to both component and controller at initialize. Its createInstance refuses every request,
// so the plug-in cannot get host-made objects from it.
class HostApplication final : public Vst::IHostApplication
{
public:
    RORORA_TEST_UNKNOWN (Vst::IHostApplication)

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        // sizeof includes the terminating zero, so the name copied into the String128 ends
        // properly.
        const char16_t text[] = u"rorora test host";
        std::memcpy (name, text, sizeof (text));
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }
};

// Points for one parameter, kept in the order they were added rather than sorted by offset.
class ParamValueQueue final : public Vst::IParamValueQueue
{
public:
    explicit ParamValueQueue (Vst::ParamID idToUse) : id (idToUse) {}

    RORORA_TEST_UNKNOWN (Vst::IParamValueQueue)

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32> (points.size()); }

    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
    {
        // An out-of-range index returns kResultFalse and leaves the outputs untouched.
        if (index < 0 || index >= getPointCount())
            return kResultFalse;
        sampleOffset = points[static_cast<size_t> (index)].first;
        value = points[static_cast<size_t> (index)].second;
        return kResultTrue;
    }

    // A later point at the same offset replaces the earlier one, as DAWs' queues do.
    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override
    {
        // A linear search by offset. Adding (0, 0.2), then (64, 0.5), then (0, 0.9) leaves [(0,
        // 0.9), (64, 0.5)] and returns index 0 for the third call.
        for (size_t i = 0; i < points.size(); ++i)
            if (points[i].first == sampleOffset)
            {
                points[i].second = value;
                index = static_cast<int32> (i);
                return kResultTrue;
            }
        points.emplace_back (sampleOffset, value);
        index = static_cast<int32> (points.size() - 1);
        return kResultTrue;
    }

    // Public so tests can build input queues directly and inspect the plug-in's output queues.
    Vst::ParamID id;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};

// Serves as the input changes a test fills in and as the output changes the plug-in fills through
// addParameterData.
class ParameterChanges final : public Vst::IParameterChanges
{
public:
    RORORA_TEST_UNKNOWN (Vst::IParameterChanges)

    int32 PLUGIN_API getParameterCount() override { return static_cast<int32> (queues.size()); }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        // Returns null for an out-of-range index, as the interface allows.
        return index >= 0 && index < getParameterCount() ? &queues[static_cast<size_t> (index)] : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        // Keeps one queue per parameter: asking again for the same id returns the existing queue
        // and its index.
        for (size_t i = 0; i < queues.size(); ++i)
            if (queues[i].id == id)
            {
                index = static_cast<int32> (i);
                return &queues[i];
            }
        queues.emplace_back (id);
        index = static_cast<int32> (queues.size() - 1);
        return &queues.back();
    }

    // The last value of each parameter in the block.
    std::map<Vst::ParamID, Vst::ParamValue> lastValues() const
    {
        // Parameters whose queue has no points are left out. The value taken is the last point
        // added, which is not necessarily the one at the largest offset.
        std::map<Vst::ParamID, Vst::ParamValue> values;
        for (const auto& queue : queues)
            if (! queue.points.empty())
                values[queue.id] = queue.points.back().second;
        return values;
    }

    // Queues are handed out by pointer: reserve so none moves while the plug-in holds one.
    ParameterChanges() { queues.reserve (4096); }

    std::vector<ParamValueQueue> queues;
};

// Notes the test queues for the plug-in's event input bus, read back by index.
class EventList final : public Vst::IEventList
{
public:
    RORORA_TEST_UNKNOWN (Vst::IEventList)

    int32 PLUGIN_API getEventCount() override { return static_cast<int32> (events.size()); }

    tresult PLUGIN_API getEvent (int32 index, Vst::Event& e) override
    {
        if (index < 0 || index >= getEventCount())
            return kResultFalse;
        // Copies the event out by value.
        e = events[static_cast<size_t> (index)];
        return kResultOk;
    }

    tresult PLUGIN_API addEvent (Vst::Event& e) override
    {
        events.push_back (e);
        return kResultOk;
    }

    // Every other field stays zero from value-initialization, such as the channel, tuning and
    // length. noteId -1 follows the SDK convention for an event that carries no note id.
    void noteOn (int16 pitch, float velocity, int32 offset)
    {
        Vst::Event e {};
        e.type = Vst::Event::kNoteOnEvent;
        e.sampleOffset = offset;
        e.noteOn.pitch = pitch;
        e.noteOn.velocity = velocity;
        e.noteOn.noteId = -1;
        events.push_back (e);
    }

    std::vector<Vst::Event> events;
};

// What the host was told, in order. The wrapper may call from its own message
// thread (a deferred restart), so every record is taken under a lock. Like a
// DAW, it offers a context menu for a parameter (IComponentHandler3): the
// request and where the plug-in pops it up are recorded too.
class RecordingComponentHandler final : public Vst::IComponentHandler, public Vst::IComponentHandler3
{
public:
    // One recorded callback. Fields that a kind does not use are left at 0.
    struct Call
    {
        // menu: id is the parameter asked about; popup: value and flags are x and y.
        enum Kind { begin, perform, end, restart, menu, popup } kind;
        Vst::ParamID id;
        double value;
        int32 flags;
    };

    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        // With two interface bases, each match is cast to its own base subobject, because a plain
        // this would have the wrong layout for one of them.
        if (FUnknownPrivate::iidEqual (wanted, Vst::IComponentHandler3::iid))
        {
            *obj = static_cast<Vst::IComponentHandler3*> (this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual (wanted, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual (wanted, FUnknown::iid))
        {
            *obj = static_cast<Vst::IComponentHandler*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // Lives on the test's stack like the other host objects, so the counts are not tracked.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API beginEdit (Vst::ParamID id) override { return record ({ Call::begin, id, 0.0, 0 }); }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override { return record ({ Call::perform, id, value, 0 }); }
    tresult PLUGIN_API endEdit (Vst::ParamID id) override { return record ({ Call::end, id, 0.0, 0 }); }
    // A restart has no parameter, so id is 0 and the restart flags go in flags.
    tresult PLUGIN_API restartComponent (int32 flags) override { return record ({ Call::restart, 0, 0.0, flags }); }

    // The menu call is recorded with kNoParamId when the plug-in asks without a parameter. The
    // same member menu is returned on every call.
    Vst::IContextMenu* PLUGIN_API createContextMenu (IPlugView*, const Vst::ParamID* id) override
    {
        record ({ Call::menu, id != nullptr ? *id : Vst::kNoParamId, 0.0, 0 });
        return &contextMenu;
    }

    // Takes the calls recorded since the last take.
    std::vector<Call> take()
    {
        // The lock and exchange hand over everything recorded so far and leave the list empty for
        // the next take.
        const std::scoped_lock lock (mutex);
        return std::exchange (calls, {});
    }

private:
    // Every callback funnels through here, including the nested menu's popup, so all records share
    // one lock and one order.
    tresult record (Call call)
    {
        const std::scoped_lock lock (mutex);
        calls.push_back (call);
        return kResultOk;
    }

    // An empty menu that notes where it was asked to open.
    class ContextMenu final : public Vst::IContextMenu
    {
    public:
        // Keeps a reference back to the handler that owns it, so its popup lands in the same
        // record.
        explicit ContextMenu (RecordingComponentHandler& ownerToTell) : owner (ownerToTell) {}

        RORORA_TEST_UNKNOWN (Vst::IContextMenu)

        int32 PLUGIN_API getItemCount() override { return 0; }
        tresult PLUGIN_API getItem (int32, Item&, Vst::IContextMenuTarget**) override { return kResultFalse; }
        tresult PLUGIN_API addItem (const Item&, Vst::IContextMenuTarget*) override { return kResultOk; }
        tresult PLUGIN_API removeItem (const Item&, Vst::IContextMenuTarget*) override { return kResultOk; }
        // Packs the popup position into the record: x goes in value and y in flags.
        tresult PLUGIN_API popup (UCoord x, UCoord y) override { return owner.record ({ Call::popup, 0, static_cast<double> (x), y }); }

    private:
        RecordingComponentHandler& owner;
    };

    std::mutex mutex;
    std::vector<Call> calls;
    // Declared after mutex and calls, so those are constructed before the menu that records into
    // them.
    ContextMenu contextMenu { *this };
};

#undef RORORA_TEST_UNKNOWN

// One instance of the plug-in: component and controller, connected directly
// (the plug-in's own pair), set up for 48 kHz stereo in blocks of up to 512.
class Instance
{
public:
    // The largest block announced in setupProcessing. Blocks passed to process should not exceed
    // it.
    static constexpr int maxBlock = 512;

    // Each failing step returns early and leaves ready false. The destructor then releases
    // whatever was obtained, because each pointer stays null until its call succeeds.
    explicit Instance (Module& module, Vst::IComponentHandler* handler)
    {
        IPluginFactory2* factory2 = nullptr;
        if (module.factory == nullptr
            || module.factory->queryInterface (IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)) != kResultOk)
            return;

        for (int32 i = 0; i < factory2->countClasses(); ++i)
        {
            PClassInfo2 info {};
            if (factory2->getClassInfo2 (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory2->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        }
        // Only the IPluginFactory2 reference taken here is dropped. The controller is still
        // created through module.factory below.
        factory2->release();
        // hostApplication is a member, so it lives as long as the component and controller that
        // were given it.
        if (component == nullptr || component->initialize (&hostApplication) != kResultOk)
            return;

        TUID controllerId;
        // Asks the component which controller class belongs to it and creates that class, as a
        // host does, instead of picking it from the class list.
        if (component->getControllerClassId (controllerId) != kResultOk
            || module.factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) != kResultOk
            || controller->initialize (&hostApplication) != kResultOk)
            return;

        // Each side connects to the other, so messages can pass in both directions between the
        // component and the controller.
        component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
        controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));
        if (componentPoint == nullptr || controllerPoint == nullptr)
            return;
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        controller->setComponentHandler (handler);

        // Follows the SDK's order: setupProcessing, then bus activation, then setActive, and
        // setProcessing last. Only output audio bus 0 and input event bus 0 are switched on.
        if (component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)) != kResultOk)
            return;
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlock, 48000.0 };
        processor->setupProcessing (setup);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        component->activateBus (Vst::kEvent, Vst::kInput, 0, true);
        component->setActive (true);
        processor->setProcessing (true);

        // Maps each UTF-16 title to its id. A repeated title keeps the later id, and if several
        // parameters carry the program-change flag, the last one wins.
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            controller->getParameterInfo (i, info);
            if ((info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
                programParameter = info.id;
            idsByTitle[juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title)))] =
                info.id;
        }
        // Set only once every step has succeeded.
        ready = true;
    }

    // Undoes the constructor in reverse: processing stops before deactivation, the connection is
    // broken before release, and the controller drops the handler before it terminates.
    ~Instance()
    {
        if (processor != nullptr)
        {
            processor->setProcessing (false);
            component->setActive (false);
            processor->release();
        }
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        if (componentPoint != nullptr)
            componentPoint->release();
        if (controllerPoint != nullptr)
            controllerPoint->release();
        if (controller != nullptr)
        {
            controller->setComponentHandler (nullptr);
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    // Returns kNoParamId for a title the plug-in does not expose.
    Vst::ParamID idOf (const juce::String& title) const
    {
        const auto found = idsByTitle.find (title);
        return found != idsByTitle.end() ? found->second : Vst::kNoParamId;
    }

    // One block: the given parameter changes and notes in, the plug-in's own
    // parameter changes out. Returns the block's audio, channel by channel.
    std::vector<std::vector<float>> process (int numSamples, ParameterChanges& in, ParameterChanges& out, EventList& events)
    {
        // Two zero-filled channels of numSamples each, which the plug-in writes into directly.
        std::vector<std::vector<float>> audio (2, std::vector<float> (static_cast<size_t> (numSamples)));
        float* channels[] { audio[0].data(), audio[1].data() };
        // One stereo output bus and no audio inputs, matching the buses activated in the
        // constructor.
        Vst::AudioBusBuffers outputs {};
        outputs.numChannels = 2;
        outputs.channelBuffers32 = channels;

        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = numSamples;
        data.numOutputs = 1;
        data.outputs = &outputs;
        data.inputParameterChanges = &in;
        data.outputParameterChanges = &out;
        data.inputEvents = &events;
        // With transportPlaying false, no process context is passed at all. When one is passed,
        // its sample rate matches the setup.
        Vst::ProcessContext context {};
        context.state = transportPlaying ? Vst::ProcessContext::kPlaying : 0;
        context.sampleRate = 48000.0;
        data.processContext = transportPlaying ? &context : nullptr;
        processor->process (data);
        return audio;
    }

    // getState writes into an empty stream, and the bytes it wrote are returned.
    std::vector<char> componentState()
    {
        Stream stream;
        component->getState (&stream);
        return stream.bytes;
    }

    // The host's restore of a saved chunk: the component first, then the
    // controller is given the same bytes, as the SDK prescribes.
    void restoreComponentState (const std::vector<char>& bytes)
    {
        // Each side gets a fresh stream starting at position 0, so the controller reads from the
        // start instead of where the component stopped.
        Stream forComponent (bytes);
        component->setState (&forComponent);
        Stream forController (bytes);
        controller->setComponentState (&forController);
    }

    bool ready = false;
    // Told to the plug-in with every block, as hosts do.
    bool transportPlaying = false;
    HostApplication hostApplication;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    // Stays kNoParamId when no parameter has the program-change flag.
    Vst::ParamID programParameter = Vst::kNoParamId;
    std::map<juce::String, Vst::ParamID> idsByTitle;
};

// The plug-in's parameter tree inside a VST3 component state (JUCE appends
// its own private data after ours).
inline juce::ValueTree parameterTreeIn (const std::vector<char>& componentState)
{
    // sizeof includes the trailing zero, so the search matches the whole name with its terminator,
    // which lets it find the start of a serialized tree of that type rather than a longer name
    // beginning with these letters.
    static constexpr char root[] = "PARAMETERS";
    const auto found = std::search (componentState.begin(), componentState.end(), root, root + sizeof (root));
    // Returns an invalid tree when the state holds no such tree.
    if (found == componentState.end())
        return {};
    const auto offset = static_cast<size_t> (found - componentState.begin());
    // Parses from the match onward, passing every remaining byte of the state.
    return juce::ValueTree::readFromData (componentState.data() + offset, componentState.size() - offset);
}
} // namespace testing_support::vst3

#pragma GCC diagnostic pop
