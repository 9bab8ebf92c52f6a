#pragma once

#include "lib/syn/Adsr.h"
#include "lib/syn/VoiceLanes.h"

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
        releasing = false;
        adsr.noteOn();
    }

    void noteOff() noexcept
    {
        adsr.noteOff();
        releasing = true;
        releaseTime = adsr.parameters.release;
    }

    void reset() noexcept
    {
        adsr.reset();
        releasing = false;
        level = 0.0f;
    }

    bool isActive() const noexcept { return adsr.isActive(); }

    float getNextSample() noexcept
    {
        level = adsr.getNextSample();
        return level;
    }

    // Into a lane for a block, and back.
    void toLane (VoiceLanes& lanes, int lane) const noexcept;
    void fromLane (const VoiceLanes& lanes, int lane) noexcept;

private:
    Adsr adsr;
    float level = 0.0f;
    float releaseTime = 0.0f;
    bool releasing = false;
};
} // namespace qir::syn
