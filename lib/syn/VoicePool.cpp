#include "lib/syn/VoicePool.h"

#include "lib/syn/CornerWeights.h"
#include "lib/syn/PolyBlepOsc.h"

#include <cmath>

namespace qir::syn
{
namespace
{
bool operator!= (const Adsr::Parameters& a, const Adsr::Parameters& b) noexcept
{
    return a.attack != b.attack || a.decay != b.decay || a.sustain != b.sustain || a.release != b.release;
}

const VoiceLanes emptyLanes {};
} // namespace

VoicePool::VoicePool (int numVoices)
    : voices (numVoices), sets (static_cast<size_t> ((keysPerVoice * numVoices + VoiceLanes::width - 1) / VoiceLanes::width)),
      parts (static_cast<size_t> (keysPerVoice * numVoices))
{
    shared.filter.prepare (rate);
}

void VoicePool::copyLane (const VoiceLanes& from, int a, VoiceLanes& to, int b) noexcept
{
#define QIR_LANE(field) to.field[b] = from.field[a];
    QIR_LANE (increment)
    QIR_LANE (subIncrement)
    QIR_LANE (subStepSin)
    QIR_LANE (subStepCos)
    QIR_LANE (orbitStep)
    QIR_LANE (orbitStepSin)
    QIR_LANE (orbitStepCos)
    QIR_LANE (pointX)
    QIR_LANE (pointY)
    QIR_LANE (radius)
    QIR_LANE (pulseWidth)
    QIR_LANE (gain)
    QIR_LANE (a1)
    QIR_LANE (a2)
    QIR_LANE (a3)
    QIR_LANE (attackRate)
    QIR_LANE (decayRate)
    QIR_LANE (releaseRate)
    QIR_LANE (sustain)
    QIR_LANE (afterAttack)
    QIR_LANE (sawPhase)
    QIR_LANE (pulsePhase)
    QIR_LANE (trianglePhase)
    QIR_LANE (subPhase)
    QIR_LANE (orbitPhase)
    QIR_LANE (ic1)
    QIR_LANE (ic2)
    QIR_LANE (level)
    QIR_LANE (stage)
    QIR_LANE (orbitAge)
    QIR_LANE (subAge)
    for (int k = 0; k < 4; ++k)
    {
        QIR_LANE (cornerWeight[k])
        QIR_LANE (turn[k])
    }
#undef QIR_LANE
}

int VoicePool::numFades (int voice) const noexcept
{
    int fades = 0;
    for (int i = 0; i < count; ++i)
        if (voiceOf (parts[static_cast<size_t> (i)].key) == voice && parts[static_cast<size_t> (i)].key != key (voice, 0))
            ++fades;
    return fades;
}

int VoicePool::partOf (int partKey) const noexcept
{
    for (int i = 0; i < count; ++i)
        if (parts[static_cast<size_t> (i)].key == partKey)
            return i;
    return -1;
}

void VoicePool::move (int from, int to) noexcept
{
    copyLane (lanesOf (from), laneOf (from), lanesOf (to), laneOf (to));
    part (to) = part (from);
}

// A lane left empty is all zeros, as the kernel's unused lanes always are.
void VoicePool::clear (int index) noexcept
{
    copyLane (emptyLanes, 0, lanesOf (index), laneOf (index));
    part (index) = Part {};
}

int VoicePool::insert (int partKey) noexcept
{
    int at = 0;
    while (at < count && part (at).key < partKey)
        ++at;
    for (int i = count; i > at; --i)
        move (i - 1, i);
    clear (at);
    part (at).key = partKey;
    ++count;
    recount();
    return at;
}

void VoicePool::remove (int index) noexcept
{
    for (int i = index; i + 1 < count; ++i)
        move (i + 1, i);
    --count;
    clear (count);
    recount();
}

// Each set of lanes renders the parts that fall in it.
void VoicePool::recount() noexcept
{
    for (int s = 0; s < static_cast<int> (sets.size()); ++s)
        sets[static_cast<size_t> (s)].count = std::min (std::max (count - s * VoiceLanes::width, 0), VoiceLanes::width);
}

NoteEnvelope& VoicePool::loadEnvelope (int index) noexcept
{
    const auto& lanes = lanesOf (index);
    const int lane = laneOf (index);
    auto& envelope = part (index).envelope;
    envelope.resume (lanes.level[lane], static_cast<Adsr::Stage> (lanes.stage[lane]));
    return envelope;
}

void VoicePool::storeEnvelope (int index) noexcept
{
    auto& lanes = lanesOf (index);
    const int lane = laneOf (index);
    const auto& adsr = part (index).envelope.state();
    lanes.attackRate[lane] = adsr.attackRate;
    lanes.decayRate[lane] = adsr.decayRate;
    lanes.releaseRate[lane] = adsr.releaseRate;
    lanes.sustain[lane] = adsr.parameters.sustain;
    lanes.afterAttack[lane] = static_cast<std::int32_t> (adsr.stageAfterAttack());
    lanes.level[lane] = adsr.value;
    lanes.stage[lane] = static_cast<std::int32_t> (adsr.stage);
}

// The library's exp2, sine and cosine run only when a note starts, bends or
// changes rate: a held note's blocks cost none of them.
void VoicePool::setPitch (int index) noexcept
{
    auto& p = part (index);
    auto& lanes = lanesOf (index);
    const int lane = laneOf (index);
    const double pitch = p.frequency * std::exp2 (p.bendSemitones / 12.0);
    lanes.increment[lane] = pitch / rate;
    lanes.subIncrement[lane] = (pitch * 0.5) / rate;
    const double subStep = PolyBlepOsc::twoPi * lanes.subIncrement[lane];
    lanes.subStepSin[lane] = std::sin (subStep);
    lanes.subStepCos[lane] = std::cos (subStep);
}

void VoicePool::applyShared (int index) noexcept
{
    auto& lanes = lanesOf (index);
    const int lane = laneOf (index);
    lanes.orbitStep[lane] = shared.orbitStep;
    lanes.orbitStepSin[lane] = shared.stepSin;
    lanes.orbitStepCos[lane] = shared.stepCos;
    lanes.pointX[lane] = shared.x;
    lanes.pointY[lane] = shared.y;
    lanes.radius[lane] = shared.radius;
    for (int k = 0; k < 4; ++k)
        lanes.cornerWeight[k][lane] = shared.weights[k];
    lanes.a1[lane] = shared.filter.a1;
    lanes.a2[lane] = shared.filter.a2;
    lanes.a3[lane] = shared.filter.a3;
    part (index).sharedVersion = shared.version;
}

void VoicePool::prepare (double sampleRate) noexcept
{
    rate = sampleRate;
    shared.filter.prepare (sampleRate);
    ++shared.version;
    // A fade in flight ends with the old rate; a note goes on at the new one, from a quiet filter.
    for (int i = count - 1; i >= 0; --i)
        if (part (i).key % keysPerVoice != 0)
            remove (i);
    for (int i = 0; i < count; ++i)
    {
        auto& lanes = lanesOf (i);
        const int lane = laneOf (i);
        lanes.ic1[lane] = lanes.ic2[lane] = 0.0f;
        lanes.orbitAge[lane] = lanes.subAge[lane] = VoiceLanes::unseeded;
        part (i).envelope.setSampleRate (sampleRate);
        part (i).requested = Part {}.requested;
        setPitch (i);
    }
}

void VoicePool::start (int voice, const Note& note, const Adsr::Parameters& envelope) noexcept
{
    if (voice < 0 || voice >= voices)
        return; // no room for it in the lanes
    // A note started over a sounding one keeps its filter and its envelope's level.
    int index = partOf (key (voice, 0));
    if (index < 0)
    {
        index = insert (key (voice, 0));
        part (index).envelope.setSampleRate (rate);
        lanesOf (index).pulseWidth[laneOf (index)] = 0.5f;
    }

    auto& p = part (index);
    auto& lanes = lanesOf (index);
    const int lane = laneOf (index);
    p.frequency = note.frequency;
    p.bendSemitones = note.bendSemitones;
    lanes.gain[lane] = note.gain;
    lanes.sawPhase[lane] = note.phases[0];
    lanes.pulsePhase[lane] = note.phases[1];
    lanes.trianglePhase[lane] = note.phases[2];
    lanes.subPhase[lane] = note.phases[3];
    lanes.orbitPhase[lane] = 0.0;
    lanes.orbitAge[lane] = lanes.subAge[lane] = VoiceLanes::unseeded;
    setPitch (index);

    auto& e = loadEnvelope (index);
    e.setParameters (envelope);
    e.noteOn();
    storeEnvelope (index);
    p.requested = envelope;
}

void VoicePool::release (int voice) noexcept
{
    const int index = partOf (key (voice, 0));
    if (index < 0)
        return;
    loadEnvelope (index).noteOff();
    storeEnvelope (index);
    if (! part (index).envelope.isActive())
        remove (index);
}

// How much a part gives to the sum now: its envelope's level at its velocity.
float VoicePool::loudness (int index) noexcept
{
    const auto& lanes = lanesOf (index);
    const int lane = laneOf (index);
    return std::abs (lanes.level[lane] * lanes.gain[lane]);
}

void VoicePool::cut (int voice) noexcept
{
    const int index = partOf (key (voice, 0));
    if (index < 0)
        return;
    if (! part (index).sounded)
    {
        // Never in the sum, so it leaves nothing behind (a note taken on the
        // sample it began, as a doubled note-on does).
        remove (index);
        return;
    }
    // The voice's parts sit together: its note at index, its fades after it.
    int end = index + 1;
    while (end < count && voiceOf (part (end).key) == voice)
        ++end;
    if (end - index > fadesPerVoice)
    {
        // No room for one more fade: the quietest part gives way. Only a voice
        // taken, with a note sounding each time, more often than this within
        // one fade's length gets here.
        int quietest = index;
        for (int i = index + 1; i < end; ++i)
            if (loudness (i) < loudness (quietest))
                quietest = i;
        remove (quietest);
        --end;
        if (quietest == index)
            return;
    }
    // The note becomes the voice's newest fade in place; the older ones sound
    // on after it, each to its end.
    for (int i = index; i < end; ++i)
        part (i).key = key (voice, 1 + i - index);
    loadEnvelope (index).fadeOut (static_cast<int> (std::lround (stealFadeSeconds * rate)));
    storeEnvelope (index);
}

void VoicePool::bend (int voice, double semitones) noexcept
{
    const int index = partOf (key (voice, 0));
    if (index < 0)
        return;
    part (index).bendSemitones = semitones;
    setPitch (index);
}

void VoicePool::silence (int voice) noexcept
{
    for (int i = count - 1; i >= 0; --i)
        if (voiceOf (part (i).key) == voice)
            remove (i);
}

void VoicePool::useReference (Reference newReference) noexcept
{
    reference = newReference;
    // The lanes' running sines and cosines no longer follow the phases.
    for (int i = 0; i < count; ++i)
        lanesOf (i).orbitAge[laneOf (i)] = lanesOf (i).subAge[laneOf (i)] = VoiceLanes::unseeded;
}

void VoicePool::beginBlock (const Settings& settings, int first, int end) noexcept
{
    const float radius = settings.orbit * 0.5f;
    const double orbitStep = static_cast<double> (settings.rate) / rate;
    const float a1 = shared.filter.a1, a2 = shared.filter.a2, a3 = shared.filter.a3;
    shared.filter.setCutoff (settings.cutoff);
    if (! shared.valid || settings.x != shared.x || settings.y != shared.y || radius != shared.radius || orbitStep != shared.orbitStep
        || a1 != shared.filter.a1 || a2 != shared.filter.a2 || a3 != shared.filter.a3)
    {
        shared.valid = true;
        shared.x = settings.x;
        shared.y = settings.y;
        shared.radius = radius;
        shared.orbitStep = orbitStep;
        if (orbitStep != shared.orbitStepUsed)
        {
            shared.orbitStepUsed = orbitStep;
            shared.stepSin = std::sin (orbitStep * VoiceLanes::orbitTwoPi);
            shared.stepCos = std::cos (orbitStep * VoiceLanes::orbitTwoPi);
        }
        // Without an orbit the point, and so every weight, holds for the whole block.
        cornerWeights (shared.x, shared.y, shared.weights[0], shared.weights[1], shared.weights[2], shared.weights[3]);
        ++shared.version;
    }

    for (int i = first; i < end; ++i)
    {
        auto& p = part (i);
        p.sounded = true;
        if (p.sharedVersion != shared.version)
            applyShared (i);
        if (settings.envelope != p.requested)
        {
            loadEnvelope (i).setParameters (settings.envelope);
            storeEnvelope (i);
            p.requested = settings.envelope;
        }
    }
}

void VoicePool::endBlock() noexcept
{
    for (int i = count - 1; i >= 0; --i)
        if (lanesOf (i).stage[laneOf (i)] == static_cast<std::int32_t> (Adsr::Stage::idle))
            remove (i);
}

void VoicePool::render (const Settings& settings, float* left, float* right, int numSamples,
                        std::optional<VoiceLanes::Kernel> kernel) noexcept
{
    if (numSamples <= 0 || count == 0)
        return;
    beginBlock (settings, 0, count);
    if (reference != nullptr)
        reference (*this, 0, count, left, right, numSamples);
    else
        for (auto& lanes : sets)
            if (lanes.count > 0)
                lanes.render (left, right, numSamples, kernel ? *kernel : VoiceLanes::fastestFor (lanes.count));
    endBlock();
}

void VoicePool::renderVoice (int voice, const Settings& settings, float* left, float* right, int numSamples) noexcept
{
    if (voices == 1)
    {
        render (settings, left, right, numSamples);
        return;
    }
    if (reference == nullptr || numSamples <= 0)
        return; // a shared pool's lanes render all together
    int first = 0;
    while (first < count && voiceOf (part (first).key) < voice)
        ++first;
    int end = first;
    while (end < count && voiceOf (part (end).key) == voice)
        ++end;
    if (first == end)
        return;
    beginBlock (settings, first, end);
    reference (*this, first, end, left, right, numSamples);
    endBlock();
}
} // namespace qir::syn
