#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

namespace Steinberg::Vst { class IEditController; }

// A program the host selects must reach the host's view as new values, not as
// a burst of the user's edits: JUCE's VST3 wrapper reports every parameter the
// processor sets as an edit (or, off its message thread, as a change the
// processor made, delivered with the next block), and a DAW restoring a
// project replays those over the state it restores next. Setting the values
// through the wrapper's edit controller, as the host itself does, changes the
// processor, the controller and the editor together and reports nothing back.
class HostController
{
public:
    // The VST3 edit controller that hosts this processor, if there is one.
    explicit HostController (juce::AudioProcessor& processor);

    // False when there is no controller (another format, or no host) or when it
    // did not pass the value on (it leaves the processor alone while the host's
    // transport plays): the caller then sets the value itself.
    bool setAsHost (juce::RangedAudioParameter& parameter, float normalised);

private:
    Steinberg::Vst::IEditController* controller = nullptr;
    std::map<juce::String, unsigned int> idsByName;
};
