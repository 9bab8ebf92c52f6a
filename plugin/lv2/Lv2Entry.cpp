// The LV2 entry points, around JUCE's (renamed by the build): LV2 hosts learn
// a parameter's value only from the plug-in's notify port, and JUCE's wrapper
// says a value only when it changes after load and never answers a host's
// patch:Get. Here every value is said after the values were replaced
// wholesale (a new instance, a program, a restored state) and whenever a
// host asks, appended to what JUCE's own run wrote, from plain reads of the
// parameters' values: nothing allocates or locks on the audio thread.
//
// A host saves the plug-in's state only when it knows that state changed. It
// knows when it changed it itself (patch:Set, a restored state or preset);
// every other change (the editor, the preset box, anything on the audio thread
// that is not the host's) is told with state:StateChanged on the notify port,
// once a drag ends rather than at each of its steps.
#include "plugin/PluginProcessor.h"
#if RORORA_X11_DESKTOP
#include "lib/ui/XDesktopSettings.h"
#include "plugin/lv2/GtkScaledWindow.h"

#include <dlfcn.h>
#endif

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" const LV2_Descriptor* juceLv2Descriptor (uint32_t index);
extern "C" const LV2UI_Descriptor* juceLv2UiDescriptor (uint32_t index);

namespace
{
// One patch:Set of a float as the forge writes it: the event's time and
// header, the object's body, and the property and value entries.
constexpr uint32_t bytesPerValue = 72;
// An empty object event: time, header and the object's body.
constexpr uint32_t bytesPerNotice = 24;

// How often a host hears state:StateChanged: once a gesture ends, changes
// without one (the preset box) at most every 100 ms apart, and while a gesture
// stays open (a long drag, or one never closed) once it has been so a second.
constexpr double noticeGapSeconds = 0.1;
constexpr double noticeGapInGestureSeconds = 1.0;

const LV2_Descriptor& juceDescriptor()
{
    static const LV2_Descriptor& descriptor = *juceLv2Descriptor (0);
    return descriptor;
}

const void* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

struct Parameter
{
    LV2_URID property;
    // The plain value the parameter holds: what a host shows and what the
    // Turtle's default is. Its normalised value turned back is a float round
    // trip through the skewed range (7999.999 for 8000), and so is the
    // parameter state's raw value.
    const juce::AudioParameterFloat* parameter;
    float plain() const { return parameter->get(); }
};

class Instance : private juce::AudioProcessorListener
{
public:
    Instance (LV2_Handle wrappedInstance, VectorProcessor& p, const LV2_URID_Map& map, double sampleRate)
        : wrapped (wrappedInstance), processor (p), noticeGap (static_cast<uint64_t> (sampleRate * noticeGapSeconds)),
          noticeGapInGesture (static_cast<uint64_t> (sampleRate * noticeGapInGestureSeconds))
    {
        const auto urid = [&map] (const char* uri) { return map.map (map.handle, uri); };
        atomObject = urid (LV2_ATOM__Object);
        atomBlank = urid (LV2_ATOM__Blank);
        atomUrid = urid (LV2_ATOM__URID);
        atomFloat = urid (LV2_ATOM__Float);
        patchGet = urid (LV2_PATCH__Get);
        patchSet = urid (LV2_PATCH__Set);
        patchProperty = urid (LV2_PATCH__property);
        patchValue = urid (LV2_PATCH__value);
        stateChanged = urid (LV2_STATE__StateChanged);
        lv2_atom_forge_init (&forge, const_cast<LV2_URID_Map*> (&map));

        // JUCE's port order: audio inputs, audio outputs, then the control
        // and notify sequences.
        controlPort = static_cast<uint32_t> (processor.getTotalNumInputChannels() + processor.getTotalNumOutputChannels());
        notifyPort = controlPort + 1;

        for (auto* parameter : processor.getParameters())
            if (auto* floating = dynamic_cast<juce::AudioParameterFloat*> (parameter))
                parameters.push_back (
                    { urid ((juce::String (JucePlugin_LV2URI) + ":" + floating->getParameterID()).toRawUTF8()), floating });
        processor.addListener (this);
    }

    // Before JUCE's cleanup deletes the processor.
    void stopListening() { processor.removeListener (this); }

    void connect (uint32_t port, void* data)
    {
        if (port == controlPort)
            control = static_cast<const LV2_Atom_Sequence*> (data);
        else if (port == notifyPort)
            notify = static_cast<LV2_Atom_Sequence*> (data);
        juceDescriptor().connect_port (wrapped, port, data);
    }

    void run (uint32_t numSamples)
    {
        const auto asked = hostAsks();
        const uint32_t capacity = notify != nullptr ? notify->atom.size : 0;
        {
            const HostCall call (runThread);
            juceDescriptor().run (wrapped, numSamples);
        }
        hostSets.store (0, std::memory_order_relaxed);
        sayPlainValuesInJucesMessages();

        pending = processor.takeValuesReplaced() || pending || asked.all;
        if (pending)
            pending = ! sayValues (capacity, 0);
        else if (asked.one != 0)
            sayValues (capacity, asked.one);

        tellStateChanged (numSamples, capacity);
    }

    // The host's own restore: what it sets it knows.
    template <typename Restore>
    auto restore (Restore&& restoreWith)
    {
        const HostCall call (restoreThread);
        return restoreWith();
    }

    const LV2_Handle wrapped;

private:
    // Marks the thread inside one of the host's calls into us, so that the
    // changes that call makes are not told back to it as changes of our own.
    class HostCall
    {
    public:
        explicit HostCall (std::atomic<std::thread::id>& t) : thread (t) { thread.store (std::this_thread::get_id()); }
        ~HostCall() { thread.store (std::thread::id()); }
        HostCall (const HostCall&) = delete;
        HostCall& operator= (const HostCall&) = delete;

    private:
        std::atomic<std::thread::id>& thread;
    };

    // One bit per parameter (eleven now); one past the 64th would count its
    // changes as never in a gesture and never the host's own.
    static uint64_t bitOf (int parameterIndex) { return parameterIndex >= 0 && parameterIndex < 64 ? uint64_t (1) << parameterIndex : 0; }

    // Called on whichever thread changed the value: atomics only.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        const auto self = std::this_thread::get_id();
        if (self == restoreThread.load())
            return;
        // In our run, the host's patch:Sets are the host's; anything else
        // there (a controller the plug-in maps itself) is a change of ours.
        if (self == runThread.load() && (hostSets.load (std::memory_order_relaxed) & bitOf (index)) != 0)
            return;
        if (const auto* bypass = processor.getBypassParameter(); bypass != nullptr && bypass->getParameterIndex() == index)
            return;
        stateDirty.store (true);
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { openGestures.fetch_or (bitOf (index)); }

    // A gesture only holds back the notice of what changed during it.
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { openGestures.fetch_and (~bitOf (index)); }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void tellStateChanged (uint32_t numSamples, uint32_t capacity)
    {
        samplesSinceNotice += numSamples;
        if (! stateDirty.load())
        {
            dirtyFor = 0;
            return;
        }
        dirtyFor += numSamples;
        const bool due = openGestures.load() == 0 ? samplesSinceNotice >= noticeGap : dirtyFor >= noticeGapInGesture;
        if (! due || ! stateDirty.exchange (false))
            return;
        if (sayStateChanged (capacity))
            samplesSinceNotice = dirtyFor = 0;
        else
            stateDirty.store (true);
    }

    struct Request
    {
        bool all = false;
        LV2_URID one = 0;
    };

    // A patch:Get names one property or, without one, asks for them all. The
    // parameters the host sets in this block are noted as its own.
    Request hostAsks()
    {
        Request request;
        if (control == nullptr)
            return request;
        uint64_t sets = 0;
        LV2_ATOM_SEQUENCE_FOREACH (control, event)
        {
            if (event->body.type != atomObject && event->body.type != atomBlank)
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != patchGet && object->body.otype != patchSet)
                continue;
            const LV2_Atom* property = nullptr;
            lv2_atom_object_get (object, patchProperty, &property, 0);
            const LV2_URID named =
                property != nullptr && property->type == atomUrid ? reinterpret_cast<const LV2_Atom_URID*> (property)->body : 0;
            if (object->body.otype == patchSet)
            {
                for (const auto& p : parameters)
                    if (p.property == named)
                        sets |= bitOf (p.parameter->getParameterIndex());
            }
            else if (named != 0)
                request.one = named;
            else
                request.all = true;
        }
        hostSets.store (sets, std::memory_order_relaxed);
        return request;
    }

    // JUCE's run says a changed value as its normalised value turned back:
    // the plain value goes in its place.
    void sayPlainValuesInJucesMessages()
    {
        if (notify == nullptr)
            return;
        LV2_ATOM_SEQUENCE_FOREACH (notify, event)
        {
            if (event->body.type != atomObject && event->body.type != atomBlank)
                continue;
            auto* object = reinterpret_cast<LV2_Atom_Object*> (&event->body);
            if (object->body.otype != patchSet)
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, patchProperty, &property, patchValue, &value, 0);
            if (property == nullptr || property->type != atomUrid || value == nullptr || value->type != atomFloat)
                continue;
            for (const auto& p : parameters)
                if (p.property == reinterpret_cast<const LV2_Atom_URID*> (property)->body)
                    const_cast<LV2_Atom_Float*> (reinterpret_cast<const LV2_Atom_Float*> (value))->body = p.plain();
        }
    }

    // Appends patch:Sets after what JUCE's run wrote, at the time of its last
    // event so the sequence stays in order. False when the host's buffer has
    // no room for them all: nothing is written, and they go with a later block.
    bool sayValues (uint32_t capacity, LV2_URID only)
    {
        if (notify == nullptr || notify->atom.size < sizeof (LV2_Atom_Sequence_Body))
            return false;

        uint32_t count = 0;
        for (const auto& p : parameters)
            count += only == 0 || p.property == only ? 1u : 0u;
        if (count == 0)
            return true;
        if (capacity < notify->atom.size || capacity - notify->atom.size < count * bytesPerValue)
            return false;

        LV2_Atom_Forge_Frame sequence;
        const auto time = appendToSequence (capacity, sequence);
        for (const auto& p : parameters)
        {
            if (only != 0 && p.property != only)
                continue;
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, time);
            lv2_atom_forge_object (&forge, &object, 0, patchSet);
            lv2_atom_forge_key (&forge, patchProperty);
            lv2_atom_forge_urid (&forge, p.property);
            lv2_atom_forge_key (&forge, patchValue);
            lv2_atom_forge_float (&forge, p.plain());
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);
        return true;
    }

    bool sayStateChanged (uint32_t capacity)
    {
        if (notify == nullptr || notify->atom.size < sizeof (LV2_Atom_Sequence_Body) || capacity < notify->atom.size
            || capacity - notify->atom.size < bytesPerNotice)
            return false;
        LV2_Atom_Forge_Frame sequence, object;
        const auto time = appendToSequence (capacity, sequence);
        lv2_atom_forge_frame_time (&forge, time);
        lv2_atom_forge_object (&forge, &object, 0, stateChanged);
        lv2_atom_forge_pop (&forge, &object);
        lv2_atom_forge_pop (&forge, &sequence);
        return true;
    }

    // Sets the forge after the last event in the notify port, at that
    // event's time so the sequence stays in order; returns the time.
    int64_t appendToSequence (uint32_t capacity, LV2_Atom_Forge_Frame& sequence)
    {
        int64_t time = 0;
        LV2_ATOM_SEQUENCE_FOREACH (notify, event)
        time = event->time.frames;

        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (notify), sizeof (LV2_Atom) + capacity);
        forge.offset = sizeof (LV2_Atom) + notify->atom.size;
        lv2_atom_forge_push (&forge, &sequence, reinterpret_cast<LV2_Atom_Forge_Ref> (notify));
        return time;
    }

    VectorProcessor& processor;
    std::vector<Parameter> parameters;
    uint32_t controlPort = 0, notifyPort = 0;
    const LV2_Atom_Sequence* control = nullptr;
    LV2_Atom_Sequence* notify = nullptr;
    LV2_Atom_Forge forge {};
    LV2_URID atomObject = 0, atomBlank = 0, atomUrid = 0, atomFloat = 0;
    LV2_URID patchGet = 0, patchSet = 0, patchProperty = 0, patchValue = 0, stateChanged = 0;
    bool pending = false;

    std::atomic<std::thread::id> runThread {}, restoreThread {};
    std::atomic<uint64_t> hostSets { 0 }, openGestures { 0 };
    std::atomic<bool> stateDirty { false };
    const uint64_t noticeGap, noticeGapInGesture;
    uint64_t samplesSinceNotice = std::numeric_limits<uint64_t>::max() / 2, dirtyFor = 0;
    static_assert (std::atomic<std::thread::id>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free);
};

Instance& instanceOf (LV2_Handle handle) { return *static_cast<Instance*> (handle); }

// JUCE's state callbacks take its own instance.
const LV2_State_Interface* juceState()
{
    static const auto* state = static_cast<const LV2_State_Interface*> (juceDescriptor().extension_data (LV2_STATE__interface));
    return state;
}

const LV2_State_Interface stateInterface {
    [] (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle sh, uint32_t flags, const LV2_Feature* const* features) {
        return juceState()->save (instanceOf (h).wrapped, store, sh, flags, features);
    },
    [] (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle sh, uint32_t flags, const LV2_Feature* const* features) {
        auto& instance = instanceOf (h);
        return instance.restore ([&] { return juceState()->restore (instance.wrapped, retrieve, sh, flags, features); });
    },
};

const LV2_Descriptor descriptor {
    JucePlugin_LV2URI,
    [] (const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features) -> LV2_Handle {
        const auto* map = static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map));
        VectorProcessor::takeLastMadeOnThisThread(); // none but the one made now
        auto* wrapped = juceDescriptor().instantiate (&juceDescriptor(), rate, bundle, features);
        auto* processor = VectorProcessor::takeLastMadeOnThisThread();
        if (wrapped == nullptr || processor == nullptr || map == nullptr)
        {
            if (wrapped != nullptr)
                juceDescriptor().cleanup (wrapped);
            return nullptr;
        }
        return new Instance (wrapped, *processor, *map, rate);
    },
    [] (LV2_Handle h, uint32_t port, void* data) { instanceOf (h).connect (port, data); },
    [] (LV2_Handle h) { juceDescriptor().activate (instanceOf (h).wrapped); },
    [] (LV2_Handle h, uint32_t numSamples) { instanceOf (h).run (numSamples); },
    [] (LV2_Handle h) { juceDescriptor().deactivate (instanceOf (h).wrapped); },
    [] (LV2_Handle h) {
        std::unique_ptr<Instance> instance (&instanceOf (h));
        instance->stopListening();
        juceDescriptor().cleanup (instance->wrapped);
    },
    [] (const char* uri) -> const void* {
        if (std::strcmp (uri, LV2_STATE__interface) == 0)
            return &stateInterface;
        // JUCE's build step reads the Turtle through this one; it takes no instance.
        if (std::strcmp (uri, "https://lv2-extensions.juce.com/turtle_recall") == 0)
            return juceDescriptor().extension_data (uri);
        return nullptr;
    },
};

// The scale a UI takes when its host gives none: the desktop's, as if the
// host had given it. In a GTK host that is GTK's scale, and where GTK enlarges
// the host's windows (window > 1) the UI stands in a window that squares the
// host's sizes with the screen's pixels (GtkScaledWindow).
struct SessionScale
{
    double drawn = 1.0;
    int gtkWindow = 1;
};

SessionScale scaleOfThisSession()
{
#if RORORA_X11_DESKTOP
    if (dlsym (RTLD_DEFAULT, "gtk_get_major_version") != nullptr)
    {
        const auto gtk = qir::ui::gtkScaleNow();
        return { gtk.drawn, static_cast<int> (gtk.window) };
    }
    return { qir::ui::desktopScaleNow(), 1 };
#else
    return {};
#endif
}

#if RORORA_X11_DESKTOP
// One UI in a GtkScaledWindow: the host's ui:resize it passes sizes on to.
struct ScaledUi
{
    std::unique_ptr<qir::lv2::GtkScaledWindow> window;
    const LV2UI_Resize* hostResize = nullptr;
    LV2UI_Resize resize { this, [] (LV2UI_Feature_Handle h, int width, int height) {
                             auto& ui = *static_cast<ScaledUi*> (h);
                             const auto [hostWidth, hostHeight] = ui.window->uiAsks (width, height);
                             return ui.hostResize != nullptr && ui.hostResize->ui_resize != nullptr
                                        ? ui.hostResize->ui_resize (ui.hostResize->handle, hostWidth, hostHeight)
                                        : 0;
                         } };
};

// By the UI's handle, on the host's UI thread; the lock only guards the map.
std::mutex scaledUisLock;
std::map<LV2UI_Handle, std::unique_ptr<ScaledUi>> scaledUis;

ScaledUi* scaledUiOf (LV2UI_Handle handle)
{
    const std::lock_guard<std::mutex> lock (scaledUisLock);
    const auto found = scaledUis.find (handle);
    return found != scaledUis.end() ? found->second.get() : nullptr;
}
#endif

const LV2UI_Idle_Interface* juceUiIdle()
{
    static const auto* idle = static_cast<const LV2UI_Idle_Interface*> (juceLv2UiDescriptor (0)->extension_data (LV2_UI__idleInterface));
    return idle;
}

const LV2UI_Idle_Interface uiIdle { [] (LV2UI_Handle handle) {
#if RORORA_X11_DESKTOP
    if (auto* scaled = scaledUiOf (handle))
        scaled->window->idle();
#endif
    return juceUiIdle()->idle (handle);
} };

// JUCE's editor reaches its processor through the host's instance access,
// which now hands out this entry point's instance: pass JUCE's own on.
// JUCE sizes its window to a host's ui:scaleFactor only after telling the host
// through ui:resize, and not at all without it: hosts that read the size off
// the window got a 1x window around a scaled editor. Given no ui:resize, JUCE
// gets one that tells no one.
LV2UI_Descriptor uiDescriptor()
{
    auto ui = *juceLv2UiDescriptor (0);
    ui.instantiate = [] (const LV2UI_Descriptor* d, const char* plugin, const char* bundle, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle {
        static LV2UI_Resize noHostResize { nullptr, [] (LV2UI_Feature_Handle, int, int) { return 0; } };
        static const LV2_Feature noHostResizeFeature { LV2_UI__resize, &noHostResize };

        std::vector<LV2_Feature> copies;
        std::vector<const LV2_Feature*> passed;
        for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
            copies.push_back (**f);

        // A host that gives no scale takes the desktop's, as if the host had
        // given it. A host's own scale is never changed or multiplied.
        float desktopScale = 1.0f;
        SessionScale session;
        std::vector<LV2_Options_Option> options;
        const auto* map = static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map));
        if (map != nullptr)
        {
            const auto scaleKey = map->map (map->handle, LV2_UI__scaleFactor);
            const auto* hostOptions = static_cast<const LV2_Options_Option*> (findFeature (features, LV2_OPTIONS__options));
            bool hostScales = false;
            for (auto* o = hostOptions; o != nullptr && o->key != 0; ++o)
            {
                hostScales = hostScales || o->key == scaleKey;
                options.push_back (*o);
            }
            if (! hostScales)
                session = scaleOfThisSession();
            desktopScale = static_cast<float> (session.drawn);
            if (desktopScale > 1.0f)
            {
                options.push_back (
                    { LV2_OPTIONS_INSTANCE, 0, scaleKey, sizeof (float), map->map (map->handle, LV2_ATOM__Float), &desktopScale });
                options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
                copies.erase (std::remove_if (copies.begin(), copies.end(),
                                              [] (const LV2_Feature& f) { return std::strcmp (f.URI, LV2_OPTIONS__options) == 0; }),
                              copies.end());
                copies.push_back ({ LV2_OPTIONS__options, options.data() });
            }
        }

#if RORORA_X11_DESKTOP
        std::unique_ptr<ScaledUi> scaled;
        if (const auto* parent = findFeature (features, LV2_UI__parent); parent != nullptr && session.gtkWindow > 1)
        {
            scaled = std::make_unique<ScaledUi>();
            scaled->window = qir::lv2::GtkScaledWindow::create (reinterpret_cast<uintptr_t> (parent), session.gtkWindow);
            if (scaled->window == nullptr)
                scaled.reset();
        }
        if (scaled != nullptr)
        {
            scaled->hostResize = static_cast<const LV2UI_Resize*> (findFeature (features, LV2_UI__resize));
            copies.erase (std::remove_if (copies.begin(), copies.end(),
                                          [] (const LV2_Feature& f) { return std::strcmp (f.URI, LV2_UI__resize) == 0; }),
                          copies.end());
            copies.push_back ({ LV2_UI__resize, &scaled->resize });
            for (auto& f : copies)
                if (std::strcmp (f.URI, LV2_UI__parent) == 0)
                    f.data = reinterpret_cast<void*> (static_cast<uintptr_t> (scaled->window->window()));
        }
#endif

        bool hostResizes = false;
        for (auto& f : copies)
        {
            if (std::strcmp (f.URI, LV2_INSTANCE_ACCESS_URI) == 0 && f.data != nullptr)
                f.data = instanceOf (f.data).wrapped;
            hostResizes = hostResizes || (std::strcmp (f.URI, LV2_UI__resize) == 0 && f.data != nullptr);
            passed.push_back (&f);
        }
        if (! hostResizes)
            passed.push_back (&noHostResizeFeature);
        passed.push_back (nullptr);
        auto* handle = juceLv2UiDescriptor (0)->instantiate (d, plugin, bundle, write, controller, widget, passed.data());

#if RORORA_X11_DESKTOP
        if (handle != nullptr && scaled != nullptr)
        {
            scaled->window->setUiWindow (reinterpret_cast<uintptr_t> (*widget));
            *widget = reinterpret_cast<LV2UI_Widget> (static_cast<uintptr_t> (scaled->window->window()));
            const std::lock_guard<std::mutex> lock (scaledUisLock);
            scaledUis[handle] = std::move (scaled);
        }
#endif
        return handle;
    };
    ui.cleanup = [] (LV2UI_Handle handle) {
        juceLv2UiDescriptor (0)->cleanup (handle);
#if RORORA_X11_DESKTOP
        std::unique_ptr<ScaledUi> scaled;
        {
            const std::lock_guard<std::mutex> lock (scaledUisLock);
            if (const auto found = scaledUis.find (handle); found != scaledUis.end())
            {
                scaled = std::move (found->second);
                scaledUis.erase (found);
            }
        }
#endif
    };
    ui.extension_data = [] (const char* uri) -> const void* {
        if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
            return &uiIdle;
        return juceLv2UiDescriptor (0)->extension_data (uri);
    };
    return ui;
}
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index) { return index == 0 ? &descriptor : nullptr; }

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    static const LV2UI_Descriptor ui = uiDescriptor();
    return index == 0 ? &ui : nullptr;
}
