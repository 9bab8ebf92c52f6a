#pragma once

#include "lib/syn/Adsr.h"

namespace qir::syn
{
// An ADSR works its release slope out from the sustain level whenever its
// parameters are set, so setting them every block would stretch or cut a
// release that began above or below the sustain. Here a release keeps the
// slope from the level at note-off, and a new release time runs from the
// level reached; outside the release the settings pass straight through.
class NoteEnvelope
{
public:
    void setSampleRate (double sampleRate) { adsr.setSampleRate (sampleRate); }

    void setParameters (const Adsr::Parameters& parameters)
    {
        if (fading && adsr.isActive())
            return; // a fade keeps its own length
        if (! (releasing && adsr.isActive()))
        {
            adsr.setParameters (parameters);
            return;
        }
        if (parameters.release != releaseTime)
        {
            releaseTime = parameters.release;
            adsr.setParameters ({ parameters.attack, parameters.decay, level, parameters.release });
        }
    }

    void noteOn() noexcept
    {
        releasing = fading = false;
        adsr.noteOn();
    }

    void noteOff() noexcept
    {
        adsr.noteOff();
        releasing = true;
        releaseTime = adsr.parameters.release;
    }

    // Falls from where it is to zero in a straight line over this many samples,
    // whatever the settings say meanwhile.
    void fadeOut (int samples) noexcept
    {
        if (! adsr.isActive())
            return;
        adsr.releaseRate = static_cast<float> (static_cast<double> (adsr.value) / static_cast<double> (samples > 0 ? samples : 1));
        adsr.stage = Adsr::Stage::release;
        releasing = fading = true;
        releaseTime = adsr.parameters.release;
    }

    void reset() noexcept
    {
        adsr.reset();
        releasing = fading = false;
        level = 0.0f;
    }

    bool isActive() const noexcept { return adsr.isActive(); }

    float getNextSample() noexcept
    {
        level = adsr.getNextSample();
        return level;
    }

    // For a store that keeps the level and the stage itself (VoicePool): the
    // envelope's own state, and a resumption from where the store has it.
    const Adsr& state() const noexcept { return adsr; }
    void resume (float value, Adsr::Stage stage) noexcept
    {
        adsr.value = value;
        adsr.stage = stage;
        level = adsr.isActive() ? value : 0.0f; // the last sample given
    }

private:
    Adsr adsr;
    float level = 0.0f;
    float releaseTime = 0.0f;
    bool releasing = false;
    bool fading = false;
};
} // namespace qir::syn
