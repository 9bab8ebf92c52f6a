// The voices' one store: parts packed in the lanes, moved only at note events.
#include "lib/syn/ReferenceVoices.h"
#include "lib/syn/VoicePool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using qir::syn::VoiceLanes;
using qir::syn::VoicePool;

namespace
{
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

// The same random notes, releases, cuts, bends, settings and rate changes for a
// pool of every voice and for pools of one voice each.
struct Script
{
    std::mt19937 random;
    int voices;

    int pick (int n) { return std::uniform_int_distribution<int> (0, n - 1) (random); }
    double unit() { return std::uniform_real_distribution<double> (0.0, 1.0) (random); }

    template <typename Act>
    void step (VoicePool::Settings& settings, double& rate, Act&& act)
    {
        const int voice = pick (voices);
        switch (pick (8))
        {
            case 0:
            case 1:
            {
                VoicePool::Note note;
                note.frequency = 440.0 * std::exp2 ((pick (90) - 45) / 12.0);
                note.bendSemitones = unit() * 4.0 - 2.0;
                note.gain = static_cast<float> (0.25 + 0.75 * unit());
                for (auto& phase : note.phases)
                    phase = unit();
                act ([=] (VoicePool& pool, int v) { pool.start (v, note, settings.envelope); }, voice);
                break;
            }
            case 2: act ([] (VoicePool& pool, int v) { pool.release (v); }, voice); break;
            case 3: act ([] (VoicePool& pool, int v) { pool.cut (v); }, voice); break;
            case 4:
            {
                const double semitones = unit() * 4.0 - 2.0;
                act ([=] (VoicePool& pool, int v) { pool.bend (v, semitones); }, voice);
                break;
            }
            case 5:
            {
                const auto value = static_cast<float> (unit());
                switch (pick (6))
                {
                    case 0: settings.x = value; break;
                    case 1: settings.y = value; break;
                    case 2: settings.orbit = pick (3) == 0 ? 0.0f : value; break;
                    case 3: settings.cutoff = 20.0f + 19980.0f * value * value; break;
                    case 4: settings.envelope.release = 0.001f + value; break;
                    default: settings.envelope.sustain = value; break;
                }
                break;
            }
            case 6:
                if (pick (40) == 0)
                {
                    rate = pick (2) == 0 ? 44100.0 : 48000.0;
                    act ([=] (VoicePool& pool, int) { pool.prepare (rate); }, -1);
                }
                break;
            default: break;
        }
    }
};
} // namespace

// Every field of a lane goes with it: a field left out of the copy would stay
// behind when parts move, and some other note would play on with it.
TEST (VoicePool, MovingALaneTakesEveryField)
{
    auto from = std::make_unique<VoiceLanes>();
    auto to = std::make_unique<VoiceLanes>();
    std::memset (static_cast<void*> (from.get()), 0xa5, sizeof (VoiceLanes));
    std::memset (static_cast<void*> (to.get()), 0, sizeof (VoiceLanes));
    VoicePool::copyLane (*from, 3, *to, 5);

    const auto* bytes = reinterpret_cast<const unsigned char*> (to.get());
    size_t copied = 0;
    for (size_t i = 0; i < sizeof (VoiceLanes); ++i)
        copied += bytes[i] != 0 ? 1 : 0;
    // Every field after the count is one array of a value per lane.
    const size_t perLane = (sizeof (VoiceLanes) - offsetof (VoiceLanes, increment)) / VoiceLanes::width;
    EXPECT_EQ (copied, perLane);
}

// A pool of several voices renders, to the bit, what pools of one voice each
// give rendered one after another: with notes started over sounding ones,
// released, cut to fade while the voice plays on, bent, settings moved, the
// rate changed, and blocks of every length; with the lanes and with the reference.
TEST (VoicePool, AllVoicesTogetherSoundAsEachAlone)
{
    for (const bool reference : { false, true })
        for (const int voices : { 1, 3, 8 })
        {
            SCOPED_TRACE (testing::Message() << voices << " voices" << (reference ? ", reference" : ""));
            VoicePool together (voices);
            std::vector<std::unique_ptr<VoicePool>> alone;
            for (int v = 0; v < voices; ++v)
                alone.push_back (std::make_unique<VoicePool> (1));
            if (reference)
            {
                together.useReference (&qir::syn::renderReference);
                for (auto& pool : alone)
                    pool->useReference (&qir::syn::renderReference);
            }

            VoicePool::Settings settings;
            settings.orbit = 0.4f;
            settings.rate = 3.0f;
            settings.cutoff = 5000.0f;
            settings.envelope = { 0.002f, 0.05f, 0.6f, 0.5f };
            double rate = 48000.0;
            together.prepare (rate);
            for (auto& pool : alone)
                pool->prepare (rate);

            Script script { std::mt19937 (static_cast<unsigned> (voices)), voices };
            std::mt19937 lengths (9);
            double peak = 0.0;
            int mostParts = 0;
            for (int block = 0; block < 1500; ++block)
            {
                for (int e = 0; e < 3; ++e)
                    script.step (settings, rate, [&] (auto&& action, int v) {
                        if (v < 0)
                        {
                            action (together, 0);
                            for (auto& pool : alone)
                                action (*pool, 0);
                            return;
                        }
                        action (together, v);
                        action (*alone[static_cast<size_t> (v)], 0);
                    });

                const int length = 1 + static_cast<int> (lengths() % 300);
                std::vector<float> a (static_cast<size_t> (2 * length)), b (a.size());
                together.render (settings, a.data(), a.data() + length, length);
                for (auto& pool : alone)
                    pool->render (settings, b.data(), b.data() + length, length);
                for (size_t i = 0; i < a.size(); ++i)
                {
                    ASSERT_TRUE (sameBits (a[i], b[i])) << "block " << block << " sample " << i;
                    peak = std::max (peak, static_cast<double> (std::abs (a[i])));
                }
                for (int v = 0; v < voices; ++v)
                {
                    ASSERT_EQ (together.isSounding (v), alone[static_cast<size_t> (v)]->isSounding (0));
                    ASSERT_EQ (together.isFading (v), alone[static_cast<size_t> (v)]->isFading (0));
                }
                mostParts = std::max (mostParts, together.numParts());
            }
            EXPECT_GT (peak, 0.05);
            EXPECT_GT (mostParts, voices); // fades beside the notes, now and then
        }
}

// The lanes hold two parts a voice: a voice the pool does not have plays nothing
// and writes nowhere.
TEST (VoicePool, AVoiceOutsideThePoolIsIgnored)
{
    VoicePool pool (2);
    pool.prepare (48000.0);
    for (const int voice : { -1, 2, 9 })
        pool.start (voice, {}, {});
    EXPECT_EQ (pool.numParts(), 0);
    pool.start (1, {}, {});
    EXPECT_TRUE (pool.isSounding (1));
    EXPECT_EQ (pool.numParts(), 1);
}

// A voice taken again and again within one fade's length: every part it ever
// played leaves the sum by its fade, never in one sample. Each note plays at a
// velocity of its own, which names its part among the voice's parts; a part's
// share of the sum is its envelope's level times its velocity. The fade's own
// slope (a full level over 5 ms) is the largest step a part may take.
TEST (VoicePool, ATakenVoiceKeepsEveryFadeToItsEnd)
{
    constexpr double rate = 48000.0;
    const int fade = static_cast<int> (std::lround (VoicePool::stealFadeSeconds * rate));
    const struct
    {
        const char* name;
        std::vector<int> steals; // samples after the held note's 4800th
    } rows[] {
        { "one steal", { 0 } },
        { "two, 10 samples apart", { 0, 10 } },
        { "two on one sample (a doubled note-on)", { 0, 0 } },
        { "three within 5 ms", { 0, 60, 120 } },
        { "as many as a voice keeps fades, within 5 ms", { 0, 40, 80, 120 } },
        { "five on one sample", { 0, 0, 0, 0, 0 } },
        { "one, then two more once the first has faded", { 0, 300, 310 } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        VoicePool pool (1);
        pool.prepare (rate);
        VoicePool::Settings settings;
        settings.envelope = { 0.001f, 0.1f, 1.0f, 1.0f };

        float nextGain = 0.95f;
        const auto startNote = [&] {
            VoicePool::Note note;
            note.frequency = 110.0 * (1.0 + nextGain);
            note.gain = nextGain;
            nextGain -= 0.05f;
            pool.start (0, note, settings.envelope);
        };
        const auto shares = [&] {
            std::vector<std::pair<float, float>> byGain; // velocity, share of the sum
            for (int i = 0; i < pool.numParts(); ++i)
            {
                const auto& lanes = pool.lanesOf (i);
                const int lane = VoicePool::laneOf (i);
                byGain.emplace_back (lanes.gain[lane], lanes.level[lane] * lanes.gain[lane]);
            }
            return byGain;
        };

        startNote();
        std::vector<float> left (1), right (1);
        const int stealsFrom = 4800, end = stealsFrom + 2000;
        auto before = shares();
        float largestStep = 0.0f, largestStepGain = 0.0f;
        size_t nextSteal = 0;
        for (int t = 0; t < end; ++t)
        {
            while (nextSteal < row.steals.size() && t == stealsFrom + row.steals[nextSteal])
            {
                pool.cut (0);
                startNote();
                ++nextSteal;
            }
            pool.render (settings, left.data(), right.data(), 1);
            ASSERT_LE (pool.numParts(), 1 + VoicePool::fadesPerVoice);
            const auto after = shares();
            // A part still there, or gone since the last sample (its share now nothing).
            for (const auto& [gain, share] : before)
            {
                float now = 0.0f;
                for (const auto& [g, s] : after)
                    if (g == gain)
                        now = s;
                if (share - now > largestStep)
                {
                    largestStep = share - now;
                    largestStepGain = gain;
                }
            }
            before = after;
        }
        std::printf ("%-48s largest fall of a part in one sample: %.4f (note of velocity %.2f)\n", row.name,
                     static_cast<double> (largestStep), static_cast<double> (largestStepGain));
        EXPECT_LE (largestStep, 1.0f / static_cast<float> (fade) + 1e-6f) << "a part left the sum in one sample";
    }
}
