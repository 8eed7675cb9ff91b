// Unscaled complex discrete Fourier transform of any length.
#pragma once

#include <complex>
#include <cstddef>
#include <span>

namespace morvane::detail {

using Complex = std::complex<float>;

// out[k] = Σ_t in[t]·e^(∓2πikt/n), − for forward, + for inverse; no scaling in either direction.
// in and out have the same length n ≥ 1 and may not overlap. The arithmetic runs in double
// precision; only the results are rounded to single precision.
void dft(std::span<const Complex> in, std::span<Complex> out, bool inverse);

using ComplexD = std::complex<double>;

// Bins 0 to n/2 of the forward transform of a real frame of even length n, through one complex
// transform of n/2 points.
void realForward(std::span<const float> frame, std::span<ComplexD> half);

// The unscaled inverse transform of the Hermitian spectrum whose bins 0 to n/2 are given, for an
// even length n = out.size(): out[t] = Re Σ_k Y[k]·e^(2πikt/n), with Y[n − k] = conj(Y[k]).
void realInverse(std::span<const ComplexD> half, std::span<double> out);

}  // namespace morvane::detail
