#define QIR_VOICE_LANES_RENDER renderBaseline
#include "lib/syn/VoiceLanesKernel.h"

#include "lib/syn/SimdLevel.h"

namespace qir::syn
{
bool VoiceLanes::isAvailable (Unit unit) noexcept
{
    static const bool avx2 = voicelanes::hasAvx2Kernel() && simd::allows (simd::Level::avx2);
    static const bool avx512 = voicelanes::hasAvx512Kernel() && simd::allows (simd::Level::avx3);
    switch (unit)
    {
        case Unit::avx2: return avx2;
        case Unit::avx512: return avx512;
        case Unit::baseline:
        case Unit::scalar: break;
    }
    return true;
}

VoiceLanes::Unit VoiceLanes::bestUnit() noexcept
{
    return isAvailable (Unit::avx512) ? Unit::avx512 : isAvailable (Unit::avx2) ? Unit::avx2 : Unit::baseline;
}

void VoiceLanes::render (float* left, float* right, int numSamples, Unit unit) noexcept
{
    if (unit == Unit::scalar)
        voicelanes::renderScalar (*this, left, right, numSamples);
    else if (unit == Unit::avx512 && isAvailable (Unit::avx512))
        voicelanes::renderAvx512 (*this, left, right, numSamples);
    else if (unit == Unit::avx2 && isAvailable (Unit::avx2))
        voicelanes::renderAvx2 (*this, left, right, numSamples);
    else
        voicelanes::renderBaseline (*this, left, right, numSamples);
}
} // namespace qir::syn
