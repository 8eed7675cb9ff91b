// Complex DFT of any length: a radix-4 Stockham transform for powers of two (the frame sizes the
// program offers, and the inner transforms below), KissFFT for other lengths made of small
// primes, and Bluestein's chirp-z transform for lengths with a large prime factor, where
// KissFFT's generic butterfly costs O(n·p).
#include "fft.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <kissfft.hh>
#include <memory>
#include <numbers>
#include <unordered_map>
#include <vector>

namespace morvane::detail {
namespace {

using Cd = std::complex<double>;
using Kiss = kissfft<double>;

// Above this prime factor Bluestein's three power-of-two transforms beat KissFFT's generic
// radix (measured: a 4099-point prime transform drops from ~40 ms to ~0.3 ms).
constexpr std::size_t kMaxDirectPrime = 61;
// Plans are a pure function of (length, direction), so keeping a few changes no result.
constexpr std::size_t kMaxCachedPlans = 48;

std::size_t largestPrimeFactor(std::size_t n) {
  std::size_t largest = 1;
  for (std::size_t p = 2; p * p <= n; ++p) {
    while (n % p == 0) {
      largest = p;
      n /= p;
    }
  }
  return n > 1 ? n : largest;
}

Cd mul(Cd a, Cd b) {
  // Written out: the library's complex product handles NaN/infinity corner cases with a call.
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// Unscaled forward transform of a power-of-two length (≥ 2) by radix-4 Stockham steps, with one
// radix-2 step when the length is an odd power of two. Needs no bit reversal; the work buffer
// holds n values.
class Pow2Fft {
 public:
  explicit Pow2Fft(std::size_t n) : n_(n), twiddles_(n) {
    for (std::size_t k = 0; k < n; ++k)
      twiddles_[k] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
  }

  // x holds the input and receives the result.
  void forward(Cd* x, Cd* work) const {
    std::size_t n = n_, s = 1;
    bool inX = true;  // where the current sequence lives
    while (n >= 4) {
      const Cd* src = inX ? x : work;
      Cd* dst = inX ? work : x;
      const std::size_t n1 = n / 4, n2 = n / 2, n3 = n1 + n2;
      const std::size_t step = n_ / n;  // twiddle e^(−2πip/n) = twiddles_[p·step]
      for (std::size_t p = 0; p < n1; ++p) {
        const Cd w1 = twiddles_[p * step], w2 = twiddles_[2 * p * step], w3 = twiddles_[3 * p * step];
        for (std::size_t q = 0; q < s; ++q) {
          const Cd a = src[q + s * p], b = src[q + s * (p + n1)];
          const Cd c = src[q + s * (p + n2)], d = src[q + s * (p + n3)];
          const Cd apc = a + c, amc = a - c, bpd = b + d;
          const Cd bmd = b - d;
          const Cd jbmd(-bmd.imag(), bmd.real());
          dst[q + s * (4 * p)] = apc + bpd;
          dst[q + s * (4 * p + 1)] = mul(w1, amc - jbmd);
          dst[q + s * (4 * p + 2)] = mul(w2, apc - bpd);
          dst[q + s * (4 * p + 3)] = mul(w3, amc + jbmd);
        }
      }
      n /= 4;
      s *= 4;
      inX = !inX;
    }
    const Cd* src = inX ? x : work;
    if (n == 2) {
      for (std::size_t q = 0; q < s; ++q) {
        const Cd a = src[q], b = src[q + s];
        x[q] = a + b;
        x[q + s] = a - b;
      }
    } else if (!inX) {
      std::copy(work, work + n_, x);
    }
  }

 private:
  std::size_t n_;
  std::vector<Cd> twiddles_;
};

class Plan {
 public:
  Plan(std::size_t n, bool inverse) : n_(n), inverse_(inverse) {
    if (n >= 2 && std::has_single_bit(n)) {
      pow2_ = std::make_unique<Pow2Fft>(n);
      return;
    }
    if (n <= 1 || largestPrimeFactor(n) <= kMaxDirectPrime) {
      direct_ = std::make_unique<Kiss>(n, inverse);
      return;
    }
    // X[k] = w[k]·Σ_t (x[t]·w[t])·conj(w[k − t]) with w[k] = e^(∓iπk²/n).
    m_ = std::bit_ceil(2 * n - 1);
    inner_ = std::make_unique<Pow2Fft>(m_);
    chirp_.resize(n);
    const double sign = inverse ? 1.0 : -1.0;
    for (std::size_t k = 0; k < n; ++k) {
      // k² mod 2n keeps the angle small, so the chirp stays accurate for long transforms.
      const auto k2 = static_cast<std::uint64_t>(k) * k % (2 * static_cast<std::uint64_t>(n));
      chirp_[k] = std::polar(1.0, sign * std::numbers::pi * static_cast<double>(k2) / static_cast<double>(n));
    }
    std::vector<Cd> kernel(m_, Cd{});
    kernel[0] = std::conj(chirp_[0]);
    for (std::size_t k = 1; k < n; ++k) kernel[k] = kernel[m_ - k] = std::conj(chirp_[k]);
    std::vector<Cd> work(m_);
    inner_->forward(kernel.data(), work.data());
    kernelSpectrum_ = std::move(kernel);
  }

  // in and out hold n values each and do not overlap.
  void run(const Cd* in, Cd* out) const {
    if (direct_) {
      direct_->transform(in, out);
      return;
    }
    thread_local std::vector<Cd> aBuf, workBuf;
    if (pow2_) {
      // The inverse is the conjugate of the forward transform of the conjugate.
      workBuf.resize(n_);
      for (std::size_t k = 0; k < n_; ++k) out[k] = inverse_ ? std::conj(in[k]) : in[k];
      pow2_->forward(out, workBuf.data());
      if (inverse_)
        for (std::size_t k = 0; k < n_; ++k) out[k] = std::conj(out[k]);
      return;
    }
    aBuf.assign(m_, Cd{});
    workBuf.resize(m_);
    Cd* a = aBuf.data();
    const Cd* kernel = kernelSpectrum_.data();
    for (std::size_t t = 0; t < n_; ++t) a[t] = mul(in[t], chirp_[t]);
    inner_->forward(a, workBuf.data());
    // Convolution by the kernel, then the inverse as conj(forward(conj(·))) / m.
    for (std::size_t k = 0; k < m_; ++k) a[k] = std::conj(mul(a[k], kernel[k]));
    inner_->forward(a, workBuf.data());
    const double scale = 1.0 / static_cast<double>(m_);
    for (std::size_t k = 0; k < n_; ++k) out[k] = mul(std::conj(a[k]), chirp_[k]) * scale;
  }

 private:
  std::size_t n_;
  bool inverse_;
  std::size_t m_ = 0;
  std::unique_ptr<Kiss> direct_;
  std::unique_ptr<Pow2Fft> pow2_, inner_;
  std::vector<Cd> chirp_, kernelSpectrum_;
};

const Plan& planFor(std::size_t n, bool inverse) {
  thread_local std::unordered_map<std::uint64_t, std::unique_ptr<Plan>> plans;
  const std::uint64_t key = (static_cast<std::uint64_t>(n) << 1) | (inverse ? 1u : 0u);
  if (auto found = plans.find(key); found != plans.end()) return *found->second;
  if (plans.size() >= kMaxCachedPlans) plans.clear();
  return *plans.emplace(key, std::make_unique<Plan>(n, inverse)).first->second;
}

// e^(−2πik/n) for k = 0 to n/2, the split factors of a real transform of even length n.
const std::vector<Cd>& splitTwiddles(std::size_t n) {
  thread_local std::unordered_map<std::size_t, std::vector<Cd>> tables;
  auto [it, added] = tables.try_emplace(n);
  if (added) {
    if (tables.size() > kMaxCachedPlans) {
      tables.clear();
      it = tables.try_emplace(n).first;
    }
    it->second.resize(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k)
      it->second[k] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
  }
  return it->second;
}

}  // namespace

void dft(std::span<const Complex> in, std::span<Complex> out, bool inverse) {
  assert(in.size() == out.size());
  const std::size_t n = in.size();
  if (n == 0) return;
  thread_local std::vector<Cd> a, b;
  a.assign(in.begin(), in.end());
  b.resize(n);
  planFor(n, inverse).run(a.data(), b.data());
  for (std::size_t k = 0; k < n; ++k) out[k] = Complex(b[k]);
}

void realForward(std::span<const float> frame, std::span<Cd> half) {
  const std::size_t n = frame.size();
  assert(n % 2 == 0 && n >= 2 && half.size() == n / 2 + 1);
  const std::size_t m = n / 2;
  // Scratch is thread-local; bind it to plain pointers once, as every access to a thread_local
  // inside the loop would go through its initialisation guard.
  thread_local std::vector<Cd> zBuf, zfBuf;
  zBuf.resize(m);
  zfBuf.resize(m);
  Cd* z = zBuf.data();
  const Cd* zf = zfBuf.data();
  for (std::size_t j = 0; j < m; ++j) z[j] = Cd(frame[2 * j], frame[2 * j + 1]);
  planFor(m, false).run(z, zfBuf.data());
  const Cd* w = splitTwiddles(n).data();
  // Split the packed transform: X[k] = E[k] + e^(−2πik/n)·O[k], with E and O the transforms of
  // the even and odd samples recovered from Z[k] and conj(Z[m − k]).
  for (std::size_t k = 0; k <= m; ++k) {
    const Cd a = zf[k == m ? 0 : k];
    const Cd b = std::conj(zf[k == 0 ? 0 : m - k]);
    const Cd even = 0.5 * (a + b);
    const Cd diff = 0.5 * (a - b);
    const Cd odd(diff.imag(), -diff.real());  // −i·(a − b)/2
    half[k] = even + mul(w[k], odd);
  }
}

void realInverse(std::span<const Cd> half, std::span<double> out) {
  const std::size_t n = out.size();
  assert(n % 2 == 0 && n >= 2 && half.size() == n / 2 + 1);
  const std::size_t m = n / 2;
  thread_local std::vector<Cd> zBuf, ztBuf;
  zBuf.resize(m);
  ztBuf.resize(m);
  Cd* z = zBuf.data();
  const Cd* zt = ztBuf.data();
  const Cd* w = splitTwiddles(n).data();
  // Z[k] = 2·(E[k] + i·O[k]): the spectrum of the even samples plus i times the odd ones, so one
  // half-length inverse gives both. The imaginary parts of X[0] and X[m] are ignored, as the real
  // part of a full inverse would ignore them.
  for (std::size_t k = 0; k < m; ++k) {
    Cd a = half[k];
    Cd b = std::conj(half[m - k]);
    if (k == 0) {
      a = Cd(a.real(), 0);
      b = Cd(half[m].real(), 0);
    }
    const Cd sum = a + b;
    const Cd diff = mul(std::conj(w[k]), a - b);
    z[k] = sum + Cd(-diff.imag(), diff.real());  // sum + i·diff
  }
  planFor(m, true).run(z, ztBuf.data());
  for (std::size_t j = 0; j < m; ++j) {
    out[2 * j] = zt[j].real();
    out[2 * j + 1] = zt[j].imag();
  }
}

}  // namespace morvane::detail
