#pragma once

#include <cstdint>

namespace qir::syn
{
// Linear attack, decay, sustain, release: the same arithmetic as juce::ADSR,
// sample for sample and bit for bit, so sounds made with it do not change. Its
// state is open so that several envelopes can run side by side in vector lanes
// (see VoiceLanes), which the framework's class, with its state private, cannot.
struct Adsr
{
    enum class Stage : std::int32_t { idle = 0, attack = 1, decay = 2, sustain = 3, release = 4 };

    struct Parameters
    {
        float attack = 0.1f, decay = 0.1f, sustain = 1.0f, release = 0.1f;
    };

    Parameters parameters;
    double sampleRate = 44100.0;
    float value = 0.0f;
    float attackRate = 0.0f, decayRate = 0.0f, releaseRate = 0.0f;
    Stage stage = Stage::idle;
    double ratesSampleRate = 0.0; // the rate the rates above were worked out for

    Adsr() noexcept { recalculateRates(); }

    void setSampleRate (double newSampleRate) noexcept { sampleRate = newSampleRate; }

    void setParameters (const Parameters& newParameters) noexcept
    {
        // Voices set their envelope every block; the same settings at the same
        // rate give the same rates and change no stage, so skip the divisions.
        if (sampleRate == ratesSampleRate && newParameters.attack == parameters.attack && newParameters.decay == parameters.decay
            && newParameters.sustain == parameters.sustain && newParameters.release == parameters.release)
            return;
        parameters = newParameters;
        recalculateRates();
    }

    bool isActive() const noexcept { return stage != Stage::idle; }

    void reset() noexcept
    {
        value = 0.0f;
        stage = Stage::idle;
    }

    void noteOn() noexcept
    {
        if (attackRate > 0.0f)
        {
            stage = Stage::attack;
        }
        else if (decayRate > 0.0f)
        {
            value = 1.0f;
            stage = Stage::decay;
        }
        else
        {
            value = parameters.sustain;
            stage = Stage::sustain;
        }
    }

    void noteOff() noexcept
    {
        if (stage == Stage::idle)
            return;

        if (parameters.release > 0.0f)
        {
            releaseRate = static_cast<float> (static_cast<double> (value) / (static_cast<double> (parameters.release) * sampleRate));
            stage = Stage::release;
        }
        else
        {
            reset();
        }
    }

    // What the attack leads to; fixed while the parameters are.
    Stage stageAfterAttack() const noexcept { return decayRate > 0.0f ? Stage::decay : Stage::sustain; }

    float getNextSample() noexcept
    {
        switch (stage)
        {
            case Stage::idle: return 0.0f;
            case Stage::attack:
                value += attackRate;
                if (value >= 1.0f)
                {
                    value = 1.0f;
                    stage = stageAfterAttack();
                }
                break;
            case Stage::decay:
                value -= decayRate;
                if (value <= parameters.sustain)
                {
                    value = parameters.sustain;
                    stage = Stage::sustain;
                }
                break;
            case Stage::sustain: value = parameters.sustain; break;
            case Stage::release:
                value -= releaseRate;
                if (value <= 0.0f)
                    reset();
                break;
        }
        return value;
    }

private:
    static float rate (float distance, float seconds, double sr) noexcept
    {
        return seconds > 0.0f ? static_cast<float> (static_cast<double> (distance) / (static_cast<double> (seconds) * sr)) : -1.0f;
    }

    void recalculateRates() noexcept
    {
        ratesSampleRate = sampleRate;
        attackRate = rate (1.0f, parameters.attack, sampleRate);
        decayRate = rate (1.0f - parameters.sustain, parameters.decay, sampleRate);
        releaseRate = rate (parameters.sustain, parameters.release, sampleRate);

        if (stage == Stage::attack && attackRate <= 0.0f)
            stage = stageAfterAttack();
        else if (stage == Stage::decay && (decayRate <= 0.0f || value <= parameters.sustain))
            stage = Stage::sustain;
        else if (stage == Stage::release && releaseRate <= 0.0f)
            reset();
    }
};
} // namespace qir::syn
