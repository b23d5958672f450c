#pragma once

// A loop built twice, once for AVX2 and once for the baseline, the loader
// choosing one as the program starts. The arithmetic is the same in
// either, product then sum (a fused multiply-add, which rounds once where
// they round twice, is left out on purpose), so every processor gives the
// same figures and bytes.
//
// Under ThreadSanitizer the loader's choice (an ifunc resolver) runs
// before the sanitizer's runtime is up and crashes the program, so that
// build keeps the baseline alone.
#if defined(__SANITIZE_THREAD__)
#define KD2_CLONES
#else
#define KD2_CLONES __attribute__((target_clones("avx2", "default")))
#endif
