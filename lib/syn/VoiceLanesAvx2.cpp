// The lanes' kernel for AVX2, where the build gives this file the flag
// (x86 only; never with fused multiply-add, which would change the sums).
#include "lib/syn/VoiceLanes.h"

#if defined(__AVX2__) && ! defined(__FMA__)
#define QIR_VOICE_LANES_RENDER renderAvx2
#include "lib/syn/VoiceLanesKernel.h"

bool qir::syn::voicelanes::hasAvx2Kernel() noexcept { return true; }
#else
namespace qir::syn::voicelanes
{
bool hasAvx2Kernel() noexcept { return false; }
void renderAvx2 (VoiceLanes& lanes, float* left, float* right, int numSamples) noexcept { renderBaseline (lanes, left, right, numSamples); }
} // namespace qir::syn::voicelanes
#endif
