/*
 * Software arithmetic on a sign, an exponent and a 64-bit significand, done exactly in 128-bit
 * integers and then rounded once. Inputs are unpacked into a form where every finite significand
 * has its top bit set, even for denormals, so arithmetic and comparison need no denormal case. The
 * operators settle NaNs first, then infinities and zeros, and hand finite operands to integer code
 * whose result passes through the one rounding routine. Conversions to float and double use the
 * same routine with narrower limits. Only the functions that produce bit images shift denormals
 * back into place.
 */
#include "math/x87_extended.h"

#include <cstring>

namespace x87 {

namespace {

using u128 = unsigned __int128;

// Stored with 16383 added, these become the biased exponents 1 and 0x7FFE; 0 and 0x7FFF are left
// for denormals with zero and for infinities with NaNs.
constexpr int kExtMin = -16382, kExtMax = 16383;
constexpr uint64_t kTop = uint64_t(1) << 63;
constexpr uint64_t kQuiet = uint64_t(1) << 62;
// What an invalid operation gives: the negative quiet NaN "indefinite".
constexpr uint64_t kIndefinite = kTop | kQuiet;

// Position of the highest set bit, 0 to 127. m must not be zero, because the builtin is undefined
// for 0.
int msb(u128 m) {
  const uint64_t hi = uint64_t(m >> 64);
  return hi ? 127 - __builtin_clzll(hi) : 63 - __builtin_clzll(uint64_t(m));
}

// m * 2^e rounded to `prec` bits, ties to even, for a format whose normal
// exponents run emin .. emax; below emin fewer bits are kept. The lowest bit
// of m may be a jammed sticky bit: callers give at least two bits more than
// are kept whenever a part of the value is lost. m is not zero.
struct Rounded {
  // sig and exp mean something only for `finite`. exp may lie below the emin that was asked for;
  // the significand is then still shifted to the top, and its user has to shift it down again.
  enum { zero, finite, infinite } kind;
  uint64_t sig;  // top bit set
  int32_t exp;   // the value is sig * 2^(exp - 63)
};

Rounded round_to(u128 m, int e, int prec, int emin, int emax) {
  const int p = msb(m);
  const int E = e + p;
  // Below emin each step down costs one bit of precision. For float (prec 24, emin -126) a value
  // at 2^-149 keeps 24 - 23 = 1 bit, and one at 2^-150 keeps 0.
  const int keep = E < emin ? prec - (emin - E) : prec;
  const int k = p + 1 - keep;  // bits dropped
  u128 r;
  int re;
  if (k <= 0) {
    r = m;
    re = e;
  } else if (k > p + 1) {
    // With keep at exactly 0 the value can still round up to the smallest step, so that case goes
    // through the rounding below; just a negative keep is certain to give zero.
    return {Rounded::zero, 0, 0};  // below half the smallest step
  } else {
    // k reaches 128 when the top bit is bit 127 and nothing is kept. Shifting a 128-bit integer by
    // 128 is undefined, hence the separate answers here and for r.
    const u128 dropped = k == 128 ? m : m & ((u128(1) << k) - 1);
    const u128 half = u128(1) << (k - 1);
    r = k == 128 ? 0 : m >> k;
    if (dropped > half || (dropped == half && (r & 1))) ++r;
    re = e + k;
  }
  if (r == 0) return {Rounded::zero, 0, 0};
  // The top bit is looked up again since rounding up can carry into a new bit: 64 ones become
  // 2^64, so q is 64 and the shift right by one drops a zero. Testing emax after this lets a carry
  // out of the largest finite value become infinity.
  const int q = msb(r);
  if (re + q > emax) return {Rounded::infinite, 0, 0};
  const uint64_t sig = q <= 63 ? uint64_t(r << (63 - q)) : uint64_t(r >> (q - 63));
  return {Rounded::finite, sig, re + q};
}

}  // namespace

// Stands in x87 and not in the unnamed namespace because the friend declaration in Extended names
// x87::Ops; elsewhere it could not reach the private fields.
struct Ops {
  // Nothing is checked: a finite caller must pass a significand with its top bit set. An infinity
  // may carry 0 or kTop in sig_, which is harmless as no reader looks at an infinity's sig_.
  static Extended make(Extended::Kind kind, bool neg, int32_t exp = 0, uint64_t sig = 0) {
    Extended x;
    x.kind_ = kind;
    x.neg_ = neg;
    x.exp_ = exp;
    x.sig_ = sig;
    return x;
  }
  static Extended indefinite() { return make(Extended::Kind::nan, true, 0, kIndefinite); }
  static Extended rounded(bool neg, u128 m, int e) {
    const Rounded r = round_to(m, e, 64, kExtMin, kExtMax);
    switch (r.kind) {
      case Rounded::zero: return make(Extended::Kind::zero, neg);
      case Rounded::infinite: return make(Extended::Kind::infinite, neg);
      default: return make(Extended::Kind::finite, neg, r.exp, r.sig);
    }
  }
  // The FPU's choice between NaN operands: the one of the larger
  // significand (of equal ones, the positive), made quiet.
  static Extended nan_of(const Extended& a, const Extended& b) {
    // At least one operand must be a NaN, for b is returned when a is not one. The larger
    // significand is chosen before the quiet bit is set, so that bit takes part in the comparison.
    const bool an = a.kind_ == Extended::Kind::nan, bn = b.kind_ == Extended::Kind::nan;
    Extended r = an && bn ? (a.sig_ != b.sig_ ? (a.sig_ > b.sig_ ? a : b) : (a.neg_ ? b : a))
                           : an ? a : b;
    r.sig_ |= kQuiet;
    return r;
  }
  static bool any_nan(const Extended& a, const Extended& b) {
    return a.kind_ == Extended::Kind::nan || b.kind_ == Extended::Kind::nan;
  }
  // a and b finite and not zero; b's sign as given.
  static Extended add_finite(const Extended& x, const Extended& y, bool yneg) {
    // The operand with the larger exponent becomes a, so just b is shifted right and the signs
    // have to travel with the swap.
    const bool swap = y.exp_ > x.exp_;
    const Extended& a = swap ? y : x;
    const Extended& b = swap ? x : y;
    const bool aneg = swap ? yneg : x.neg_, bneg = swap ? x.neg_ : yneg;
    const int d = a.exp_ - b.exp_;
    // 62 zero bits below each significand hold what the alignment shifts out. Both values stay
    // under 2^126, so their sum cannot overflow 128 bits.
    const u128 A = u128(a.sig_) << 62;
    u128 B = u128(b.sig_) << 62;
    if (d >= 128) {
      // So far down b only affects the rounding; a single low bit says that something is there,
      // and avoids an undefined shift by 128 or more.
      B = 1;
    } else if (d > 0) {
      // Bits shifted out are jammed into the lowest bit, so that a value just off a tie is not
      // taken for the tie itself.
      const bool lost = (B & ((u128(1) << d) - 1)) != 0;
      B = (B >> d) | u128(lost);
    }
    // The significand's scale is 2^(exp - 63), and the 62 added bits make it exp - 125.
    const int e = a.exp_ - 125;
    if (aneg == bneg) return rounded(aneg, A + B, e);
    // Exact cancellation gives +0 whatever the operands' signs, as rounding to nearest demands; it
    // must be caught before round_to, which does not accept zero.
    if (A == B) return make(Extended::Kind::zero, false);
    return A > B ? rounded(aneg, A - B, e) : rounded(bneg, B - A, e);
  }
  // bneg is the sign b counts with, which lets subtraction share this code. A NaN b is passed on
  // with its own sign, so subtracting a NaN does not flip it.
  static Extended add(const Extended& a, const Extended& b, bool bneg) {
    using K = Extended::Kind;
    if (any_nan(a, b)) return nan_of(a, b);
    if (a.kind_ == K::infinite) {
      if (b.kind_ == K::infinite && bneg != a.neg_) return indefinite();
      return a;
    }
    if (b.kind_ == K::infinite) return make(K::infinite, bneg);
    // The sum of two zeros is -0 just when both count as negative: -0 + +0 gives +0.
    if (a.kind_ == K::zero && b.kind_ == K::zero) return make(K::zero, a.neg_ && bneg);
    if (a.kind_ == K::zero) {
      Extended r = b;
      r.neg_ = bneg;
      return r;
    }
    if (b.kind_ == K::zero) return a;
    return add_finite(a, b, bneg);
  }
};

Extended::Extended(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  neg_ = bits >> 31;
  const int e = int(bits >> 23) & 0xFF;
  const uint32_t mant = bits & 0x7FFFFF;
  if (e == 0xFF) {
    // The shift by 40 takes the fraction's top bit, 22, to bit 62, the quiet bit, so the payload
    // keeps its place under the integer bit.
    kind_ = mant ? Kind::nan : Kind::infinite;
    // Loading a NaN makes it quiet.
    sig_ = mant ? kTop | kQuiet | (uint64_t(mant) << 40) : kTop;
  } else if (e == 0 && mant == 0) {
    kind_ = Kind::zero;
  } else if (e == 0) {
    // A denormal is mant * 2^-149. For mant = 1, p is 0, giving sig = 2^63 and exp = -149. Zero
    // was handled before, which the builtin requires.
    const int p = 31 - __builtin_clz(mant);
    kind_ = Kind::finite;
    sig_ = uint64_t(mant) << (63 - p);
    exp_ = -149 + p;
  } else {
    kind_ = Kind::finite;
    sig_ = (uint64_t(0x800000 | mant)) << 40;
    exp_ = e - 127;
  }
}

Extended::Extended(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  neg_ = bits >> 63;
  const int e = int(bits >> 52) & 0x7FF;
  const uint64_t mant = bits & ((uint64_t(1) << 52) - 1);
  if (e == 0x7FF) {
    kind_ = mant ? Kind::nan : Kind::infinite;
    sig_ = mant ? kTop | kQuiet | (mant << 11) : kTop;
  } else if (e == 0 && mant == 0) {
    kind_ = Kind::zero;
  } else if (e == 0) {
    const int p = 63 - __builtin_clzll(mant);
    kind_ = Kind::finite;
    sig_ = mant << (63 - p);
    exp_ = -1074 + p;
  } else {
    kind_ = Kind::finite;
    sig_ = ((uint64_t(1) << 52) | mant) << 11;
    exp_ = e - 1023;
  }
}

Extended::operator float() const {
  uint32_t bits = uint32_t(neg_) << 31;
  if (kind_ == Kind::nan) {
    // The low 40 payload bits are lost, but the forced quiet bit keeps the fraction from becoming
    // zero, which would read as infinity.
    bits |= 0x7FC00000u | uint32_t((sig_ >> 40) & 0x7FFFFF);
  } else if (kind_ == Kind::infinite) {
    bits |= 0x7F800000u;
  } else if (kind_ == Kind::finite) {
    const Rounded r = round_to(sig_, exp_ - 63, 24, -126, 127);
    if (r.kind == Rounded::infinite) {
      bits |= 0x7F800000u;
    } else if (r.kind == Rounded::finite) {
      // A denormal that rounds up to 2^-126 arrives here as a normal with biased exponent 1.
      // Smaller ones are shifted to units of 2^-149: exp -149 shifts by 40 + 23 = 63 and leaves 1.
      // The bits shifted out are zero already, as round_to kept no more than fit.
      if (r.exp >= -126)
        bits |= uint32_t(r.exp + 127) << 23 | uint32_t((r.sig >> 40) & 0x7FFFFF);
      else
        bits |= uint32_t(r.sig >> (40 + (-126 - r.exp)));
    }
  }
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

Extended::operator double() const {
  uint64_t bits = uint64_t(neg_) << 63;
  const uint64_t mask = (uint64_t(1) << 52) - 1;
  if (kind_ == Kind::nan) {
    bits |= (uint64_t(0x7FF) << 52) | (uint64_t(1) << 51) | ((sig_ >> 11) & mask);
  } else if (kind_ == Kind::infinite) {
    bits |= uint64_t(0x7FF) << 52;
  } else if (kind_ == Kind::finite) {
    const Rounded r = round_to(sig_, exp_ - 63, 53, -1022, 1023);
    if (r.kind == Rounded::infinite) {
      bits |= uint64_t(0x7FF) << 52;
    } else if (r.kind == Rounded::finite) {
      if (r.exp >= -1022)
        bits |= uint64_t(r.exp + 1023) << 52 | ((r.sig >> 11) & mask);
      else
        bits |= r.sig >> (11 + (-1022 - r.exp));
    }
  }
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

Extended Extended::from_bits(uint16_t sign_exponent, uint64_t significand) {
  const bool neg = sign_exponent >> 15;
  const int e = sign_exponent & 0x7FFF;
  if (e == 0x7FFF) {
    // The integer bit does not count in telling NaN from infinity. A signalling NaN is kept as it
    // is here and becomes quiet in its first operation.
    const bool nan = (significand << 1) != 0;
    return Ops::make(nan ? Kind::nan : Kind::infinite, neg, 0, significand | kTop);
  }
  if (significand == 0) return Ops::make(Kind::zero, neg);
  // Denormals (and pseudo-denormals) have the exponent of the smallest
  // normal; an unnormal's value is read as it stands.
  const int p = 63 - __builtin_clzll(significand);
  // Biased 0 and 1 share the exponent -16382. With e = 0 and significand 1, the result is sig =
  // 2^63 and exp = -16382 - 63 = -16445. A pseudo-denormal comes out as exp -16382 and is written
  // back with biased exponent 1.
  const int unbiased = (e == 0 ? 1 : e) - 16383;
  return Ops::make(Kind::finite, neg, unbiased - (63 - p), significand << (63 - p));
}

uint16_t Extended::sign_exponent() const {
  const uint16_t s = uint16_t(neg_) << 15;
  switch (kind_) {
    case Kind::zero: return s;
    case Kind::infinite:
    case Kind::nan: return s | 0x7FFF;
    // Uses the same test as significand(), so the two halves of the image agree: a denormal gets
    // exponent 0 here and its shifted significand there.
    default: return exp_ < kExtMin ? s : uint16_t(s | (exp_ + 16383));
  }
}

uint64_t Extended::significand() const {
  switch (kind_) {
    case Kind::zero: return 0;
    case Kind::infinite: return kTop;
    case Kind::nan: return sig_;
    default: return exp_ < kExtMin ? sig_ >> (kExtMin - exp_) : sig_;
  }
}

Extended operator+(const Extended& a, const Extended& b) { return Ops::add(a, b, b.neg_); }
Extended operator-(const Extended& a, const Extended& b) { return Ops::add(a, b, !b.neg_); }

// Flips the sign of zeros and NaNs too, unlike subtracting from zero: 0 - 0 is +0, but the
// negation of +0 is -0.
Extended Extended::operator-() const {
  Extended r = *this;
  r.neg_ = !neg_;
  return r;
}

Extended operator*(const Extended& a, const Extended& b) {
  using K = Extended::Kind;
  if (Ops::any_nan(a, b)) return Ops::nan_of(a, b);
  const bool neg = a.neg_ != b.neg_;
  if (a.kind_ == K::infinite || b.kind_ == K::infinite) {
    if (a.kind_ == K::zero || b.kind_ == K::zero) return Ops::indefinite();
    return Ops::make(K::infinite, neg, 0, kTop);
  }
  if (a.kind_ == K::zero || b.kind_ == K::zero) return Ops::make(K::zero, neg);
  // The 128-bit product is exact, so no sticky bit is needed. For 1 * 1 it is 2^126 with e = -126,
  // which is exponent 0.
  return Ops::rounded(neg, u128(a.sig_) * b.sig_, a.exp_ + b.exp_ - 126);
}

Extended operator/(const Extended& a, const Extended& b) {
  using K = Extended::Kind;
  if (Ops::any_nan(a, b)) return Ops::nan_of(a, b);
  const bool neg = a.neg_ != b.neg_;
  if (a.kind_ == K::infinite) {
    if (b.kind_ == K::infinite) return Ops::indefinite();
    return Ops::make(K::infinite, neg, 0, kTop);
  }
  if (b.kind_ == K::infinite) return Ops::make(K::zero, neg);
  if (b.kind_ == K::zero) {
    if (a.kind_ == K::zero) return Ops::indefinite();
    return Ops::make(K::infinite, neg, 0, kTop);
  }
  if (a.kind_ == K::zero) return Ops::make(K::zero, neg);
  // Two bits beyond the 64- or 65-bit quotient, and the remainder jammed.
  const u128 num = u128(a.sig_) << 64;
  // Both significands have their top bit set, so their ratio lies between 1/2 and 2 and q has 64
  // or 65 bits.
  const u128 q = num / b.sig_, r = num % b.sig_;
  // 1/3 gives q = 0xAAAAAAAAAAAAAAAA, next bits 10 and a remainder; jammed, the dropped bits are
  // 11, above half, so the result ends in AB. The exponent's 66 is the 64 of the numerator's shift
  // and these 2.
  const u128 q2 = (q << 2) | ((r << 2) / b.sig_);
  const bool rest = ((r << 2) % b.sig_) != 0;
  return Ops::rounded(neg, q2 | u128(rest), a.exp_ - b.exp_ - 66);
}

bool operator<(const Extended& a, const Extended& b) {
  using K = Extended::Kind;
  if (Ops::any_nan(a, b)) return false;
  if (a.kind_ == K::zero && b.kind_ == K::zero) return false;
  // Compare as signed magnitudes: zero below every finite, infinity above.
  auto key = [](const Extended& x) {
    struct Key {
      int cls;
      int32_t exp;
      uint64_t sig;
    };
    return Key{x.kind_ == K::zero ? 0 : x.kind_ == K::finite ? 1 : 2, x.exp_, x.sig_};
  };
  if (a.neg_ != b.neg_) {
    // Not both zero: the negative one is below.
    return a.neg_;
  }
  const auto ka = key(a), kb = key(b);
  bool mag_less;
  if (ka.cls != kb.cls) mag_less = ka.cls < kb.cls;
  else if (ka.cls != 1) mag_less = false;
  else if (ka.exp != kb.exp) mag_less = ka.exp < kb.exp;
  else mag_less = ka.sig < kb.sig;
  if (a.neg_) {
    // Both negative: a < b when |a| > |b|.
    bool mag_greater;
    // Worked out anew and not as !mag_less, which would make two equal negative values less than
    // each other.
    if (ka.cls != kb.cls) mag_greater = ka.cls > kb.cls;
    else if (ka.cls != 1) mag_greater = false;
    else if (ka.exp != kb.exp) mag_greater = ka.exp > kb.exp;
    else mag_greater = ka.sig > kb.sig;
    return mag_greater;
  }
  return mag_less;
}

bool operator==(const Extended& a, const Extended& b) {
  using K = Extended::Kind;
  if (Ops::any_nan(a, b)) return false;
  if (a.kind_ == K::zero && b.kind_ == K::zero) return true;
  if (a.neg_ != b.neg_ || a.kind_ != b.kind_) return false;
  if (a.kind_ == K::infinite) return true;
  // Normalized significands give each finite value one representation, so comparing the fields
  // compares the values.
  return a.exp_ == b.exp_ && a.sig_ == b.sig_;
}

}  // namespace x87
