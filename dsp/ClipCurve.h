#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace krel
{
// The four transfer curves, on levels normalised so that the ceiling is 1.
// The clipper and the curve view both evaluate this, so picture and sound cannot drift apart.
struct ClipCurve
{
    enum Mode { hard = 0, classic = 1, pro = 2, hybrid = 3 };

    int mode = hard;
    int lowerExponent = 31;         // L, odd, 3..31
    int upperExponent = 33;         // U = L + 2
    double blend = 0.0;             // weight of the U polynomial
    double slope = 31.0 / 30.0;     // small-signal gain of CLASSIC
    double kneeWidthDb = 0.0;       // W = 24 * softness
    double kneeStartDb = 0.0;       // K
    double wall = 1.0;
    double kneeStartLinear = 1.0;   // 10^(K/20)
    bool hardKnee = true;           // W < 0.01

    void setup (int newMode, double softness) noexcept;

    // Odd function of the normalised input.
    double evaluate (double x) const noexcept;

    // Normalised level up to which the curve leaves the signal unchanged.
    double cleanLimit() const noexcept;

    // Implementation detail shared with the Clipper (not for other callers): the per-sample arithmetic,
    // on the magnitude a = |x| >= 0, with the divisions of the written formulas done once. evaluate()
    // derives a Kernel on every call; the clipper derives it once per curve set-up and runs the same
    // arithmetic on every sample.
    struct Kernel
    {
        int kind = hard;                    // hard (also hard-kneed PRO/HYBRID), classic, or pro for both knees
        int halfLower = 15;                 // (L - 1) / 2
        double slope = 1.0;                 // (1 - blend) L/(L-1) + blend U/(U-1)
        double lowerWeight = 0.0;           // (1 - blend) / (L - 1)
        double upperWeight = 0.0;           // blend / (U - 1)
        double kneeStartLinear = 1.0;
        double kneeStartDb = 0.0;
        double inverseWidth = 0.0;          // 1 / W
        double kneeWidthDb = 0.0;
        double wall = 1.0;

        static double hardMagnitude (double a) noexcept { return a < 1.0 ? a : 1.0; }

        // slope*a - a^L * ((1-blend)/(L-1) + blend/(U-1) * a^2), which is
        // blend (U a - a^U)/(U-1) + (1-blend)(L a - a^L)/(L-1) with a^U = a^L a a.
        double classicMagnitude (double a) const noexcept
        {
            if (a >= 1.0)
                return 1.0;

            // a^L = a * (a^2)^((L-1)/2) by repeated squaring; (L-1)/2 is 1..15.
            const double a2 = a * a;
            double power = a, square = a2;
            const int m = halfLower;
            if (m & 1) power *= square;
            square *= square;
            if (m & 2) power *= square;
            square *= square;
            if (m & 4) power *= square;
            square *= square;
            if (m & 8) power *= square;

            // Near a = 1 the curve is flat and rounding could land an ulp above the ceiling.
            const double out = slope * a - power * (lowerWeight + upperWeight * a2);
            return out < 1.0 ? out : 1.0;
        }

        // Quadratic knee in dB: one logarithm and one exponential. a <= kneeStartLinear: a; t >= wall: 1;
        // otherwise min(10^(min(K + W (t - t^2/2), 0)/20), 1) with t = (20 log10 a - K) / W.
        // The clipper's kernels run the same arithmetic two or four samples at a time
        // (ClipperKernelsSse2.cpp, ClipperKernelsAvx2.cpp), bit for bit.
        double kneeMagnitude (double a) const noexcept
        {
            if (a <= kneeStartLinear)
                return a;

            const double t = (dbPerNeper * naturalLog (a) - kneeStartDb) * inverseWidth;
            if (t >= wall)
                return 1.0;

            double level = kneeStartDb + kneeWidthDb * (t - 0.5 * t * t);
            level = level < 0.0 ? level : 0.0;
            double exponent = level * nepersPerDb;
            exponent = exponent > minExponent ? exponent : minExponent;
            const double out = naturalExp (exponent);
            return out < 1.0 ? out : 1.0;
        }

        static constexpr double dbPerNeper = 8.6858896380650365530225783783321;    // 20 / ln 10
        static constexpr double nepersPerDb = 0.11512925464970228420089957273422;  // ln 10 / 20
        static constexpr double minExponent = -700.0;                             // keeps naturalExp in range

        // ln a for any a >= 0 without branches (absolute error about 3e-16 for normal a > 0; finite
        // nonsense for 0, denormals, infinity and NaN, which the knee never uses).
        // a = 2^e m with m in [sqrt(1/2), sqrt(2)); ln m = 2 atanh s, s = (m - 1)/(m + 1), |s| < 0.1716.
        static double naturalLog (double a) noexcept
        {
            const std::uint64_t bits = toBits (a);
            const std::uint64_t eBits = (bits + logOffset) & exponentMask;
            const double m = fromBits (bits - eBits + oneBits);
            const double e = fromBits ((eBits >> 52) | twoTo52Bits) - logExponentBias;
            const double s = (m - 1.0) / (m + 1.0);
            const double z = s * s;
            const double twoS = s + s;
            return e * ln2 + (twoS + twoS * z * logPolynomial (z));
        }

        // e^x for -708 < x < 709 without branches (relative error about 3e-16).
        // x = k ln 2 + r, |r| <= ln 2 / 2, e^r by its Taylor polynomial of degree 12, 2^k by the exponent bits.
        static double naturalExp (double x) noexcept
        {
            const double shifted = x * log2e + roundingShifter;
            const double k = shifted - roundingShifter;
            const double r = (x - k * ln2High) - k * ln2Low;
            return expPolynomial (r) * fromBits ((toBits (shifted) + 1023) << 52);
        }

        // The polynomials in Estrin's scheme (short dependency chains), written once for double and for
        // the clipper's two-lane type, so both compute the same operations in the same order.
        // (atanh s)/s - 1 over s^2: sum of z^i / (2i + 3), i = 0..7.
        template <typename V>
        static V logPolynomial (V z) noexcept
        {
            const V z2 = z * z, z4 = z2 * z2;
            const V q0 = V (1.0 / 3) + V (1.0 / 5) * z, q1 = V (1.0 / 7) + V (1.0 / 9) * z;
            const V q2 = V (1.0 / 11) + V (1.0 / 13) * z, q3 = V (1.0 / 15) + V (1.0 / 17) * z;
            return (q0 + q1 * z2) + (q2 + q3 * z2) * z4;
        }

        // sum of r^i / i!, i = 0..12.
        template <typename V>
        static V expPolynomial (V r) noexcept
        {
            const V r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
            const V q0 = V (1.0) + r, q1 = V (1.0 / 2) + V (1.0 / 6) * r;
            const V q2 = V (1.0 / 24) + V (1.0 / 120) * r, q3 = V (1.0 / 720) + V (1.0 / 5040) * r;
            const V q4 = V (1.0 / 40320) + V (1.0 / 362880) * r, q5 = V (1.0 / 3628800) + V (1.0 / 39916800) * r;
            const V u0 = (q0 + q1 * r2) + (q2 + q3 * r2) * r4;
            const V u1 = (q4 + q5 * r2) + V (1.0 / 479001600) * r4;
            return u0 + u1 * r8;
        }

        static constexpr double ln2 = 0.69314718055994530942;
        static constexpr double ln2High = 6.93147180369123816490e-01;   // ln 2 in two parts (fdlibm)
        static constexpr double ln2Low = 1.90821492927058770002e-10;
        static constexpr double log2e = 1.4426950408889634074;
        static constexpr double roundingShifter = 6755399441055744.0;  // 1.5 * 2^52: rounds to an integer
        static constexpr double logExponentBias = 4503599627370496.0 + 1023.0;
        static constexpr std::uint64_t logOffset = 0x3ff0000000000000ULL - 0x3fe6a09e667f3bcdULL;  // 1 - bits of sqrt(1/2)
        static constexpr std::uint64_t exponentMask = 0xfff0000000000000ULL;
        static constexpr std::uint64_t oneBits = 0x3ff0000000000000ULL;
        static constexpr std::uint64_t twoTo52Bits = 0x4330000000000000ULL;

        static std::uint64_t toBits (double d) noexcept   { std::uint64_t b; std::memcpy (&b, &d, sizeof b); return b; }
        static double fromBits (std::uint64_t b) noexcept { double d; std::memcpy (&d, &b, sizeof d); return d; }

        double magnitude (double a) const noexcept
        {
            switch (kind)
            {
                case classic: return classicMagnitude (a);
                case pro:     return kneeMagnitude (a);
                default:      return hardMagnitude (a);
            }
        }
    };

    Kernel kernel() const noexcept;
};
} // namespace krel
