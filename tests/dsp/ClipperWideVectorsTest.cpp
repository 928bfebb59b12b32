// Where the processor has AVX2 the clipper's knee (PRO, HYBRID) runs four samples at a time. Its
// output must equal the two-sample baseline bit for bit: Windows and Linux renders are compared sample
// for sample, and a processor without AVX2 runs the baseline.
#include "dsp/Clipper.h"
#include "support/Levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

namespace krel
{
namespace
{
struct Rendered
{
    std::vector<double> left, right;
    bool wide = false;
};

// Magnitudes spread over +-30 dB around the ceiling with random signs, and the odd values a host
// may send: zero, a denormal, a huge level, NaN and infinity.
std::vector<double> testSignal (unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> db (-33.0, 27.0);
    std::bernoulli_distribution negative (0.5);
    std::vector<double> v (4099);
    for (auto& x : v)
        x = (negative (rng) ? -1.0 : 1.0) * test_levels::fromDb (db (rng));
    v[10] = 0.0;
    v[11] = 4.9e-320;
    v[12] = -1.0e300;
    v[13] = std::numeric_limits<double>::quiet_NaN();
    v[14] = std::numeric_limits<double>::infinity();
    return v;
}

// The first half at one ceiling, the second gliding to another, each in blocks of the given sizes.
Rendered render (int mode, double softness, bool delta, bool allowWide, const std::vector<int>& blocks)
{
    Rendered r { testSignal (1), testSignal (2) };
    Clipper c;
    c.allowWideKernels (allowWide);
    c.prepare (48000.0);
    c.configure ({ -3.0, softness, mode, false, delta });
    r.wide = c.usesWideKernels();

    const int length = static_cast<int> (r.left.size()), half = length / 2;
    for (const auto& [start, end] : { std::pair { 0, half }, std::pair { half, length } })
    {
        if (start > 0)
            c.configure ({ -7.5, softness, mode, false, delta });
        for (int position = start, b = 0; position < end; ++b)
        {
            const int n = std::min (blocks[static_cast<std::size_t> (b) % blocks.size()], end - position);
            double* channels[2] { r.left.data() + position, r.right.data() + position };
            c.process (channels, 2, n);
            position += n;
        }
    }
    return r;
}

bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof (double)) == 0; }
} // namespace

class ClipperWideKnee : public ::testing::TestWithParam<std::tuple<int, double, bool>> {};

TEST_P (ClipperWideKnee, MatchesTheBaselineBitForBit)
{
    const auto [mode, softness, delta] = GetParam();
    for (const auto& blocks : { std::vector<int> { 4099 }, std::vector<int> { 1, 3, 4, 7, 64 } })
    {
        const auto baseline = render (mode, softness, delta, false, blocks);
        const auto wide = render (mode, softness, delta, true, blocks);
        ASSERT_FALSE (baseline.wide);
        if (! wide.wide)
            GTEST_SKIP() << "no four-lane path here (the processor has no AVX2, or this build has none): only the baseline runs";
        for (std::size_t i = 0; i < baseline.left.size(); ++i)
        {
            ASSERT_TRUE (sameBits (wide.left[i], baseline.left[i])) << i << ": " << wide.left[i] << " vs " << baseline.left[i];
            ASSERT_TRUE (sameBits (wide.right[i], baseline.right[i])) << i << ": " << wide.right[i] << " vs " << baseline.right[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P (KneeCurves, ClipperWideKnee,
                          ::testing::Combine (::testing::Values (int (ClipCurve::pro), int (ClipCurve::hybrid)),
                                              ::testing::Values (0.05, 0.5, 1.0), ::testing::Bool()));
} // namespace krel
