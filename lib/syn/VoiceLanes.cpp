#define QIR_VOICE_LANES_RENDER renderBaseline
#include "lib/syn/VoiceLanesKernel.h"

#include "lib/syn/SimdLevel.h"

namespace qir::syn
{
bool VoiceLanes::isAvailable (Unit unit) noexcept
{
    static const bool avx2 = voicelanes::hasAvx2Kernel() && simd::allows (simd::Level::avx2);
    return unit == Unit::baseline || unit == Unit::scalar || avx2;
}

VoiceLanes::Unit VoiceLanes::bestUnit() noexcept
{
    return isAvailable (Unit::avx2) ? Unit::avx2 : Unit::baseline;
}

void VoiceLanes::render (float* left, float* right, int numSamples, Unit unit) noexcept
{
    if (unit == Unit::scalar)
        voicelanes::renderScalar (*this, left, right, numSamples);
    else if (unit == Unit::avx2 && isAvailable (Unit::avx2))
        voicelanes::renderAvx2 (*this, left, right, numSamples);
    else
        voicelanes::renderBaseline (*this, left, right, numSamples);
}
} // namespace qir::syn
