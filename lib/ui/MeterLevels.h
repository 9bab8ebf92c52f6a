#pragma once

#include <atomic>

namespace qir::ui
{
// Levels published by the audio thread for meters on the message thread.
// One writer, any number of readers; each field is a whole, lock-free float.
struct MeterLevels
{
    std::atomic<float> level { 0.0f };
    std::atomic<float> peak { 0.0f };
    std::atomic<float> amount { 0.0f };
};

static_assert (std::atomic<float>::is_always_lock_free, "meter levels must never lock");
} // namespace qir::ui
