#pragma once

// The one place that reaches inside JUCE: what its VST3 wrapper keeps to
// itself. Verified against the versions JuceInternals.cpp names; any other
// JUCE stops the build there until it has been checked the same way.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace Steinberg::Vst
{
class IEditController;
}

namespace qir::internals
{
// The VST3 edit controller that JUCE's wrapper linked to a processor (it
// registers as one of its listeners), or null: another format, or no host.
// Found once and kept while it stays linked: a host may release its
// controller before the processor, and a dangling one is never touched.
class Vst3ControllerLink
{
public:
    Steinberg::Vst::IEditController* get (juce::AudioProcessor& processor);

private:
    const juce::AudioProcessorListener* listener = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
};

// The VST3 parameter ID JUCE's wrapper gives a parameter with this ID: a hash
// of it, top bit cleared (the default JUCE_USE_STUDIO_ONE_COMPATIBLE_PARAMETERS).
std::uint32_t vst3ParamIdOf (const juce::String& parameterId) noexcept;
} // namespace qir::internals
