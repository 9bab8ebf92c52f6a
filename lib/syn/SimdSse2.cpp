// The lanes' kernel and the log-cosh once more, for x86-64's own baseline
// (lib/syn/SimdSse2.h): Highway's SSSE3 operations, the same source as every
// other target, but every function compiled for SSE2 alone, so that an
// operation needing more fails to compile here instead of faulting on an old
// CPU. Highway's SSSE3 kernels hold no SSSE3 instruction today, only SSE3's
// movddup, which the compiler leaves out here. (A build whose own flags allow
// more than plain x86-64 but not SSSE3, -msse3 say, may use what they allow,
// as the rest of its code may.)
#include "lib/syn/SimdKernel.h"

#if QIR_SIMD_SSE2

// What follows redefines internals of Highway 1.0.0 to 1.0.3 (later versions
// have an SSE2 target of their own, and this file is then empty; earlier ones
// lib/syn/CMakeLists.txt refuses). Each must be there to be replaced.
#if ! defined(HWY_PUSH_ATTRIBUTES) || ! defined(HWY_HAS_ATTRIBUTE) || defined(HIGHWAY_HWY_FOREACH_TARGET_H_) || defined(HWY_ONCE)
#error "lib/syn/SimdSse2.cpp is built for Highway 1.0.0 to 1.0.3, whose internals it redefines"
#endif

// Highway's per-target headers re-set the target string and namespace each
// time they are read; what they are built from stays put: the attribute push
// (base.h), whether a lambda's HWY_ATTR can name a target, and the namespace's
// name. Lambdas then take the file's own flags: plain x86-64.
#undef HWY_PUSH_ATTRIBUTES
#undef HWY_HAS_ATTRIBUTE
#define HWY_HAS_ATTRIBUTE(name) 0
#if HWY_COMPILER_CLANG
#define QIR_SIMD_PUSH_ATTRIBUTES(features) HWY_PRAGMA (clang attribute push (__attribute__ ((target (features))), apply_to = function))
#else
#define QIR_SIMD_PUSH_ATTRIBUTES(features) HWY_PRAGMA (GCC push_options) HWY_PRAGMA (GCC target features)
#endif
#define HWY_PUSH_ATTRIBUTES(ignored) QIR_SIMD_PUSH_ATTRIBUTES (QIR_SIMD_SSE2_TARGET_STR)
// Highway's SSSE3 namespace is the name the kernels' HWY_NAMESPACE ends in:
// renamed, neither Highway's inline helpers nor our kernels meet the real
// SSSE3 kernels' (VoiceLanes.o, LogCosh.o) at link time.
#define N_SSSE3 QIR_SIMD_SSE2_NAMESPACE

// One pass, as foreach_target.h would make for SSSE3; the kernels' files skip
// their own pass over the other targets and their dispatch (HWY_ONCE), which
// their own objects hold.
#undef HWY_TARGET
#define HWY_TARGET HWY_SSSE3
#define HIGHWAY_HWY_FOREACH_TARGET_H_
#define HWY_ONCE 0

#include "lib/syn/LogCosh.cpp"
#include "lib/syn/VoiceLanes.cpp"

// The version of the headers read above, whichever include folder they came from.
static_assert (HWY_MAJOR == 1 && HWY_MINOR == 0 && HWY_PATCH <= 3,
               "lib/syn/SimdSse2.cpp redefines the internals of Highway 1.0.0 to 1.0.3 only");

#endif // QIR_SIMD_SSE2
