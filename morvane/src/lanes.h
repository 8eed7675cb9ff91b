// Four single-precision lanes: WebAssembly SIMD in the module, SSE2 natively. The transforms are
// written against these few operations only, so both builds do the same arithmetic in the same
// order. MORVANE_NO_LANES (or a target without either) leaves MORVANE_LANES 0 and the scalar
// kernels alone.
#pragma once

#if !defined(MORVANE_NO_LANES) && defined(__wasm_simd128__)
#include <wasm_simd128.h>
#define MORVANE_LANES_WASM 1
#define MORVANE_LANES 1
#elif !defined(MORVANE_NO_LANES) && (defined(__SSE2__) || defined(_M_X64))
#include <emmintrin.h>
#define MORVANE_LANES_SSE2 1
#define MORVANE_LANES 1
#else
#define MORVANE_LANES 0
#endif

namespace morvane::detail::lanes {

#if defined(MORVANE_LANES_WASM)

inline constexpr bool kHaveLanes = true;

struct F4 {
  v128_t v;
};

inline F4 load(const float* p) { return {wasm_v128_load(p)}; }
inline void store(float* p, F4 a) { wasm_v128_store(p, a.v); }
inline F4 splat(float x) { return {wasm_f32x4_splat(x)}; }
inline F4 operator+(F4 a, F4 b) { return {wasm_f32x4_add(a.v, b.v)}; }
inline F4 operator-(F4 a, F4 b) { return {wasm_f32x4_sub(a.v, b.v)}; }
inline F4 operator*(F4 a, F4 b) { return {wasm_f32x4_mul(a.v, b.v)}; }
inline F4 reversed(F4 a) { return {wasm_i32x4_shuffle(a.v, a.v, 3, 2, 1, 0)}; }
// (a0 b0 a1 b1) and (a2 b2 a3 b3).
inline F4 zipLow(F4 a, F4 b) { return {wasm_i32x4_shuffle(a.v, b.v, 0, 4, 1, 5)}; }
inline F4 zipHigh(F4 a, F4 b) { return {wasm_i32x4_shuffle(a.v, b.v, 2, 6, 3, 7)}; }
// (a0 a2 b0 b2) and (a1 a3 b1 b3).
inline F4 evens(F4 a, F4 b) { return {wasm_i32x4_shuffle(a.v, b.v, 0, 2, 4, 6)}; }
inline F4 odds(F4 a, F4 b) { return {wasm_i32x4_shuffle(a.v, b.v, 1, 3, 5, 7)}; }

#elif defined(MORVANE_LANES_SSE2)

inline constexpr bool kHaveLanes = true;

struct F4 {
  __m128 v;
};

inline F4 load(const float* p) { return {_mm_loadu_ps(p)}; }
inline void store(float* p, F4 a) { _mm_storeu_ps(p, a.v); }
inline F4 splat(float x) { return {_mm_set1_ps(x)}; }
inline F4 operator+(F4 a, F4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline F4 operator-(F4 a, F4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline F4 operator*(F4 a, F4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline F4 reversed(F4 a) { return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(0, 1, 2, 3))}; }
inline F4 zipLow(F4 a, F4 b) { return {_mm_unpacklo_ps(a.v, b.v)}; }
inline F4 zipHigh(F4 a, F4 b) { return {_mm_unpackhi_ps(a.v, b.v)}; }
inline F4 evens(F4 a, F4 b) { return {_mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(2, 0, 2, 0))}; }
inline F4 odds(F4 a, F4 b) { return {_mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(3, 1, 3, 1))}; }

#else

inline constexpr bool kHaveLanes = false;

#endif

#if MORVANE_LANES

// Rows become columns: afterwards a holds the first lane of each input, b the second, and so on.
inline void transpose(F4& a, F4& b, F4& c, F4& d) {
  const F4 t0 = zipLow(a, c), t1 = zipHigh(a, c), t2 = zipLow(b, d), t3 = zipHigh(b, d);
  a = zipLow(t0, t2);
  b = zipHigh(t0, t2);
  c = zipLow(t1, t3);
  d = zipHigh(t1, t3);
}

#endif

}  // namespace morvane::detail::lanes
