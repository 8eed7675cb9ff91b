// Complex DFT of any length in single precision: a radix-4 Stockham transform for powers of two
// (the frame sizes the program offers, and the inner transforms below), KissFFT for other lengths
// made of small primes, and Bluestein's chirp-z transform for lengths with a large prime factor,
// where KissFFT's generic butterfly costs O(n·p).
//
// Values are kept split (real parts and imaginary parts in arrays of their own), so that four
// lanes hold four values of one kind and a complex product is four lane products. Every plan runs
// forward only: the inverse is the forward transform with real and imaginary parts swapped on the
// way in and out, which in split form is only a swap of two pointers. Twiddles and chirps are
// computed in double precision and rounded once.
#include "fft.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <kissfft.hh>
#include <memory>
#include <numbers>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "lanes.h"

namespace morvane::detail {
namespace {

using lanes::kHaveLanes;
using Kiss = kissfft<double>;

// Above this prime factor Bluestein's three power-of-two transforms beat KissFFT's generic
// radix (measured: a 4099-point prime transform drops from ~40 ms to ~0.3 ms).
constexpr std::size_t kMaxDirectPrime = 61;
// Plans are a pure function of the length, so keeping a few changes no result.
constexpr std::size_t kMaxCachedPlans = 48;

std::atomic<bool> lanesOn{kHaveLanes};

bool useLanes() { return kHaveLanes && lanesOn.load(std::memory_order_relaxed); }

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

// e^(−2πik/n) rounded to single precision from double.
void unitRoot(std::size_t k, std::size_t n, float& re, float& im) {
  const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
  re = static_cast<float>(std::cos(angle));
  im = static_cast<float>(std::sin(angle));
}

// One radix-4 butterfly of the forward transform, for plain floats and for lanes alike:
// y0 = a + b + c + d, y1 = w1·(a − ib − c + id), y2 = w2·(a − b + c − d), y3 = w3·(a + ib − c − id).
template <class T>
struct Radix4 {
  T y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
  Radix4(T ar, T ai, T br, T bi, T cr, T ci, T dr, T di, T w1r, T w1i, T w2r, T w2i, T w3r, T w3i) {
    const T apcR = ar + cr, apcI = ai + ci, amcR = ar - cr, amcI = ai - ci;
    const T bpdR = br + dr, bpdI = bi + di, bmdR = br - dr, bmdI = bi - di;
    y0r = apcR + bpdR;
    y0i = apcI + bpdI;
    const T t1r = amcR + bmdI, t1i = amcI - bmdR;
    const T t2r = apcR - bpdR, t2i = apcI - bpdI;
    const T t3r = amcR - bmdI, t3i = amcI + bmdR;
    y1r = w1r * t1r - w1i * t1i;
    y1i = w1r * t1i + w1i * t1r;
    y2r = w2r * t2r - w2i * t2i;
    y2i = w2r * t2i + w2i * t2r;
    y3r = w3r * t3r - w3i * t3i;
    y3i = w3r * t3i + w3i * t3r;
  }
};

// The same butterfly where w1 = w2 = w3 = 1 (p = 0 of every step, and all of the last step).
template <class T>
struct Radix4Plain {
  T y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
  Radix4Plain(T ar, T ai, T br, T bi, T cr, T ci, T dr, T di) {
    const T apcR = ar + cr, apcI = ai + ci, amcR = ar - cr, amcI = ai - ci;
    const T bpdR = br + dr, bpdI = bi + di, bmdR = br - dr, bmdI = bi - di;
    y0r = apcR + bpdR;
    y0i = apcI + bpdI;
    y1r = amcR + bmdI;
    y1i = amcI - bmdR;
    y2r = apcR - bpdR;
    y2i = apcI - bpdI;
    y3r = amcR - bmdI;
    y3i = amcI + bmdR;
  }
};

// Where a split buffer of up to kSplit values keeps its imaginary parts: kSplit values after its
// real parts. The real transforms (the mip levels' lengths among them) lay out their buffers so; the
// 16 past 2048 keep the two parts off the same cache sets.
constexpr std::ptrdiff_t kSplit = 2048 + 16;

// The distance from the real to the imaginary parts of each of two buffers, handed to `f` as a
// compile-time constant when it is kSplit for both, and as plain numbers otherwise. A constant (and
// positive) distance becomes part of each load's and store's address: in the WebAssembly build
// that spares an addition per access, which the engine does not fold for a distance in a register.
template <class F>
void withDistances(std::ptrdiff_t dx, std::ptrdiff_t dy, F&& f) {
  using Split = std::integral_constant<std::ptrdiff_t, kSplit>;
  if (dx == kSplit && dy == kSplit) return f(Split{}, Split{});
  f(dx, dy);
}

// The distance a plan's own split buffers of n values use.
constexpr std::size_t splitDistance(std::size_t n) { return n <= kSplit ? kSplit : n; }

// Unscaled forward transform of a power-of-two length n ≥ 2 by radix-4 Stockham steps, with one
// radix-2 step last when n is an odd power of two. Step j reads x[q + s·(p + i·n/4)] and writes
// y[q + s·(4p + i)] for i = 0 to 3, with s = 4^j and p below len/4, len = n/4^j; no bit
// reversal is needed. A step runs in lanes across q once s ≥ 4; the first step (s = 1) runs in
// lanes across p, four butterflies at a time, and transposes its results before storing them.
class Pow2Fft {
 public:
  explicit Pow2Fft(std::size_t n) : n_(n) {
    std::size_t len = n, s = 1;
    for (; len >= 4; len /= 4, s *= 4) {
      const std::size_t quarter = len / 4;
      steps_.push_back({len, s, twiddles_.size()});
      twiddles_.resize(twiddles_.size() + 6 * quarter);
      float* w = twiddles_.data() + steps_.back().twiddles;
      for (std::size_t i = 1; i <= 3; ++i)
        for (std::size_t p = 0; p < quarter; ++p)
          unitRoot(i * p, len, w[(2 * i - 2) * quarter + p], w[(2 * i - 1) * quarter + p]);
    }
    radix2_ = len == 2;
    // The first step runs four butterflies at a time: its twiddles again, four of each kind in a row.
    if (!steps_.empty() && steps_[0].len / 4 % 4 == 0) {
      const std::size_t quarter = n / 4;
      const float* w = twiddles_.data();
      for (std::size_t p = 0; p < quarter; p += 4)
        for (std::size_t j = 0; j < 6; ++j)
          for (std::size_t lane = 0; lane < 4; ++lane) firstTwiddles_.push_back(w[j * quarter + p + lane]);
    }
  }

  std::size_t size() const { return n_; }

  // d = the transform of s, with w as scratch; each holds n values in split form, none overlaps
  // another, and s is left as it was.
  void forward(const float* sr, const float* si, float* dr, float* di, float* wr, float* wi, bool lanes) const {
#if MORVANE_LANES
    if (lanes && si - sr == kSplit && di - dr == kSplit && wi - wr == kSplit && fixedForward(sr, dr, wr)) return;
#endif
    const std::size_t count = steps_.size() + (radix2_ ? 1 : 0);
    const float *xr = sr, *xi = si;
    for (std::size_t j = 0; j < count; ++j) {
      // The buffers alternate so that the last step writes d.
      const bool toD = (count - 1 - j) % 2 == 0;
      float* yr = toD ? dr : wr;
      float* yi = toD ? di : wi;
      if (j < steps_.size())
        radix4Step(steps_[j], xr, xi, yr, yi, lanes);
      else
        radix2Step(xr, xi, yr, yi, lanes);
      xr = yr;
      xi = yi;
    }
  }

 private:
  struct Step {
    std::size_t len, s, twiddles;
  };

#if MORVANE_LANES
  // The lanes kernels of one step. The imaginary parts sit at one distance from the real parts in
  // each buffer (dx in x, dy in y, constants where withDistances finds them), so the loops need a
  // pointer per row rather than one per row and part.
  template <class DX, class DY, class S, class Quarter, class Q4>
  void radix4Lanes(const float* w, const float* xr, float* yr, DX dx, DY dy, S s, Quarter quarter, Q4 q4) const {
    using namespace lanes;
    const float *w1r = w, *w1i = w + quarter, *w2r = w + 2 * quarter;
    const float *w2i = w + 3 * quarter, *w3r = w + 4 * quarter, *w3i = w + 5 * quarter;
    if (s == 4) {
      // One group of four butterflies per p: the general loop below would spend more on setting up
      // each p than on its single pass over q.
      {
        const float *a = xr, *b = a + q4, *c = b + q4, *d = c + q4;
        const Radix4Plain<F4> y(load(a), load(a + dx), load(b), load(b + dx), load(c), load(c + dx), load(d),
                                load(d + dx));
        store(yr, y.y0r);
        store(yr + dy, y.y0i);
        store(yr + 4, y.y1r);
        store(yr + 4 + dy, y.y1i);
        store(yr + 8, y.y2r);
        store(yr + 8 + dy, y.y2i);
        store(yr + 12, y.y3r);
        store(yr + 12 + dy, y.y3i);
      }
      for (std::size_t p = 1; p < quarter; ++p) {
        const float *a = xr + 4 * p, *b = a + q4, *c = b + q4, *d = c + q4;
        float* y0 = yr + 16 * p;
        const Radix4<F4> y(load(a), load(a + dx), load(b), load(b + dx), load(c), load(c + dx), load(d), load(d + dx),
                           splat(w1r[p]), splat(w1i[p]), splat(w2r[p]), splat(w2i[p]), splat(w3r[p]), splat(w3i[p]));
        store(y0, y.y0r);
        store(y0 + dy, y.y0i);
        store(y0 + 4, y.y1r);
        store(y0 + 4 + dy, y.y1i);
        store(y0 + 8, y.y2r);
        store(y0 + 8 + dy, y.y2i);
        store(y0 + 12, y.y3r);
        store(y0 + 12 + dy, y.y3i);
      }
      return;
    }
    if (s >= 4) {
      for (std::size_t q = 0; q < s; q += 4) {
        const float* a = xr + q;
        float* y0 = yr + q;
        const Radix4Plain<F4> y(load(a), load(a + dx), load(a + q4), load(a + q4 + dx), load(a + 2 * q4),
                                load(a + 2 * q4 + dx), load(a + 3 * q4), load(a + 3 * q4 + dx));
        store(y0, y.y0r);
        store(y0 + dy, y.y0i);
        store(y0 + s, y.y1r);
        store(y0 + s + dy, y.y1i);
        store(y0 + 2 * s, y.y2r);
        store(y0 + 2 * s + dy, y.y2i);
        store(y0 + 3 * s, y.y3r);
        store(y0 + 3 * s + dy, y.y3i);
      }
      for (std::size_t p = 1; p < quarter; ++p) {
        const F4 v1r = splat(w1r[p]), v1i = splat(w1i[p]), v2r = splat(w2r[p]);
        const F4 v2i = splat(w2i[p]), v3r = splat(w3r[p]), v3i = splat(w3i[p]);
        const float *a = xr + s * p, *b = a + q4, *c = b + q4, *d = c + q4;
        float *y0 = yr + 4 * s * p, *y1 = y0 + s, *y2 = y1 + s, *y3 = y2 + s;
        for (std::size_t q = 0; q < s; q += 4) {
          const Radix4<F4> y(load(a + q), load(a + q + dx), load(b + q), load(b + q + dx), load(c + q),
                             load(c + q + dx), load(d + q), load(d + q + dx), v1r, v1i, v2r, v2i, v3r, v3i);
          store(y0 + q, y.y0r);
          store(y0 + q + dy, y.y0i);
          store(y1 + q, y.y1r);
          store(y1 + q + dy, y.y1i);
          store(y2 + q, y.y2r);
          store(y2 + q + dy, y.y2i);
          store(y3 + q, y.y3r);
          store(y3 + q + dy, y.y3i);
        }
      }
      return;
    }
    {
      // The first step (s = 1), with a multiple of four butterflies.
      const float* t = firstTwiddles_.data();
      for (std::size_t p = 0; p < quarter; p += 4, t += 24) {
        const float *a = xr + p, *b = a + q4, *c = b + q4, *d = c + q4;
        const Radix4<F4> y(load(a), load(a + dx), load(b), load(b + dx), load(c), load(c + dx), load(d), load(d + dx),
                           load(t), load(t + 4), load(t + 8), load(t + 12), load(t + 16), load(t + 20));
        F4 r0 = y.y0r, r1 = y.y1r, r2 = y.y2r, r3 = y.y3r;
        F4 i0 = y.y0i, i1 = y.y1i, i2 = y.y2i, i3 = y.y3i;
        transpose(r0, r1, r2, r3);
        transpose(i0, i1, i2, i3);
        float* out = yr + 4 * p;
        store(out, r0);
        store(out + 4, r1);
        store(out + 8, r2);
        store(out + 12, r3);
        store(out + dy, i0);
        store(out + dy + 4, i1);
        store(out + dy + 8, i2);
        store(out + dy + 12, i3);
      }
      return;
    }
  }

  // The closing radix-2 step's butterflies in fours, as many as s = n/2 holds; the caller does the
  // rest.
  template <class DX, class DY, class S>
  static void radix2Lanes(const float* xr, float* yr, DX dx, DY dy, S s) {
    using namespace lanes;
    for (std::size_t q = 0; q + 4 <= s; q += 4) {
      const float* a = xr + q;
      float* y = yr + q;
      const F4 ar = load(a), ai = load(a + dx), br = load(a + s), bi = load(a + s + dx);
      store(y, ar + br);
      store(y + dy, ai + bi);
      store(y + s, ar - br);
      store(y + s + dy, ai - bi);
    }
  }

  template <std::size_t K>
  using Constant = std::integral_constant<std::size_t, K>;

  // The steps of a length known when the code is built, with every stride a constant: the kernels
  // then reach all of a butterfly's values from one address each way and unroll their short loops,
  // which the WebAssembly engine, short of registers for many row pointers, runs much faster.
  template <std::size_t N, std::size_t J = 0>
  void fixedSteps(const float* xr, float* dr, float* wr) const {
    constexpr std::size_t kRadix4 = std::countr_zero(N) / 2, kCount = kRadix4 + std::countr_zero(N) % 2;
    if constexpr (J < kCount) {
      float* yr = (kCount - 1 - J) % 2 == 0 ? dr : wr;
      using Split = std::integral_constant<std::ptrdiff_t, kSplit>;
      if constexpr (J < kRadix4) {
        constexpr std::size_t kS = std::size_t{1} << (2 * J);
        radix4Lanes(twiddles_.data() + steps_[J].twiddles, xr, yr, Split{}, Split{}, Constant<kS>{},
                    Constant<N / kS / 4>{}, Constant<N / 4>{});
      } else {
        radix2Lanes(xr, yr, Split{}, Split{}, Constant<N / 2>{});
      }
      fixedSteps<N, J + 1>(yr, dr, wr);
    }
  }

  // The transform of the lengths the mip levels of the offered frame sizes use, on buffers split
  // kSplit apart; false for any other.
  bool fixedForward(const float* sr, float* dr, float* wr) const {
    switch (n_) {
      case 16:
        fixedSteps<16>(sr, dr, wr);
        return true;
      case 32:
        fixedSteps<32>(sr, dr, wr);
        return true;
      case 64:
        fixedSteps<64>(sr, dr, wr);
        return true;
      case 128:
        fixedSteps<128>(sr, dr, wr);
        return true;
      case 256:
        fixedSteps<256>(sr, dr, wr);
        return true;
      case 512:
        fixedSteps<512>(sr, dr, wr);
        return true;
      case 1024:
        fixedSteps<1024>(sr, dr, wr);
        return true;
      case 2048:
        fixedSteps<2048>(sr, dr, wr);
        return true;
      default:
        return false;
    }
  }
#endif

  void radix4Step(const Step& step, const float* xr, const float* xi, float* yr, float* yi,
                  [[maybe_unused]] bool lanes) const {
    const std::size_t quarter = step.len / 4, s = step.s, q4 = n_ / 4;
#if MORVANE_LANES
    if (lanes && (s >= 4 || quarter % 4 == 0)) {
      withDistances(xi - xr, yi - yr, [&](auto dx, auto dy) {
        radix4Lanes(twiddles_.data() + step.twiddles, xr, yr, dx, dy, s, quarter, q4);
      });
      return;
    }
#endif
    const float* w = twiddles_.data() + step.twiddles;
    const float *w1r = w, *w1i = w + quarter, *w2r = w + 2 * quarter;
    const float *w2i = w + 3 * quarter, *w3r = w + 4 * quarter, *w3i = w + 5 * quarter;
    for (std::size_t p = 0; p < quarter; ++p) {
      for (std::size_t q = 0; q < s; ++q) {
        const std::size_t i = q + s * p, o = q + 4 * s * p;
        const Radix4<float> y(xr[i], xi[i], xr[i + q4], xi[i + q4], xr[i + 2 * q4], xi[i + 2 * q4], xr[i + 3 * q4],
                              xi[i + 3 * q4], w1r[p], w1i[p], w2r[p], w2i[p], w3r[p], w3i[p]);
        yr[o] = y.y0r;
        yi[o] = y.y0i;
        yr[o + s] = y.y1r;
        yi[o + s] = y.y1i;
        yr[o + 2 * s] = y.y2r;
        yi[o + 2 * s] = y.y2i;
        yr[o + 3 * s] = y.y3r;
        yi[o + 3 * s] = y.y3i;
      }
    }
  }

  // The closing step of an odd power of two: s = n/2 butterflies without twiddles.
  void radix2Step(const float* xr, const float* xi, float* yr, float* yi, [[maybe_unused]] bool lanes) const {
    const std::size_t s = n_ / 2;
    std::size_t q = 0;
#if MORVANE_LANES
    if (lanes) {
      withDistances(xi - xr, yi - yr, [&](auto dx, auto dy) { radix2Lanes(xr, yr, dx, dy, s); });
      q = s / 4 * 4;
    }
#endif
    for (; q < s; ++q) {
      const float ar = xr[q], ai = xi[q], br = xr[q + s], bi = xi[q + s];
      yr[q] = ar + br;
      yi[q] = ai + bi;
      yr[q + s] = ar - br;
      yi[q + s] = ai - bi;
    }
  }

  std::size_t n_;
  std::vector<Step> steps_;
  bool radix2_ = false;
  // Per step: the real parts of w1, its imaginary parts, then w2 and w3 alike, len/4 values each.
  std::vector<float> twiddles_;
  std::vector<float> firstTwiddles_;
};

// The forward transform of one length. A plan lives in one thread's cache and owns its scratch.
class Plan {
 public:
  explicit Plan(std::size_t n) : n_(n) {
    if (n >= 2 && std::has_single_bit(n)) {
      pow2_ = std::make_unique<Pow2Fft>(n);
      work_.resize(splitDistance(n) + n);
      return;
    }
    if (n <= 1 || largestPrimeFactor(n) <= kMaxDirectPrime) {
      if (n > 1) {
        direct_ = std::make_unique<Kiss>(n, false);
        in_.resize(n);
        out_.resize(n);
      }
      return;
    }
    // X[k] = w[k]·Σ_t (x[t]·w[t])·conj(w[k − t]) with w[k] = e^(−iπk²/n).
    m_ = std::bit_ceil(2 * n - 1);
    pow2_ = std::make_unique<Pow2Fft>(m_);
    chirp_.resize(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
      // k² mod 2n keeps the angle small, so the chirp stays accurate for long transforms.
      const auto k2 = static_cast<std::uint64_t>(k) * k % (2 * static_cast<std::uint64_t>(n));
      const double angle = -std::numbers::pi * static_cast<double>(k2) / static_cast<double>(n);
      chirp_[k] = static_cast<float>(std::cos(angle));
      chirp_[n + k] = static_cast<float>(std::sin(angle));
    }
    std::vector<float> kernel(2 * m_, 0.0f);
    float *kr = kernel.data(), *ki = kr + m_;
    kr[0] = chirp_[0];
    ki[0] = -chirp_[n];
    for (std::size_t k = 1; k < n; ++k) {
      kr[k] = kr[m_ - k] = chirp_[k];
      ki[k] = ki[m_ - k] = -chirp_[n + k];
    }
    kernelSpectrum_.resize(2 * m_);
    work_.resize(4 * m_);
    pow2_->forward(kr, ki, kernelSpectrum_.data(), kernelSpectrum_.data() + m_, work_.data(), work_.data() + m_,
                   useLanes());
    work_.resize(6 * m_);
  }

  // d = the transform of s, n values each in split form; s and d do not overlap, s is kept.
  void forward(const float* sr, const float* si, float* dr, float* di) {
    const bool lanes = useLanes();
    if (direct_) {
      for (std::size_t t = 0; t < n_; ++t) in_[t] = {sr[t], si[t]};
      direct_->transform(in_.data(), out_.data());
      for (std::size_t k = 0; k < n_; ++k) {
        dr[k] = static_cast<float>(out_[k].real());
        di[k] = static_cast<float>(out_[k].imag());
      }
      return;
    }
    if (!m_) {
      if (!pow2_) {
        std::copy(sr, sr + n_, dr);  // a single point is its own transform
        std::copy(si, si + n_, di);
      } else {
        pow2_->forward(sr, si, dr, di, work_.data(), work_.data() + splitDistance(n_), lanes);
      }
      return;
    }
    float *ar = work_.data(), *ai = ar + m_, *br = ai + m_, *bi = br + m_, *wr = bi + m_, *wi = wr + m_;
    const float *cr = chirp_.data(), *ci = cr + n_;
    const float *kr = kernelSpectrum_.data(), *ki = kr + m_;
    for (std::size_t t = 0; t < n_; ++t) {
      ar[t] = sr[t] * cr[t] - si[t] * ci[t];
      ai[t] = sr[t] * ci[t] + si[t] * cr[t];
    }
    std::fill(ar + n_, ar + m_, 0.0f);
    std::fill(ai + n_, ai + m_, 0.0f);
    pow2_->forward(ar, ai, br, bi, wr, wi, lanes);
    for (std::size_t k = 0; k < m_; ++k) {
      const float yr = br[k] * kr[k] - bi[k] * ki[k];
      const float yi = br[k] * ki[k] + bi[k] * kr[k];
      br[k] = yr;
      bi[k] = yi;
    }
    // The inverse of the convolution's spectrum, through the swap, then the scale 1/m and the chirp.
    pow2_->forward(bi, br, ai, ar, wr, wi, lanes);
    const float scale = 1.0f / static_cast<float>(m_);
    for (std::size_t k = 0; k < n_; ++k) {
      const float vr = ar[k] * scale, vi = ai[k] * scale;
      dr[k] = vr * cr[k] - vi * ci[k];
      di[k] = vr * ci[k] + vi * cr[k];
    }
  }

 private:
  std::size_t n_;
  std::size_t m_ = 0;  // Bluestein's inner length, 0 for the direct plans
  std::unique_ptr<Kiss> direct_;
  std::unique_ptr<Pow2Fft> pow2_;
  std::vector<std::complex<double>> in_, out_;
  std::vector<float> chirp_, kernelSpectrum_, work_;
};

// The complex plan of n/2 points for a real transform of even length n, with the split factors
// e^(−2πik/n) for k = 0 to n/2 and scratch for the packed sequence and its transform.
class RealPlan {
 public:
  explicit RealPlan(std::size_t n)
      : m_(n / 2), complex_(n / 2), scratch_(3 * splitDistance(n / 2) + n / 2), split_(2 * (n / 2 + 1)) {
    for (std::size_t k = 0; k <= m_; ++k) unitRoot(k, n, split_[k], split_[m_ + 1 + k]);
  }

  void forward(std::span<const float> frame, float* re, float* im);
  void inverse(const float* hr, const float* hi, std::span<float> out, float scale);

 private:
  std::size_t m_;
  Plan complex_;
  std::vector<float> scratch_, split_;
};

template <class Value>
Value& cached(std::unordered_map<std::size_t, std::unique_ptr<Value>>& plans, std::size_t n) {
  if (auto found = plans.find(n); found != plans.end()) return *found->second;
  if (plans.size() >= kMaxCachedPlans) plans.clear();
  return *plans.emplace(n, std::make_unique<Value>(n)).first->second;
}

Plan& planFor(std::size_t n) {
  thread_local std::unordered_map<std::size_t, std::unique_ptr<Plan>> plans;
  return cached(plans, n);
}

RealPlan& realPlanFor(std::size_t n) {
  // Powers of two up to a long frame, the mip levels' lengths among them, are found by their
  // exponent: a mip set asks for ten of them, and a hashed look-up costs a division each time in the
  // WebAssembly build. Longer ones share the bounded cache below.
  constexpr std::size_t kLongestKept = std::size_t{1} << 16;
  if (std::has_single_bit(n) && n <= kLongestKept) {
    thread_local std::unique_ptr<RealPlan> powers[std::countr_zero(kLongestKept) + 1];
    std::unique_ptr<RealPlan>& plan = powers[std::countr_zero(n)];
    if (!plan) plan = std::make_unique<RealPlan>(n);
    return *plan;
  }
  thread_local std::unordered_map<std::size_t, std::unique_ptr<RealPlan>> plans;
  return cached(plans, n);
}

// Split the packed transform Z of the even and odd samples: X[k] = E[k] + e^(−2πik/n)·O[k], with
// E = (Z[k] + conj(Z[m − k]))/2 and O = −i·(Z[k] − conj(Z[m − k]))/2. b is Z[m − k].
template <class T>
void unpackBin(T ar, T ai, T br, T bi, T wr, T wi, T half, T& xr, T& xi) {
  const T er = half * (ar + br), ei = half * (ai - bi);
  const T dr = half * (ar - br), di = half * (ai + bi);
  xr = er + (wr * di + wi * dr);
  xi = ei + (wi * di - wr * dr);
}

// The inverse's packing: Z[k] = (a + b) + i·conj(w[k])·(a − b), a = X[k], b = conj(X[m − k]);
// its inverse transform holds the even samples in its real parts and the odd ones in its
// imaginary parts (twice over). b is X[m − k].
template <class T>
void packBin(T ar, T ai, T br, T bi, T wr, T wi, T& zr, T& zi) {
  const T sr = ar + br, si = ai - bi;
  const T dr = ar - br, di = ai + bi;
  const T fr = wr * dr + wi * di, fi = wr * di - wi * dr;
  zr = sr - fi;
  zi = si + fr;
}

void RealPlan::forward(std::span<const float> frame, float* re, float* im) {
  const std::size_t m = m_;
  const std::size_t split = splitDistance(m);
  float *zr = scratch_.data(), *zi = zr + split, *fr = zi + split, *fi = fr + split;
  const float *wr = split_.data(), *wi = wr + m + 1;
  const float* x = frame.data();
  [[maybe_unused]] const bool lanes = useLanes();
  std::size_t j = 0;
#if MORVANE_LANES
  using namespace lanes;
  if (lanes)
    for (; j + 4 <= m; j += 4) {
      const F4 lo = load(x + 2 * j), hi = load(x + 2 * j + 4);
      store(zr + j, evens(lo, hi));
      store(zi + j, odds(lo, hi));
    }
#endif
  for (; j < m; ++j) {
    zr[j] = x[2 * j];
    zi[j] = x[2 * j + 1];
  }
  complex_.forward(zr, zi, fr, fi);
  // DC and the Nyquist bin are real: the sum and the difference of the two halves' DC terms.
  re[0] = fr[0] + fi[0];
  im[0] = 0.0f;
  re[m] = fr[0] - fi[0];
  im[m] = 0.0f;
  std::size_t k = 1;
#if MORVANE_LANES
  using namespace lanes;
  if (lanes) {
    const F4 half = splat(0.5f);
    for (; k + 4 <= m; k += 4) {
      F4 xr, xi;
      unpackBin(load(fr + k), load(fi + k), reversed(load(fr + m - k - 3)), reversed(load(fi + m - k - 3)),
                load(wr + k), load(wi + k), half, xr, xi);
      store(re + k, xr);
      store(im + k, xi);
    }
  }
#endif
  for (; k < m; ++k) unpackBin(fr[k], fi[k], fr[m - k], fi[m - k], wr[k], wi[k], 0.5f, re[k], im[k]);
}

void RealPlan::inverse(const float* hr, const float* hi, std::span<float> out, float scale) {
  const std::size_t m = m_;
  // The inverse below runs the forward transform on the parts swapped, so here each buffer keeps its
  // imaginary parts first: the swapped view then has them after its "real" parts, as every other.
  const std::size_t split = splitDistance(m);
  float *zi = scratch_.data(), *zr = zi + split, *ti = zr + split, *tr = ti + split;
  const float *wr = split_.data(), *wi = wr + m + 1;
  [[maybe_unused]] const bool lanes = useLanes();
  zr[0] = hr[0] + hr[m];
  zi[0] = hr[0] - hr[m];
  std::size_t k = 1;
#if MORVANE_LANES
  using namespace lanes;
  if (lanes)
    for (; k + 4 <= m; k += 4) {
      F4 vr, vi;
      packBin(load(hr + k), load(hi + k), reversed(load(hr + m - k - 3)), reversed(load(hi + m - k - 3)), load(wr + k),
              load(wi + k), vr, vi);
      store(zr + k, vr);
      store(zi + k, vi);
    }
#endif
  for (; k < m; ++k) packBin(hr[k], hi[k], hr[m - k], hi[m - k], wr[k], wi[k], zr[k], zi[k]);
  // The inverse through the swap: the forward transform of (zi, zr) lands as (ti, tr).
  complex_.forward(zi, zr, ti, tr);
  float* y = out.data();
  std::size_t j = 0;
#if MORVANE_LANES
  using namespace lanes;
  if (lanes) {
    const F4 s = splat(scale);
    for (; j + 4 <= m; j += 4) {
      const F4 r = load(tr + j) * s, i = load(ti + j) * s;
      store(y + 2 * j, zipLow(r, i));
      store(y + 2 * j + 4, zipHigh(r, i));
    }
  }
#endif
  for (; j < m; ++j) {
    y[2 * j] = tr[j] * scale;
    y[2 * j + 1] = ti[j] * scale;
  }
}

}  // namespace

bool setTransformLanes(bool on) { return lanesOn.exchange(kHaveLanes && on); }

void dft(std::span<const Complex> in, std::span<Complex> out, bool inverse) {
  assert(in.size() == out.size());
  const std::size_t n = in.size();
  if (n == 0) return;
  thread_local std::vector<float> buffer;
  buffer.resize(4 * n);
  float *sr = buffer.data(), *si = sr + n, *dr = si + n, *di = dr + n;
  for (std::size_t t = 0; t < n; ++t) {
    sr[t] = in[t].real();
    si[t] = in[t].imag();
  }
  // The inverse is the forward transform with real and imaginary parts swapped in and out.
  if (inverse)
    planFor(n).forward(si, sr, di, dr);
  else
    planFor(n).forward(sr, si, dr, di);
  for (std::size_t k = 0; k < n; ++k) out[k] = {dr[k], di[k]};
}

void realForward(std::span<const float> frame, float* re, float* im) {
  const std::size_t n = frame.size();
  assert(n % 2 == 0 && n >= 2);
  realPlanFor(n).forward(frame, re, im);
}

void realInverse(const float* re, const float* im, std::span<float> out, float scale) {
  const std::size_t n = out.size();
  assert(n % 2 == 0 && n >= 2);
  realPlanFor(n).inverse(re, im, out, scale);
}

}  // namespace morvane::detail
