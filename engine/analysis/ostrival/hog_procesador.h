// What the processor (and the system, which must save the wider registers) offers the HOG kernels
// past AVX2, asked once.
#pragma once

namespace ostrival {

// Mask registers on eight lanes.
inline bool hay_avx512vl() {
  static const bool r = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  return r;
}

// Byte permutations across 64-byte registers, and 16-bit lanes in them.
inline bool hay_avx512vbmi() {
  static const bool r = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vbmi");
  return r;
}

}  // namespace ostrival
