#pragma once

// Marks a function whose loops the compiler vectorises to be built twice,
// for AVX2 and for any x86-64, the one to run chosen once at load time: the
// byte shuffles and wide sums of the image loops then run 32 bytes at a
// time where the processor can, and the program still starts on one that
// cannot. Not under ThreadSanitizer: the clone's resolver runs while the
// program is loaded, before the sanitizer's runtime is ready, and crashes.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define HALVORA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define HALVORA_VECTOR_CLONES
#endif
