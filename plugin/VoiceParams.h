#pragma once

#include <atomic>

// Live parameter values the voices read once per rendered block.
// The processor owns the record and the atomics it points to.
struct VoiceParams
{
    std::atomic<float>* x = nullptr;
    std::atomic<float>* y = nullptr;
    std::atomic<float>* orbit = nullptr;
    std::atomic<float>* rate = nullptr;
    std::atomic<float>* cutoff = nullptr;
    std::atomic<float>* attack = nullptr;
    std::atomic<float>* decay = nullptr;
    std::atomic<float>* sustain = nullptr;
    std::atomic<float>* release = nullptr;
};
