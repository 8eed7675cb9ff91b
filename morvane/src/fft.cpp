// Complex DFT of any length: KissFFT for lengths made of small primes, Bluestein's chirp-z
// transform (through a power-of-two KissFFT) for lengths with a large prime factor, where
// KissFFT's generic butterfly costs O(n·p).
#include "fft.h"

#include <kissfft.hh>

#include <cassert>
#include <cmath>
#include <cstdint>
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

std::size_t nextPowerOfTwo(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

class Plan {
 public:
  Plan(std::size_t n, bool inverse) : n_(n) {
    if (n <= 1 || largestPrimeFactor(n) <= kMaxDirectPrime) {
      direct_ = std::make_unique<Kiss>(n, inverse);
      return;
    }
    // X[k] = w[k]·Σ_t (x[t]·w[t])·conj(w[k − t]) with w[k] = e^(∓iπk²/n).
    m_ = nextPowerOfTwo(2 * n - 1);
    forward_ = std::make_unique<Kiss>(m_, false);
    backward_ = std::make_unique<Kiss>(m_, true);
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
    kernelSpectrum_.resize(m_);
    forward_->transform(kernel.data(), kernelSpectrum_.data());
  }

  // in and out hold n values each and do not overlap.
  void run(const Cd* in, Cd* out) const {
    if (direct_) {
      direct_->transform(in, out);
      return;
    }
    thread_local std::vector<Cd> a, b;
    a.assign(m_, Cd{});
    for (std::size_t t = 0; t < n_; ++t) a[t] = in[t] * chirp_[t];
    b.resize(m_);
    forward_->transform(a.data(), b.data());
    for (std::size_t k = 0; k < m_; ++k) b[k] *= kernelSpectrum_[k];
    backward_->transform(b.data(), a.data());
    const double scale = 1.0 / static_cast<double>(m_);
    for (std::size_t k = 0; k < n_; ++k) out[k] = a[k] * chirp_[k] * scale;
  }

 private:
  std::size_t n_;
  std::size_t m_ = 0;
  std::unique_ptr<Kiss> direct_, forward_, backward_;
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
  thread_local std::vector<Cd> z, zf;
  z.resize(m);
  zf.resize(m);
  for (std::size_t j = 0; j < m; ++j) z[j] = Cd(frame[2 * j], frame[2 * j + 1]);
  planFor(m, false).run(z.data(), zf.data());
  const auto& w = splitTwiddles(n);
  // Split the packed transform: X[k] = E[k] + e^(−2πik/n)·O[k], with E and O the transforms of
  // the even and odd samples recovered from Z[k] and conj(Z[m − k]).
  for (std::size_t k = 0; k <= m; ++k) {
    const Cd a = zf[k == m ? 0 : k];
    const Cd b = std::conj(zf[k == 0 ? 0 : m - k]);
    const Cd even = 0.5 * (a + b);
    const Cd odd = Cd(0, -0.5) * (a - b);
    half[k] = even + w[k] * odd;
  }
}

void realInverse(std::span<const Cd> half, std::span<double> out) {
  const std::size_t n = out.size();
  assert(n % 2 == 0 && n >= 2 && half.size() == n / 2 + 1);
  const std::size_t m = n / 2;
  thread_local std::vector<Cd> z, zt;
  z.resize(m);
  zt.resize(m);
  const auto& w = splitTwiddles(n);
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
    const Cd diff = std::conj(w[k]) * (a - b);
    z[k] = sum + Cd(0, 1) * diff;
  }
  planFor(m, true).run(z.data(), zt.data());
  for (std::size_t j = 0; j < m; ++j) {
    out[2 * j] = zt[j].real();
    out[2 * j + 1] = zt[j].imag();
  }
}

}  // namespace morvane::detail
