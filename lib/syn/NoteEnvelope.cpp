/*
 * Copies one envelope's rates, sustain, level and stage into a lane of a VoiceLanes store, and
 * takes back only the level and stage, which are all the lanes change while rendering.
 */
#include "lib/syn/NoteEnvelope.h"

namespace qir::syn
{
void NoteEnvelope::toLane (VoiceLanes& lanes, int lane) const noexcept
{
    lanes.attackRate[lane] = adsr.attackRate;
    lanes.decayRate[lane] = adsr.decayRate;
    lanes.releaseRate[lane] = adsr.releaseRate;
    lanes.sustain[lane] = adsr.parameters.sustain;
    lanes.afterAttack[lane] = static_cast<std::int32_t> (adsr.stageAfterAttack());
    lanes.level[lane] = adsr.value;
    lanes.stage[lane] = static_cast<std::int32_t> (adsr.stage);
}

void NoteEnvelope::fromLane (const VoiceLanes& lanes, int lane) noexcept
{
    adsr.value = lanes.level[lane];
    adsr.stage = static_cast<Adsr::Stage> (lanes.stage[lane]);
    // An envelope that is no longer active reports zero here, not the value left in the lane.
    level = adsr.isActive() ? adsr.value : 0.0f; // the last sample given
}
} // namespace qir::syn
