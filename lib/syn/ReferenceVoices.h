#pragma once

#include "lib/syn/VoicePool.h"

namespace qir::syn
{
// The voices one at a time, with the library's sine and cosine for every
// sample: the reference the lanes are held to (within about a millionth).
// Nothing in the product calls it, so only tests and benchmarks link it in:
// they hand it to a pool with VoicePool::useReference.
void renderReference (VoicePool& pool, int first, int end, float* left, float* right, int numSamples) noexcept;
} // namespace qir::syn
