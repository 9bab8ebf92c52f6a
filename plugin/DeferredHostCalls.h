#pragma once

#include <juce_events/juce_events.h>

#include <pluginterfaces/vst/ivstcontextmenu.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstplugview.h>

#include <atomic>
#include <memory>

// The host's component handler as JUCE's VST3 wrapper sees it once it is
// interposed. A DAW may hold a lock of its own while it calls the plug-in
// (Ardour holds one while it loads a program), and a thread calling back into
// the host while that call is in progress waits on it: for good if it is the
// thread the host called on, or if the host's call waits for that thread
// (JUCE's wrapper takes JUCE's message-manager lock inside some calls on
// Linux, and the thread calling back may be JUCE's message thread). So
// nothing goes back to the host while the host is inside a call into the
// plug-in, on any thread:
//  - a restart request or a dirty mark always follows later, from the message
//    loop, merged with any others that came meanwhile (they only ask the host
//    to read again, which it may do at any later time);
//  - an edit (begin, perform, end, group edits) made while a host call is in
//    progress, or while earlier edits still wait, waits too, so that edits
//    reach the host in the order they were made;
//  - what waits goes out from the message loop once no host call is in
//    progress (the last one to end wakes it);
//  - anything else (a context menu, which the editor needs at once) passes through.
// Dropped by the host (its controller lets go of it) with edits still waiting,
// it closes every gesture the host saw begin, and sends nothing else.
// The SDK's interfaces have no virtual destructors by design: objects go
// through their reference counts, never deleted through a base.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif
class DeferredHostCalls final : public Steinberg::Vst::IComponentHandler,
                                public Steinberg::Vst::IComponentHandler2,
                                public Steinberg::Vst::IComponentHandler3
{
public:
    // The host's handler this one stands in front of (held until released).
    explicit DeferredHostCalls (Steinberg::Vst::IComponentHandler& host);
    ~DeferredHostCalls();

    // True when the handler is one of these.
    static bool isDeferring (Steinberg::FUnknown* handler);

    // Around every call the host makes into the plug-in (its component and
    // controller, on any thread; not the audio processing itself).
    class ScopedHostCall
    {
    public:
        ScopedHostCall();
        ~ScopedHostCall();
        ScopedHostCall (const ScopedHostCall&) = delete;
        ScopedHostCall& operator= (const ScopedHostCall&) = delete;
    };
    // True while any host call is in progress, on any thread.
    static bool isHostCallInProgress();

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override;

    Steinberg::tresult PLUGIN_API setDirty (Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API requestOpenEditor (Steinberg::FIDString name) override;
    Steinberg::tresult PLUGIN_API startGroupEdit() override;
    Steinberg::tresult PLUGIN_API finishGroupEdit() override;

    Steinberg::Vst::IContextMenu* PLUGIN_API createContextMenu (Steinberg::IPlugView* plugView,
                                                                const Steinberg::Vst::ParamID* paramID) override;

    struct Waiting; // what waits, shared with the message loop's callbacks

private:
    std::atomic<Steinberg::uint32> references { 1 };
    std::shared_ptr<Waiting> waiting;
    bool hasHost2 = false, hasHost3 = false;
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
