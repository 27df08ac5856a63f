#pragma once
// Run-time choice of instruction set for the hot row loops. A function marked
// KYV_ISA_CLONES is compiled once for each listed set and once for plain
// x86-64; the loader picks the widest one the processor has, so the program
// runs on any x86-64 and the vector units are used where they exist. The
// variants compute the same operations in the same order: the same bytes,
// provided a file that uses it on floats is compiled with -ffp-contract=off
// (the widest variant has FMA). Used by the image module and the crop filters
// of Step 10.

// The loader's choice runs before ThreadSanitizer's run time is up, which
// then crashes at start-up: builds under it keep the plain x86-64 loops.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KYV_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define KYV_UNDER_TSAN 1
#endif

// clang-tidy's parser (clang 14) cannot read clones of templates:
// scripts/tidy.sh defines KYV_NO_ISA_CLONES and reads the plain loops.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__) && (!defined(__clang__) || __clang_major__ >= 14) && \
    !defined(KYV_UNDER_TSAN) && !defined(KYV_NO_ISA_CLONES)
#define KYV_ISA_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define KYV_ISA_CLONES
#endif

// Hand-written AVX2 loops, chosen at run time where the processor has them
// (the plain loops stay for every other x86-64 and other machines).
#if defined(__x86_64__) && defined(__GNUC__)
#define KYV_AVX2_LOOPS 1
namespace kyv::image::support {
inline bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
}  // namespace kyv::image::support
#endif
