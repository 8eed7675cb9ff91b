// Unscaled discrete Fourier transforms of any length, in single precision.
#pragma once

#include <complex>
#include <cstddef>
#include <span>

namespace morvane::detail {

using Complex = std::complex<float>;

// out[k] = Σ_t in[t]·e^(∓2πikt/n), − for forward, + for inverse; no scaling in either direction.
// in and out have the same length n ≥ 1 and may not overlap.
void dft(std::span<const Complex> in, std::span<Complex> out, bool inverse);

// Bins 0 to n/2 of the forward transform of a real frame of even length n ≥ 2, through one complex
// transform of n/2 points. re and im receive n/2 + 1 values each.
void realForward(std::span<const float> frame, float* re, float* im);

// out[t] = scale·Re Σ_k Y[k]·e^(2πikt/n) for an even length n = out.size() ≥ 2, with Y Hermitian
// (Y[n − k] = conj(Y[k])) and bins 0 to n/2 given by re and im. The imaginary parts of bins 0 and
// n/2 are ignored, as the real part of a full inverse would ignore them.
void realInverse(const float* re, const float* im, std::span<float> out, float scale);

// Whether the transforms use the 128-bit lanes where a step fits them (the default); off, every
// step runs its scalar kernel. For the tests, which check both against the same oracle. Returns
// the previous setting; on a build without lanes it stays off.
bool setTransformLanes(bool on);

}  // namespace morvane::detail
