// The VST3 bundle's factory: JUCE's own (renamed juceGetPluginFactory where
// cmake/Plugin.cmake compiles JUCE's VST3 client), with every component and
// controller it makes wrapped, so that the plug-in knows when a host call is
// in progress on any thread. The deferred calls to the host wait for the end
// of every such call (plugin/DeferredHostCalls.h says why); JUCE's wrapper
// offers no hook of its own for this.
//
// The wrappers answer the interfaces they count and hand the host JUCE's own
// object for any other (an interface a later SDK or JUCE adds), which then
// works uncounted. Audio processing itself (process) is not counted: it is
// the audio thread's, never a reason to hold the host's other calls back. The
// editor's view is JUCE's own, uncounted: JUCE asks the host's frame to resize
// it by its own address, which a wrapped view would not have.
#include "plugin/DeferredHostCalls.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstchannelcontextinfo.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <atomic>
#include <cstring>
#include <utility>

// This is JUCE's factory under the name the build gives it. The exported GetPluginFactory below
// calls it once and wraps what it returns.
extern "C" Steinberg::IPluginFactory* PLUGIN_API juceGetPluginFactory();

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace
{
using namespace Steinberg;
using HostCall = DeferredHostCalls::ScopedHostCall;

// One counted call into the wrapped object's interface.
#define RORORA_COUNTED(interface, result, name, parameters, arguments)                                                                     \
    result PLUGIN_API name parameters override                                                                                             \
    {                                                                                                                                      \
        const HostCall call;                                                                                                               \
        return interface->name arguments;                                                                                                  \
    }

// The wrapped object's interface, when it has it; released with the wrapper.
template <typename Interface>
Interface* queried (FUnknown& object, const TUID wanted)
{
    // Any result but kResultOk leaves the pointer null, so callers need only test the pointer to
    // know whether the object has the interface. A non-null result carries a reference that letGo
    // later drops.
    Interface* found = nullptr;
    if (object.queryInterface (wanted, reinterpret_cast<void**> (&found)) != kResultOk)
        found = nullptr;
    return found;
}

// The field is nulled before release, so a second call, or a field that was never found, does
// nothing.
template <typename Interface>
void letGo (Interface*& held)
{
    if (held != nullptr)
        std::exchange (held, nullptr)->release();
}

// What both wrappers share: reference counting, the wrapped object, and the
// interfaces both of JUCE's objects have.
class Wrapper : public Vst::IUnitInfo, public Vst::IConnectionPoint
{
public:
    // The constructor takes its own reference to the wrapped object, on top of the one queried
    // adds for each optional interface. The wrapper itself starts with one reference, for whoever
    // created it.
    explicit Wrapper (FUnknown& wrapped)
        : object (&wrapped), units (queried<Vst::IUnitInfo> (wrapped, Vst::IUnitInfo_iid)),
          connection (queried<Vst::IConnectionPoint> (wrapped, Vst::IConnectionPoint_iid))
    {
        object->addRef();
    }

    // The destructor is virtual because dropReference deletes through Wrapper. The subclass
    // destructor runs first and lets go of its own interfaces, then these go, with the wrapped
    // object's reference last.
    virtual ~Wrapper()
    {
        letGo (units);
        letGo (connection);
        letGo (object);
    }

    // A copy would share the held interface pointers and release each of them twice.
    Wrapper (const Wrapper&) = delete;
    Wrapper& operator= (const Wrapper&) = delete;

    // Each line defines one override. A HostCall is constructed before the forward to JUCE's
    // object and destroyed after it returns, so the whole call, its result included, falls inside
    // the count. These IUnitInfo methods are reached only when common handed out this interface,
    // that is when units is non-null.
    RORORA_COUNTED (units, int32, getUnitCount, (), ())
    RORORA_COUNTED (units, tresult, getUnitInfo, (int32 index, Vst::UnitInfo& info), (index, info))
    RORORA_COUNTED (units, int32, getProgramListCount, (), ())
    RORORA_COUNTED (units, tresult, getProgramListInfo, (int32 index, Vst::ProgramListInfo& info), (index, info))
    RORORA_COUNTED (units, tresult, getProgramName, (Vst::ProgramListID list, int32 index, Vst::String128 name), (list, index, name))
    RORORA_COUNTED (units, tresult, getProgramInfo, (Vst::ProgramListID list, int32 index, Vst::CString attribute, Vst::String128 value),
                    (list, index, attribute, value))
    RORORA_COUNTED (units, tresult, hasProgramPitchNames, (Vst::ProgramListID list, int32 index), (list, index))
    RORORA_COUNTED (units, tresult, getProgramPitchName, (Vst::ProgramListID list, int32 index, int16 pitch, Vst::String128 name),
                    (list, index, pitch, name))
    RORORA_COUNTED (units, Vst::UnitID, getSelectedUnit, (), ())
    RORORA_COUNTED (units, tresult, selectUnit, (Vst::UnitID unit), (unit))
    RORORA_COUNTED (units, tresult, getUnitByBus,
                    (Vst::MediaType type, Vst::BusDirection direction, int32 bus, int32 channel, Vst::UnitID& unit),
                    (type, direction, bus, channel, unit))
    RORORA_COUNTED (units, tresult, setUnitProgramData, (int32 listOrUnit, int32 index, IBStream* data), (listOrUnit, index, data))

    RORORA_COUNTED (connection, tresult, connect, (Vst::IConnectionPoint * other), (other))
    RORORA_COUNTED (connection, tresult, disconnect, (Vst::IConnectionPoint * other), (other))
    RORORA_COUNTED (connection, tresult, notify, (Vst::IMessage * message), (message))

protected:
    // The interface asked for, as this wrapper's when it counts it.
    tresult answer (const TUID wanted, void** obj, FUnknown* own)
    {
        // When no counted interface matched, the host gets JUCE's object directly, with the
        // reference JUCE's queryInterface adds, and calls through that pointer are not counted.
        if (own == nullptr)
            return object->queryInterface (wanted, obj); // JUCE's own object, uncounted
        *obj = own;
        // A pointer handed out is a reference the host must release, as FUnknown requires.
        addReference();
        return kResultOk;
    }

    // These two interfaces are answered only when the wrapped object has them. Null tells the
    // subclass's queryInterface to try its own interfaces or fall through to JUCE's object.
    FUnknown* common (const TUID wanted)
    {
        if (units != nullptr && FUnknownPrivate::iidEqual (wanted, Vst::IUnitInfo_iid))
            return static_cast<Vst::IUnitInfo*> (this);
        if (connection != nullptr && FUnknownPrivate::iidEqual (wanted, Vst::IConnectionPoint_iid))
            return static_cast<Vst::IConnectionPoint*> (this);
        return nullptr;
    }

    // Every base's addRef reaches this through RORORA_WRAPPER_UNKNOWN, so all interfaces of one
    // wrapper share one count.
    uint32 addReference() { return ++references; }
    // The last release deletes the wrapper. The local HostCall is destroyed only after delete
    // returns, so the destructors and the releases they make count as one host call.
    uint32 dropReference()
    {
        const auto left = --references;
        if (left == 0)
        {
            const HostCall call; // JUCE's teardown of the instance
            delete this;
        }
        return left;
    }

    // This is JUCE's object as given to the constructor, held with the reference taken there.
    // answer forwards unmatched queries to it.
    FUnknown* object;

private:
    Vst::IUnitInfo* units;
    Vst::IConnectionPoint* connection;
    // The count starts at 1 for the creator, and createInstance drops that reference once its
    // queryInterface has taken the host's. It is atomic so that addRef and release from different
    // threads keep one consistent count.
    std::atomic<uint32> references { 1 };
};

// This defines addRef and release once in each final class. The same signatures override the pure
// virtuals of every FUnknown-derived base, so every interface pointer of the object uses the one
// count.
#define RORORA_WRAPPER_UNKNOWN                                                                                                             \
    uint32 PLUGIN_API addRef() override { return addReference(); }                                                                         \
    uint32 PLUGIN_API release() override { return dropReference(); }

// This wraps JUCE's audio component. IComponent is always answered, IAudioProcessor and
// IProcessContextRequirements only when JUCE's object answers them, and the shared IUnitInfo and
// IConnectionPoint come from Wrapper.
class Component final : public Wrapper, public Vst::IComponent, public Vst::IAudioProcessor, public Vst::IProcessContextRequirements
{
public:
    // Each interface is queried again, so every pointer held carries its own reference. The
    // reference passed in stays the caller's to release.
    explicit Component (Vst::IComponent& wrapped)
        : Wrapper (wrapped), component (queried<Vst::IComponent> (wrapped, Vst::IComponent_iid)),
          processor (queried<Vst::IAudioProcessor> (wrapped, Vst::IAudioProcessor_iid)),
          requirements (queried<Vst::IProcessContextRequirements> (wrapped, Vst::IProcessContextRequirements_iid))
    {
    }

    // Only this class's three interfaces are released here; Wrapper's destructor then lets go of
    // the rest.
    ~Component() override
    {
        letGo (component);
        letGo (processor);
        letGo (requirements);
    }

    RORORA_WRAPPER_UNKNOWN

    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        // The search starts from the shared interfaces. The ids checked below differ from those,
        // so at most one branch sets own.
        FUnknown* own = common (wanted);
        // FUnknown and IPluginBase both map to the IComponent base, so every query for the
        // object's identity yields the same pointer, as comparison of FUnknown pointers expects.
        if (FUnknownPrivate::iidEqual (wanted, FUnknown_iid) || FUnknownPrivate::iidEqual (wanted, IPluginBase_iid)
            || FUnknownPrivate::iidEqual (wanted, Vst::IComponent_iid))
            own = static_cast<Vst::IComponent*> (this);
        else if (processor != nullptr && FUnknownPrivate::iidEqual (wanted, Vst::IAudioProcessor_iid))
            own = static_cast<Vst::IAudioProcessor*> (this);
        else if (requirements != nullptr && FUnknownPrivate::iidEqual (wanted, Vst::IProcessContextRequirements_iid))
            own = static_cast<Vst::IProcessContextRequirements*> (this);
        return answer (wanted, obj, own);
    }

    // These are the component's lifecycle, bus and state calls, all counted.
    RORORA_COUNTED (component, tresult, initialize, (FUnknown * context), (context))
    RORORA_COUNTED (component, tresult, terminate, (), ())
    RORORA_COUNTED (component, tresult, getControllerClassId, (TUID id), (id))
    RORORA_COUNTED (component, tresult, setIoMode, (Vst::IoMode mode), (mode))
    RORORA_COUNTED (component, int32, getBusCount, (Vst::MediaType type, Vst::BusDirection direction), (type, direction))
    RORORA_COUNTED (component, tresult, getBusInfo, (Vst::MediaType type, Vst::BusDirection direction, int32 index, Vst::BusInfo& bus),
                    (type, direction, index, bus))
    RORORA_COUNTED (component, tresult, getRoutingInfo, (Vst::RoutingInfo & in, Vst::RoutingInfo& out), (in, out))
    RORORA_COUNTED (component, tresult, activateBus, (Vst::MediaType type, Vst::BusDirection direction, int32 index, TBool state),
                    (type, direction, index, state))
    RORORA_COUNTED (component, tresult, setActive, (TBool state), (state))
    RORORA_COUNTED (component, tresult, setState, (IBStream * state), (state))
    RORORA_COUNTED (component, tresult, getState, (IBStream * state), (state))

    RORORA_COUNTED (processor, tresult, setBusArrangements,
                    (Vst::SpeakerArrangement * inputs, int32 numIns, Vst::SpeakerArrangement* outputs, int32 numOuts),
                    (inputs, numIns, outputs, numOuts))
    RORORA_COUNTED (processor, tresult, getBusArrangement, (Vst::BusDirection direction, int32 index, Vst::SpeakerArrangement& arrangement),
                    (direction, index, arrangement))
    RORORA_COUNTED (processor, tresult, canProcessSampleSize, (int32 size), (size))
    RORORA_COUNTED (processor, uint32, getLatencySamples, (), ())
    RORORA_COUNTED (processor, tresult, setupProcessing, (Vst::ProcessSetup & setup), (setup))
    RORORA_COUNTED (processor, tresult, setProcessing, (TBool state), (state))
    RORORA_COUNTED (processor, uint32, getTailSamples, (), ())
    tresult PLUGIN_API process (Vst::ProcessData& data) override { return processor->process (data); }

    // This is counted only when held; queryInterface hands out the interface only then.
    RORORA_COUNTED (requirements, uint32, getProcessContextRequirements, (), ())

private:
    // Each holds its own reference from queried, or is null when JUCE's object lacked that
    // interface.
    Vst::IComponent* component;
    Vst::IAudioProcessor* processor;
    Vst::IProcessContextRequirements* requirements;
};

// This wraps JUCE's edit controller the same way. IEditController is always answered, and
// IEditController2, IMidiMapping and the channel-context listener only when JUCE's object has
// them.
class Controller final : public Wrapper,
                         public Vst::IEditController,
                         public Vst::IEditController2,
                         public Vst::IMidiMapping,
                         public Vst::ChannelContext::IInfoListener
{
public:
    explicit Controller (Vst::IEditController& wrapped)
        : Wrapper (wrapped), controller (queried<Vst::IEditController> (wrapped, Vst::IEditController_iid)),
          controller2 (queried<Vst::IEditController2> (wrapped, Vst::IEditController2_iid)),
          midiMapping (queried<Vst::IMidiMapping> (wrapped, Vst::IMidiMapping_iid)),
          channelInfo (queried<Vst::ChannelContext::IInfoListener> (wrapped, Vst::ChannelContext::IInfoListener_iid))
    {
    }

    // The four controller interfaces are released here; Wrapper's destructor follows with the
    // shared ones and the object.
    ~Controller() override
    {
        letGo (controller);
        letGo (controller2);
        letGo (midiMapping);
        letGo (channelInfo);
    }

    RORORA_WRAPPER_UNKNOWN

    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        // This follows the same pattern as Component::queryInterface, with the IEditController
        // base as the identity pointer.
        FUnknown* own = common (wanted);
        if (FUnknownPrivate::iidEqual (wanted, FUnknown_iid) || FUnknownPrivate::iidEqual (wanted, IPluginBase_iid)
            || FUnknownPrivate::iidEqual (wanted, Vst::IEditController_iid))
            own = static_cast<Vst::IEditController*> (this);
        else if (controller2 != nullptr && FUnknownPrivate::iidEqual (wanted, Vst::IEditController2_iid))
            own = static_cast<Vst::IEditController2*> (this);
        else if (midiMapping != nullptr && FUnknownPrivate::iidEqual (wanted, Vst::IMidiMapping_iid))
            own = static_cast<Vst::IMidiMapping*> (this);
        else if (channelInfo != nullptr && FUnknownPrivate::iidEqual (wanted, Vst::ChannelContext::IInfoListener_iid))
            own = static_cast<Vst::ChannelContext::IInfoListener*> (this);
        return answer (wanted, obj, own);
    }

    // Only the createView call itself is counted. The IPlugView it returns goes to the host as
    // JUCE made it.
    RORORA_COUNTED (controller, tresult, initialize, (FUnknown * context), (context))
    RORORA_COUNTED (controller, tresult, terminate, (), ())
    RORORA_COUNTED (controller, tresult, setComponentState, (IBStream * state), (state))
    RORORA_COUNTED (controller, tresult, setState, (IBStream * state), (state))
    RORORA_COUNTED (controller, tresult, getState, (IBStream * state), (state))
    RORORA_COUNTED (controller, int32, getParameterCount, (), ())
    RORORA_COUNTED (controller, tresult, getParameterInfo, (int32 index, Vst::ParameterInfo& info), (index, info))
    RORORA_COUNTED (controller, tresult, getParamStringByValue, (Vst::ParamID id, Vst::ParamValue value, Vst::String128 text),
                    (id, value, text))
    RORORA_COUNTED (controller, tresult, getParamValueByString, (Vst::ParamID id, Vst::TChar* text, Vst::ParamValue& value),
                    (id, text, value))
    RORORA_COUNTED (controller, Vst::ParamValue, normalizedParamToPlain, (Vst::ParamID id, Vst::ParamValue value), (id, value))
    RORORA_COUNTED (controller, Vst::ParamValue, plainParamToNormalized, (Vst::ParamID id, Vst::ParamValue value), (id, value))
    RORORA_COUNTED (controller, Vst::ParamValue, getParamNormalized, (Vst::ParamID id), (id))
    RORORA_COUNTED (controller, tresult, setParamNormalized, (Vst::ParamID id, Vst::ParamValue value), (id, value))
    RORORA_COUNTED (controller, tresult, setComponentHandler, (Vst::IComponentHandler * handler), (handler))
    RORORA_COUNTED (controller, IPlugView*, createView, (FIDString name), (name))

    RORORA_COUNTED (controller2, tresult, setKnobMode, (Vst::KnobMode mode), (mode))
    RORORA_COUNTED (controller2, tresult, openHelp, (TBool onlyCheck), (onlyCheck))
    RORORA_COUNTED (controller2, tresult, openAboutBox, (TBool onlyCheck), (onlyCheck))

    RORORA_COUNTED (midiMapping, tresult, getMidiControllerAssignment, (int32 bus, int16 channel, Vst::CtrlNumber number, Vst::ParamID& id),
                    (bus, channel, number, id))

    RORORA_COUNTED (channelInfo, tresult, setChannelContextInfos, (Vst::IAttributeList * list), (list))

private:
    Vst::IEditController* controller;
    Vst::IEditController2* controller2;
    Vst::IMidiMapping* midiMapping;
    Vst::ChannelContext::IInfoListener* channelInfo;
};

// This stands in front of JUCE's factory so that the instances it creates can be wrapped. It
// answers IPluginFactory2 and 3 only when JUCE's factory does.
class Factory final : public IPluginFactory3
{
public:
    // queried adds references to the optional factory interfaces. The IPluginFactory reference
    // itself is the one GetPluginFactory got from JUCE and passed in.
    explicit Factory (IPluginFactory& juceFactory)
        : factory (&juceFactory), factory2 (queried<IPluginFactory2> (juceFactory, IPluginFactory2_iid)),
          factory3 (queried<IPluginFactory3> (juceFactory, IPluginFactory3_iid))
    {
    }

    // The base IPluginFactory, whose reference was taken over from GetPluginFactory, is released
    // last.
    ~Factory()
    {
        letGo (factory3);
        letGo (factory2);
        letGo (factory);
    }

    Factory (const Factory&) = delete;
    Factory& operator= (const Factory&) = delete;

    // Unlike the wrappers, ids this factory does not answer go straight to JUCE's factory.
    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        FUnknown* own = nullptr;
        if (FUnknownPrivate::iidEqual (wanted, FUnknown_iid) || FUnknownPrivate::iidEqual (wanted, IPluginFactory_iid))
            own = static_cast<IPluginFactory*> (this);
        else if (factory2 != nullptr && FUnknownPrivate::iidEqual (wanted, IPluginFactory2_iid))
            own = static_cast<IPluginFactory2*> (this);
        else if (factory3 != nullptr && FUnknownPrivate::iidEqual (wanted, IPluginFactory3_iid))
            own = static_cast<IPluginFactory3*> (this);
        if (own == nullptr)
            return factory->queryInterface (wanted, obj);
        *obj = own;
        addRef();
        return kResultOk;
    }

    // The factory's own reference counting and queries are not counted; only createInstance opens
    // a HostCall.
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override;

    // These are forwarded unchanged, so class ids and descriptions are JUCE's.
    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override { return factory->getFactoryInfo (info); }
    int32 PLUGIN_API countClasses() override { return factory->countClasses(); }
    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override { return factory->getClassInfo (index, info); }
    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
    {
        // This falls back to kNotImplemented when JUCE's factory lacks IPluginFactory2; the next
        // two methods do the same for IPluginFactory3.
        return factory2 != nullptr ? factory2->getClassInfo2 (index, info) : kNotImplemented;
    }
    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override
    {
        return factory3 != nullptr ? factory3->getClassInfoUnicode (index, info) : kNotImplemented;
    }
    tresult PLUGIN_API setHostContext (FUnknown* context) override
    {
        return factory3 != nullptr ? factory3->setHostContext (context) : kNotImplemented;
    }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString wantedIid, void** obj) override
    {
        // The call is counted for the whole creation, JUCE's construction of the instance
        // included.
        const HostCall call;
        *obj = nullptr;
        FUnknown* made = nullptr;
        // JUCE is asked for FUnknown rather than the host's iid, so the result can be tested for
        // both IComponent and IEditController whatever the host asked for.
        if (const auto result = factory->createInstance (cid, FUnknown_iid, reinterpret_cast<void**> (&made)); result != kResultOk)
            return result;

        // An object that is neither a component nor a controller passes through unwrapped.
        FUnknown* wrapped = made;
        // The wrapper takes its own references in its constructor, so both local ones, the queried
        // interface and made, are released here.
        if (auto* component = queried<Vst::IComponent> (*made, Vst::IComponent_iid))
        {
            wrapped = static_cast<Vst::IComponent*> (new Component (*component));
            component->release();
            made->release();
        }
        else if (auto* controller = queried<Vst::IEditController> (*made, Vst::IEditController_iid))
        {
            wrapped = static_cast<Vst::IEditController*> (new Controller (*controller));
            controller->release();
            made->release();
        }

        TUID wanted;
        // The host's iid arrives as a string pointer, but queryInterface takes a TUID array, so
        // sizeof (TUID) bytes are copied into one.
        std::memcpy (wanted, wantedIid, sizeof (TUID));
        // A host asking for IAudioProcessor gets the Component's own pointer: the count goes to 2,
        // and the release below leaves 1 for the host. A host asking for an interface the wrapper
        // does not answer gets JUCE's object instead, and the release below takes the count to 0
        // and deletes the wrapper.
        const auto result = wrapped->queryInterface (wanted, obj);
        wrapped->release();
        return result;
    }

private:
    IPluginFactory* factory;
    IPluginFactory2* factory2;
    IPluginFactory3* factory3;
    // The count starts at 1, the reference GetPluginFactory hands to the host.
    std::atomic<uint32> references { 1 };
};

Factory* theFactory = nullptr; // as JUCE keeps its own: one per loaded module

// Clearing theFactory on the last release lets a later GetPluginFactory build a new factory rather
// than return a deleted one.
uint32 PLUGIN_API Factory::release()
{
    const auto left = --references;
    if (left == 0)
    {
        if (theFactory == this)
            theFactory = nullptr;
        delete this;
    }
    return left;
}

#undef RORORA_COUNTED
#undef RORORA_WRAPPER_UNKNOWN
} // namespace

// While a Factory lives, each call returns it with one more reference. Otherwise a new one is made
// around JUCE's factory, or null is returned when JUCE gives none.
extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    if (theFactory != nullptr)
    {
        theFactory->addRef();
        return theFactory;
    }
    auto* juceFactory = juceGetPluginFactory();
    if (juceFactory == nullptr)
        return nullptr;
    theFactory = new Factory (*juceFactory); // which holds JUCE's now
    return theFactory;
}

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
