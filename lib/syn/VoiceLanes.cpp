#define QIR_VOICE_LANES_RENDER renderBaseline
#include "lib/syn/VoiceLanesKernel.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#define QIR_VOICE_LANES_X86 1
#endif

namespace qir::syn
{
namespace
{
#if QIR_VOICE_LANES_X86
bool bit (unsigned int word, int index) { return ((word >> index) & 1u) != 0; }

// AVX2 in the CPU, and the system saving the AVX registers.
bool detectAvx2() noexcept
{
    unsigned int a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid (1, &a, &b, &c, &d) == 0 || ! bit (c, 27) || ! bit (c, 28)) // osxsave, avx
        return false;
    unsigned int lo = 0, hi = 0;
    __asm__ volatile ("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6u) != 6u)
        return false;
    return __get_cpuid_count (7, 0, &a, &b, &c, &d) != 0 && bit (b, 5);
}
#else
bool detectAvx2() noexcept { return false; }
#endif
} // namespace

bool VoiceLanes::isAvailable (Unit unit) noexcept
{
    static const bool avx2 = voicelanes::hasAvx2Kernel() && detectAvx2();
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
