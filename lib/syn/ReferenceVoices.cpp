/*
 * Renders voices first to end - 1 of a pool one at a time, sample by sample, through the scalar
 * oscillators, filter and envelope. Each voice's phases, filter memory, envelope and orbit phase
 * are read out of its lane into local objects, run for numSamples, then written back so the next
 * block carries on where this one stopped. Output is added to left and, where given, right, so
 * several voices sum into the same buffers.
 */
#include "lib/syn/ReferenceVoices.h"

#include "lib/syn/CornerWeights.h"
#include "lib/syn/PolyBlepOsc.h"
#include "lib/syn/SvfLowpass.h"

#include <cmath>

namespace qir::syn
{
void renderReference (VoicePool& pool, int first, int end, float* left, float* right, int numSamples) noexcept
{
    for (int index = first; index < end; ++index)
    {
        auto& lanes = pool.lanesOf (index);
        const int j = VoicePool::laneOf (index);
        const double rate = pool.sampleRate();
        // The fields go in declaration order (rate, phase, increment, pulse width); the three main
        // oscillators share one increment and only the sine sub has its own.
        PolyBlepOsc saw { rate, lanes.sawPhase[j], lanes.increment[j], lanes.pulseWidth[j] };
        PolyBlepOsc pulse { rate, lanes.pulsePhase[j], lanes.increment[j], lanes.pulseWidth[j] };
        PolyBlepOsc triangle { rate, lanes.trianglePhase[j], lanes.increment[j], lanes.pulseWidth[j] };
        PolyBlepOsc sub { rate, lanes.subPhase[j], lanes.subIncrement[j], lanes.pulseWidth[j] };
        SvfLowpass svf;
        svf.a1 = lanes.a1[j];
        svf.a2 = lanes.a2[j];
        svf.a3 = lanes.a3[j];
        svf.ic1eq = lanes.ic1[j];
        svf.ic2eq = lanes.ic2[j];
        // Paired with storeEnvelope after the sample loop, which puts the envelope's state back
        // into the pool.
        auto& envelope = pool.loadEnvelope (index);
        const float gain = lanes.gain[j];
        const float radius = lanes.radius[j];
        const float x = lanes.pointX[j], y = lanes.pointY[j];
        const double orbitStep = lanes.orbitStep[j];
        double phase = lanes.orbitPhase[j];

        for (int i = 0; i < numSamples; ++i)
        {
            // The weights are reread each sample: with no orbit they stay as the lane holds them,
            // otherwise cornerWeights overwrites them from the orbiting point.
            float w0 = lanes.cornerWeight[0][j], w1 = lanes.cornerWeight[1][j], w2 = lanes.cornerWeight[2][j],
                  w3 = lanes.cornerWeight[3][j];
            // One subtraction keeps the phase below one only while orbitStep is less than one.
            phase += orbitStep;
            if (phase >= 1.0)
                phase -= 1.0;
            if (radius != 0.0f)
            {
                const double theta = phase * VoiceLanes::orbitTwoPi;
                const float sinTheta = static_cast<float> (std::sin (theta));
                const float cosTheta = static_cast<float> (std::cos (theta));
                // Sine moves x and cosine moves y, so at phase 0 the point sits at (x, y +
                // radius).
                cornerWeights (x + sinTheta * radius, y + cosTheta * radius, w0, w1, w2, w3);
            }

            // Each next call advances its own oscillator's phase, so every sample steps all four
            // exactly once.
            const float blend = saw.nextSaw() * w0 + pulse.nextPulse() * w1 + triangle.nextTriangle() * w2 + sub.nextSine() * w3;
            const float low = svf.process (blend);
            const float env = envelope.getNextSample();
            const float out = low * env * gain * VoiceLanes::outputScale;
            left[i] += out;
            if (right != nullptr)
                right[i] += out;
        }

        // Only state that changes per sample goes back; increments, coefficients and gain stay as
        // the lane has them.
        lanes.sawPhase[j] = saw.phase;
        lanes.pulsePhase[j] = pulse.phase;
        lanes.trianglePhase[j] = triangle.phase;
        lanes.subPhase[j] = sub.phase;
        lanes.ic1[j] = svf.ic1eq;
        lanes.ic2[j] = svf.ic2eq;
        lanes.orbitPhase[j] = phase;
        pool.storeEnvelope (index);
    }
}
} // namespace qir::syn
