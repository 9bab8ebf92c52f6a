#pragma once

namespace qir::syn::simd
{
// The vector units our kernels are compiled for beside the baseline. Each
// level needs every feature that Highway compiles its target of that name
// with, so one answer serves Highway's kernels and our own alike.
enum class Level {
    baseline, // the build's own target
    sse4,     // x86: Highway's SSE4 target
    avx2,     // x86: Highway's AVX2 target, and the lanes' AVX2 kernel
    avx3,     // x86: Highway's AVX3 target (AVX-512), and the lanes' AVX-512 kernel
};

// The best level this CPU and its operating system allow, read once.
Level best() noexcept;
inline bool allows (Level level) noexcept { return static_cast<int> (level) <= static_cast<int> (best()); }

// Whether every feature in a target list ("sse2,ssse3,avx2", as Highway and
// the compiler's target attributes spell them) is known here / usable here.
// An unknown name is never usable: a newer Highway asking for more than this
// check knows falls back to a lower level rather than fault.
bool knowsAll (const char* features) noexcept;
bool supportsAll (const char* features) noexcept;
} // namespace qir::syn::simd
