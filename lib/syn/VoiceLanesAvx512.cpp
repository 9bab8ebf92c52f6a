// The lanes' kernel for AVX-512 (F, VL, DQ, BW), where the build gives this file
// the flags (x86-64 only). Contraction into fused multiply-add stays off, so the
// sums round as every other unit's do.
#include "lib/syn/VoiceLanes.h"

#if defined(__AVX512F__) && defined(__AVX512VL__) && defined(__AVX512DQ__)
#define QIR_VOICE_LANES_RENDER renderAvx512
#include "lib/syn/VoiceLanesKernel.h"

bool qir::syn::voicelanes::hasAvx512Kernel() noexcept { return true; }
#else
namespace qir::syn::voicelanes
{
bool hasAvx512Kernel() noexcept { return false; }
void renderAvx512 (VoiceLanes& lanes, float* left, float* right, int numSamples) noexcept
{
    renderBaseline (lanes, left, right, numSamples);
}
} // namespace qir::syn::voicelanes
#endif
