#include "plugin/JuceInternals.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

// Checked by hand on each: the private listener list and its lock in
// AudioProcessor, the edit controller registering itself there, and the
// wrapper's parameter IDs (generateVSTParamIDForParam in its VST3 client).
static_assert (JUCE_VERSION == 0x070005 || JUCE_VERSION == 0x08000a,
               "plugin/JuceInternals.cpp reaches inside JUCE: check it against this version, then add the version here");

// JUCE's default, as its plug-in client sets it where nothing else does.
#ifndef JUCE_USE_STUDIO_ONE_COMPATIBLE_PARAMETERS
#define JUCE_USE_STUDIO_ONE_COMPATIBLE_PARAMETERS 1
#endif

#if JUCE_FORCE_USE_LEGACY_PARAM_IDS
#error "The program hook names parameters by their hashed IDs; legacy (index) IDs would break saved automation too"
#endif

namespace qir::internals
{
namespace
{
// Explicit instantiation may name private members: the one sanctioned way to reach them.
using ListenerList = juce::Array<juce::AudioProcessorListener*>;
ListenerList& listenersOf (juce::AudioProcessor&);
juce::CriticalSection& listenerLockOf (juce::AudioProcessor&);

template <ListenerList juce::AudioProcessor::*list, juce::CriticalSection juce::AudioProcessor::*lock>
struct ListenerAccess
{
    friend ListenerList& listenersOf (juce::AudioProcessor& p) { return p.*list; }
    friend juce::CriticalSection& listenerLockOf (juce::AudioProcessor& p) { return p.*lock; }
};
template struct ListenerAccess<&juce::AudioProcessor::listeners, &juce::AudioProcessor::listenerLock>;
} // namespace

Steinberg::Vst::IEditController* Vst3ControllerLink::get (juce::AudioProcessor& processor)
{
    const juce::ScopedLock lock (listenerLockOf (processor));
    const auto& listeners = listenersOf (processor);
    if (listener != nullptr && listeners.contains (const_cast<juce::AudioProcessorListener*> (listener)))
        return controller;

    listener = nullptr;
    controller = nullptr;
    for (auto* candidate : listeners)
    {
        if (auto* found = dynamic_cast<Steinberg::Vst::IEditController*> (candidate))
        {
            listener = candidate;
            controller = found;
            break;
        }
    }
    return controller;
}

std::uint32_t vst3ParamIdOf (const juce::String& parameterId) noexcept
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::VST3ClientExtensions::convertJuceParameterId (parameterId, JUCE_USE_STUDIO_ONE_COMPATIBLE_PARAMETERS);
#else
    auto hash = static_cast<std::uint32_t> (parameterId.hashCode());
    if (JUCE_USE_STUDIO_ONE_COMPATIBLE_PARAMETERS)
        hash &= 0x7fffffffu;
    return hash;
#endif
}
} // namespace qir::internals
