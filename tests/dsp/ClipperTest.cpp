// The clipper: glides, crossfades, DELTA, the quiet shortcut, the anti-aliased hard clip at
// low oversampling, non-finite input and independence from the block size.
#include "dsp/Clipper.h"
#include "support/Levels.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace krel
{
namespace
{
using test_levels::fromDb;
using test_levels::modeName;
using test_levels::toDb;
using test_signals::pi;

ClipSettings settings (double ceilingDb, double softness, int mode, bool lowOversampling = false, bool delta = false)
{
    return ClipSettings { ceilingDb, softness, mode, lowOversampling, delta };
}

ClipCurve makeCurve (int mode, double softness)
{
    ClipCurve c;
    c.setup (mode, softness);
    return c;
}

// Two channels of audio with the pointer array the clipper takes.
struct Stereo
{
    std::vector<double> left, right;

    explicit Stereo (std::size_t n, double value = 0.0) : left (n, value), right (n, value) {}
    std::size_t size() const { return left.size(); }

    // In blocks of the given sizes, cycling through them.
    void process (Clipper& clipper, std::vector<int> blockSizes = { 1 << 30 })
    {
        std::size_t pos = 0, b = 0;
        while (pos < size())
        {
            const int n = static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (blockSizes[b++ % blockSizes.size()]), size() - pos));
            double* channels[2] { left.data() + pos, right.data() + pos };
            clipper.process (channels, 2, n);
            pos += static_cast<std::size_t> (n);
        }
    }
};

// A deterministic test signal: a few sines and some noise, peaking near `peak`.
std::vector<double> music (std::size_t n, double peak, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    std::vector<double> v (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i);
        v[i] = 0.5 * std::sin (2.0 * pi * 0.0123 * t + seed) + 0.3 * std::sin (2.0 * pi * 0.071 * t)
               + 0.1 * std::sin (2.0 * pi * 0.31 * t + 1.0) + 0.1 * noise (rng);
    }
    const double m = *std::max_element (v.begin(), v.end(), [] (double a, double b) { return std::abs (a) < std::abs (b); });
    for (auto& x : v)
        x *= peak / std::abs (m);
    return v;
}

bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof (double)) == 0; }

// The same computation reached through different paths (two samples at a time or one, different
// block divisions) gives the same bits. A GCC build for a target with fused multiply-add may fuse
// the two paths differently; there only rounding-level agreement (relative to full scale) is asked for.
bool sameResult (double a, double b)
{
#if defined(__FMA__) && defined(__GNUC__) && ! defined(__clang__)
    return std::abs (a - b) <= 1.0e-12 * (1.0 + std::max (std::abs (a), std::abs (b)));
#else
    return sameBits (a, b);
#endif
}

const std::vector<int> allModes { ClipCurve::hard, ClipCurve::classic, ClipCurve::pro, ClipCurve::hybrid };
} // namespace

//==============================================================================
// Lengths: 20 ms glide, 10 ms crossfade, at least one sample.

class ClipperLengths : public ::testing::TestWithParam<std::tuple<double, int, int>> {};

TEST_P (ClipperLengths, FollowTheRate)
{
    const auto params = GetParam();
    const auto rate = std::get<0> (params);
    const auto ramp = std::get<1> (params);
    const auto crossfade = std::get<2> (params);
    Clipper c;
    c.prepare (rate);
    EXPECT_EQ (c.getRampLength(), ramp);
    EXPECT_EQ (c.getCrossfadeLength(), crossfade);
}

INSTANTIATE_TEST_SUITE_P (Rates, ClipperLengths,
                          ::testing::Values (std::make_tuple (1.0, 1, 1), std::make_tuple (25.0, 1, 1),
                                             std::make_tuple (75.0, 2, 1), std::make_tuple (44100.0, 882, 441),
                                             std::make_tuple (48000.0, 960, 480), std::make_tuple (88200.0, 1764, 882),
                                             std::make_tuple (96000.0, 1920, 960), std::make_tuple (192000.0, 3840, 1920),
                                             std::make_tuple (44100.0 * 3, 2646, 1323),
                                             std::make_tuple (48000.0 * 256, 245760, 122880),
                                             std::make_tuple (192000.0 * 256, 983040, 491520)));

TEST (ClipperLengths, ImpossibleRatesAreIgnored)
{
    Clipper c;
    c.prepare (48000.0);
    for (double rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        c.prepare (rate);
        EXPECT_EQ (c.getRampLength(), 960);
        EXPECT_EQ (c.getCrossfadeLength(), 480);
    }
}

//==============================================================================
// A ceiling move from -6 to 0 dB: a linear glide in dB that lasts exactly the ramp.

class ClipperCeilingGlide : public ::testing::TestWithParam<std::tuple<int, double>> {};

TEST_P (ClipperCeilingGlide, IsLinearInDbAndLastsExactlyTheRamp)
{
    const auto params = GetParam();
    const auto mode = std::get<0> (params);
    const auto rate = std::get<1> (params);
    Clipper c;
    c.prepare (rate);
    const int R = c.getRampLength();

    // A DC level of +6.2 dB over the final ceiling: every curve holds it at the ceiling.
    const double dc = 2.05;
    c.configure (settings (-6.0, 0.5, mode));
    Stereo before (64, dc);
    before.process (c);
    for (std::size_t i = 0; i < before.size(); ++i)
        ASSERT_NEAR (toDb (before.left[i]), -6.0, 1.0e-12);

    c.configure (settings (0.0, 0.5, mode));
    EXPECT_TRUE (c.isRamping());
    EXPECT_EQ (c.getCurrentCeilingDb(), -6.0);

    // One sample at a time, reading the ceiling after each.
    std::vector<double> outDb, ceilingDb;
    for (int i = 1; i <= R + 50; ++i)
    {
        double l = dc, r = -dc;
        double* ch[2] { &l, &r };
        c.process (ch, 2, 1);
        outDb.push_back (toDb (l));
        ceilingDb.push_back (c.getCurrentCeilingDb());
        ASSERT_EQ (l, -r);
        ASSERT_EQ (c.isRamping(), i < R) << i;
    }

    for (int i = 1; i <= R; ++i)
    {
        const double expected = -6.0 + 6.0 * i / R;
        ASSERT_NEAR (ceilingDb[static_cast<std::size_t> (i - 1)], expected, 1.0e-11) << "sample " << i;
        ASSERT_NEAR (outDb[static_cast<std::size_t> (i - 1)], expected, 1.0e-10) << "sample " << i;
    }
    // It ends exactly on the target, and stays there.
    for (std::size_t i = static_cast<std::size_t> (R - 1); i < outDb.size(); ++i)
    {
        ASSERT_EQ (ceilingDb[i], 0.0);
        ASSERT_EQ (outDb[i], 0.0);
    }
    // No step anywhere: every sample moves by one step of the glide.
    for (int i = 2; i <= R; ++i)
        ASSERT_NEAR (outDb[static_cast<std::size_t> (i - 1)] - outDb[static_cast<std::size_t> (i - 2)], 6.0 / R, 1.0e-9);
}

TEST_P (ClipperCeilingGlide, DoesNotDependOnTheBlockSize)
{
    const auto params = GetParam();
    const auto mode = std::get<0> (params);
    const auto rate = std::get<1> (params);
    const auto signal = music (6000, 1.6, 7);

    auto render = [&] (std::vector<int> blocks)
    {
        Clipper c;
        c.prepare (rate);
        c.configure (settings (-6.0, 0.3, mode));
        Stereo s (signal.size());
        s.left = signal;
        std::transform (signal.begin(), signal.end(), s.right.begin(), [] (double x) { return -0.5 * x; });
        s.process (c, { 100 });
        c.configure (settings (0.0, 0.7, mode == ClipCurve::pro ? ClipCurve::hybrid : ClipCurve::pro));
        Stereo t (signal.size());
        t.left = signal;
        t.right = s.right;
        t.process (c, blocks);
        return t;
    };

    const auto whole = render ({ 1 << 30 });
    for (auto blocks : { std::vector<int> { 1 }, std::vector<int> { 7, 13, 1, 64, 31 }, std::vector<int> { 512 } })
    {
        const auto parts = render (blocks);
        for (std::size_t i = 0; i < whole.size(); ++i)
        {
            ASSERT_TRUE (sameResult (whole.left[i], parts.left[i])) << i;
            ASSERT_TRUE (sameResult (whole.right[i], parts.right[i])) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (ModesAndRates, ClipperCeilingGlide,
                          ::testing::Combine (::testing::ValuesIn (allModes),
                                              ::testing::Values (44100.0, 48000.0, 96000.0, 48000.0 * 8)),
                          [] (const auto& caseInfo)
                          {
                              return std::string (modeName (std::get<0> (caseInfo.param))) + "_"
                                     + std::to_string (static_cast<int> (std::get<1> (caseInfo.param)));
                          });

TEST (ClipperGlide, NewTargetMidwayRestartsFromTheCurrentValue)
{
    Clipper c;
    c.prepare (48000.0);
    c.configure (settings (0.0, 0.5, ClipCurve::hard));
    c.configure (settings (-6.0, 0.5, ClipCurve::hard));
    Stereo s (480, 0.1);
    s.process (c);
    EXPECT_NEAR (c.getCurrentCeilingDb(), -3.0, 1.0e-12);

    // The same targets again: the glide goes on.
    c.configure (settings (-6.0, 0.5, ClipCurve::hard));
    Stereo t (480, 0.1);
    t.process (c);
    EXPECT_EQ (c.getCurrentCeilingDb(), -6.0);
    EXPECT_FALSE (c.isRamping());

    // A different target midway: a full ramp from where it stands.
    c.configure (settings (0.0, 0.5, ClipCurve::hard));
    Stereo u (480, 0.1);
    u.process (c);
    EXPECT_NEAR (c.getCurrentCeilingDb(), -3.0, 1.0e-12);
    c.configure (settings (-12.0, 0.5, ClipCurve::hard));
    Stereo v (480, 0.1);
    v.process (c);
    EXPECT_NEAR (c.getCurrentCeilingDb(), -7.5, 1.0e-12);
    EXPECT_TRUE (c.isRamping());
    v.process (c);
    EXPECT_EQ (c.getCurrentCeilingDb(), -12.0);
    EXPECT_FALSE (c.isRamping());
}

TEST (ClipperGlide, FirstConfigureAfterResetTakesEffectAtOnce)
{
    Clipper c;
    c.prepare (48000.0);
    c.configure (settings (-3.0, 0.2, ClipCurve::pro));
    EXPECT_FALSE (c.isRamping());
    EXPECT_EQ (c.getCurrentCeilingDb(), -3.0);
    c.configure (settings (-9.0, 0.8, ClipCurve::classic));
    EXPECT_TRUE (c.isRamping());
    EXPECT_TRUE (c.isCrossfading());

    c.reset();
    c.configure (settings (-9.0, 0.8, ClipCurve::hybrid));
    EXPECT_FALSE (c.isRamping());
    EXPECT_FALSE (c.isCrossfading());
    EXPECT_EQ (c.getCurrentCeilingDb(), -9.0);
    EXPECT_EQ (c.getCurrentSoftness(), 0.8);
    EXPECT_EQ (c.getCurve().mode, ClipCurve::hybrid);
    EXPECT_EQ (c.getCurve().kneeWidthDb, makeCurve (ClipCurve::hybrid, 0.8).kneeWidthDb);
}

TEST (ClipperGlide, BadSettingsAreRepaired)
{
    Clipper c;
    c.prepare (48000.0);
    c.configure (settings (-3.0, 0.2, ClipCurve::pro));
    c.configure (settings (std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 9));
    EXPECT_FALSE (c.isRamping());
    EXPECT_EQ (c.getCurrentCeilingDb(), -3.0);
    EXPECT_EQ (c.getCurrentSoftness(), 0.2);
    EXPECT_EQ (c.getCurve().mode, ClipCurve::hard);

    c.reset();
    c.configure (settings (-1.0e6, 5.0, ClipCurve::pro));
    EXPECT_EQ (c.getCurrentSoftness(), 1.0);
    Stereo s (16, 1.0e30);
    s.process (c);
    for (double x : s.left)
        EXPECT_TRUE (std::isfinite (x));
}

//==============================================================================
// Softness glides too, and the curves follow it every 32 samples of the ramp, never in between.

class ClipperSoftnessGlide : public ::testing::TestWithParam<std::tuple<int, double>> {};

TEST_P (ClipperSoftnessGlide, CurvesRefreshEvery32Samples)
{
    const auto params = GetParam();
    const auto mode = std::get<0> (params);
    const auto rate = std::get<1> (params);
    Clipper c;
    c.prepare (rate);
    const int R = c.getRampLength();
    c.configure (settings (-1.0, 0.2, mode));
    c.configure (settings (-1.0, 0.8, mode));

    double curveSoftness = 0.2;
    int refreshes = 0;
    for (int k = 1; k <= R; ++k)
    {
        double l = 0.5, r = 0.5;
        double* ch[2] { &l, &r };
        c.process (ch, 2, 1);
        const int remaining = R - k;
        if (remaining % 32 == 0)
        {
            curveSoftness = c.getCurrentSoftness();
            ++refreshes;
        }
        const auto expected = makeCurve (mode, curveSoftness);
        ASSERT_EQ (c.getCurve().kneeWidthDb, expected.kneeWidthDb) << "sample " << k;
        ASSERT_EQ (c.getCurve().lowerExponent, expected.lowerExponent) << "sample " << k;
        ASSERT_EQ (c.getCurve().blend, expected.blend) << "sample " << k;
        ASSERT_NEAR (c.getCurrentSoftness(), 0.2 + 0.6 * k / R, 1.0e-12);
    }
    EXPECT_EQ (refreshes, (R - 1) / 32 + 1);   // remaining counts R-1 .. 0
    EXPECT_EQ (c.getCurrentSoftness(), 0.8);
    EXPECT_EQ (c.getCurve().kneeWidthDb, makeCurve (mode, 0.8).kneeWidthDb);
}

INSTANTIATE_TEST_SUITE_P (ModesAndRates, ClipperSoftnessGlide,
                          ::testing::Combine (::testing::ValuesIn (allModes), ::testing::Values (44100.0, 48000.0, 96000.0)));

//==============================================================================
// A mode change crossfades from the old curve to the new one over the crossfade length; with DELTA on,
// the compensation factor fades with it.

struct CrossfadeCase
{
    int from, to;
    double rate;
    bool delta;
};

class ClipperModeCrossfade : public ::testing::TestWithParam<CrossfadeCase> {};

TEST_P (ClipperModeCrossfade, MovesFromOldCurveToNewCurve)
{
    const auto p = GetParam();
    const double ceilingDb = -3.0, softness = 0.5;
    Clipper c;
    c.prepare (p.rate);
    const int X = c.getCrossfadeLength();
    c.configure (settings (ceilingDb, softness, p.from, false, p.delta));

    const auto oldCurve = makeCurve (p.from, softness), newCurve = makeCurve (p.to, softness);
    const double ceiling = std::exp (ceilingDb * std::log (10.0) / 20.0);
    auto comp = [] (int m, const ClipCurve& cv) { return m == ClipCurve::classic ? cv.slope : 1.0; };

    // A steady sine that crosses the knees of every curve, and its inverse in the right channel.
    const std::size_t n = static_cast<std::size_t> (X) + 500;
    Stereo s (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        s.left[i] = 1.4 * ceiling * std::sin (2.0 * pi * 0.013 * static_cast<double> (i));
        s.right[i] = -0.6 * s.left[i];
    }
    const Stereo input = s;

    c.configure (settings (ceilingDb, softness, p.to, false, p.delta));
    EXPECT_TRUE (c.isCrossfading());
    s.process (c, { 37 });
    EXPECT_FALSE (c.isCrossfading());

    double maxDifference = 0.0;   // between old and new curve: the crossfade must actually show
    for (std::size_t i = 0; i < n; ++i)
    {
        const double xf = i < static_cast<std::size_t> (X) ? static_cast<double> (X - static_cast<int> (i)) / X : 0.0;
        const double u = comp (p.to, newCurve) * (1.0 - xf) + comp (p.from, oldCurve) * xf;
        for (int k = 0; k < 2; ++k)
        {
            const double x = (k == 0 ? input.left : input.right)[i];
            const double h = x / ceiling;
            const double y = (oldCurve.evaluate (h) * xf + newCurve.evaluate (h) * (1.0 - xf)) * ceiling;
            const double expected = p.delta ? u * x - y : y;
            const double got = (k == 0 ? s.left : s.right)[i];
            ASSERT_NEAR (got, expected, 1.0e-12) << "sample " << i << " channel " << k;
            maxDifference = std::max (maxDifference, std::abs (oldCurve.evaluate (h) - newCurve.evaluate (h)));
        }
    }
    EXPECT_GT (maxDifference, 0.01);
}

INSTANTIATE_TEST_SUITE_P (
    Pairs, ClipperModeCrossfade,
    ::testing::Values (CrossfadeCase { ClipCurve::hard, ClipCurve::pro, 48000.0, false },
                       CrossfadeCase { ClipCurve::hard, ClipCurve::pro, 48000.0, true },
                       CrossfadeCase { ClipCurve::pro, ClipCurve::hard, 96000.0, false },
                       CrossfadeCase { ClipCurve::classic, ClipCurve::hybrid, 44100.0, false },
                       CrossfadeCase { ClipCurve::classic, ClipCurve::hard, 48000.0, true },
                       CrossfadeCase { ClipCurve::hybrid, ClipCurve::classic, 96000.0, true },
                       CrossfadeCase { ClipCurve::pro, ClipCurve::hybrid, 192000.0, false },
                       CrossfadeCase { ClipCurve::hard, ClipCurve::classic, 44100.0, true }));

//==============================================================================
// DELTA of a signal below cleanLimit x ceiling is 0: exactly when the block takes the quiet shortcut,
// within 1e-12 of the signal's scale when it does not (glides, crossfades). CLASSIC: silence only.

class ClipperQuietDelta : public ::testing::TestWithParam<std::tuple<int, double, bool>> {};

TEST_P (ClipperQuietDelta, IsZero)
{
    const auto params = GetParam();
    const auto mode = std::get<0> (params);
    const auto softness = std::get<1> (params);
    const auto lowOversampling = std::get<2> (params);
    const double ceilingDb = -6.0, lowerCeilingDb = -9.0;
    const double limit = makeCurve (mode, softness).cleanLimit();
    ASSERT_GT (limit, 0.0);

    Clipper c;
    c.prepare (48000.0);
    c.configure (settings (ceilingDb, softness, mode, lowOversampling, true));
    const int R = c.getRampLength();

    // Below the limit at the lower of the two ceilings.
    const double peak = 0.999 * limit * fromDb (lowerCeilingDb);
    const auto signal = music (static_cast<std::size_t> (4 * R), peak, 3);

    // Steady: every block takes the shortcut, so DELTA is exactly 0.
    {
        Stereo s (signal.size());
        s.left = signal;
        s.right = signal;
        std::reverse (s.right.begin(), s.right.end());
        s.process (c, { 256 });
        for (std::size_t i = 0; i < s.size(); ++i)
        {
            ASSERT_EQ (s.left[i], 0.0) << i;
            ASSERT_EQ (s.right[i], 0.0) << i;
        }
    }

    // The same signal passes unchanged, bit for bit, with DELTA off.
    {
        c.configure (settings (ceilingDb, softness, mode, lowOversampling, false));
        Stereo s (signal.size());
        s.left = signal;
        s.right = signal;
        s.process (c, { 256 });
        for (std::size_t i = 0; i < s.size(); ++i)
            ASSERT_TRUE (sameBits (s.left[i], signal[i])) << i;
    }

    // During a glide of the ceiling the per-sample path runs: DELTA stays at rounding level.
    {
        c.configure (settings (lowerCeilingDb, softness, mode, lowOversampling, true));
        ASSERT_TRUE (c.isRamping());
        Stereo s (signal.size());
        s.left = signal;
        s.right = signal;
        s.process (c, { 100 });
        for (std::size_t i = 0; i < s.size(); ++i)
        {
            ASSERT_LE (std::abs (s.left[i]), 1.0e-12 * peak) << i;
            ASSERT_LE (std::abs (s.right[i]), 1.0e-12 * peak) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    Modes, ClipperQuietDelta,
    ::testing::Combine (::testing::Values (int (ClipCurve::hard), int (ClipCurve::pro), int (ClipCurve::hybrid)),
                        ::testing::Values (0.0, 0.3, 0.5, 1.0), ::testing::Bool()));

TEST (ClipperQuietDelta, DuringACrossfadeBetweenKnees)
{
    Clipper c;
    c.prepare (48000.0);
    c.configure (settings (-6.0, 0.5, ClipCurve::pro, false, true));
    c.configure (settings (-6.0, 0.5, ClipCurve::hybrid, false, true));
    ASSERT_TRUE (c.isCrossfading());
    // Below both knees: -6 dB for PRO, -4.5 dB for HYBRID, under a -6 dB ceiling.
    const double peak = 0.99 * fromDb (-12.0);
    const auto signal = music (2000, peak, 11);
    Stereo s (signal.size());
    s.left = signal;
    s.right = signal;
    s.process (c, { 64 });
    for (double x : s.left)
        ASSERT_LE (std::abs (x), 1.0e-12 * peak);
}

TEST (ClipperQuietDelta, ClassicSilenceIsExactlyZero)
{
    Clipper c;
    c.prepare (48000.0);
    c.configure (settings (-6.0, 0.5, ClipCurve::classic, false, true));
    Stereo s (1000);
    s.process (c, { 128 });
    for (double x : s.left)
        ASSERT_EQ (x, 0.0);

    // Also while the ceiling, the softness and the mode all change.
    c.configure (settings (-1.0, 0.9, ClipCurve::pro, false, true));
    c.configure (settings (-3.0, 0.1, ClipCurve::classic, false, true));
    Stereo t (3000);
    t.process (c, { 128 });
    for (std::size_t i = 0; i < t.size(); ++i)
        ASSERT_TRUE (t.left[i] == 0.0 && t.right[i] == 0.0) << i;

    // A quiet non-silent signal is raised by CLASSIC's small-signal gain, and DELTA measures against
    // the input scaled by that gain: what remains is the (tiny) bend of the polynomial.
    Stereo q (1000);
    for (std::size_t i = 0; i < q.size(); ++i)
        q.left[i] = q.right[i] = 1.0e-3 * std::sin (0.05 * static_cast<double> (i));
    q.process (c);
    for (double x : q.left)
        ASSERT_LE (std::abs (x), 1.0e-12);
}

TEST (ClipperQuietDelta, LoudSignalGivesWhatWasCut)
{
    for (int mode : allModes)
    {
        Clipper plain, withDelta;
        plain.prepare (48000.0);
        withDelta.prepare (48000.0);
        plain.configure (settings (-6.0, 0.5, mode));
        withDelta.configure (settings (-6.0, 0.5, mode, false, true));
        const auto signal = music (1000, 1.0, 5);
        Stereo a (signal.size()), b (signal.size());
        a.left = b.left = signal;
        a.process (plain);
        b.process (withDelta);
        const double u = mode == ClipCurve::classic ? makeCurve (mode, 0.5).slope : 1.0;
        double energy = 0.0;
        for (std::size_t i = 0; i < signal.size(); ++i)
        {
            ASSERT_NEAR (b.left[i], u * signal[i] - a.left[i], 1.0e-15) << modeName (mode) << " " << i;
            energy += b.left[i] * b.left[i];
        }
        EXPECT_GT (energy, 1.0e-3) << modeName (mode);
    }
}

//==============================================================================
// HARD at low oversampling: the anti-aliased clip differs from the plain clamp only on samples that
// are over the ceiling or follow one; at higher oversampling HARD is the plain clamp.

class ClipperHardAntiAliasing : public ::testing::TestWithParam<std::tuple<double, double>> {};

TEST_P (ClipperHardAntiAliasing, DiffersOnlyAtAndAfterOvers)
{
    const auto params = GetParam();
    const auto ceilingDb = std::get<0> (params);
    const auto peak = std::get<1> (params);
    const auto signal = music (20000, peak, 21);

    Clipper aa, plain;
    aa.prepare (96000.0);
    plain.prepare (96000.0);
    aa.configure (settings (ceilingDb, 0.5, ClipCurve::hard, true));
    plain.configure (settings (ceilingDb, 0.5, ClipCurve::hard, false));

    Stereo a (signal.size()), b (signal.size());
    a.left = b.left = signal;
    a.right = b.right = std::vector<double> (signal.rbegin(), signal.rend());
    a.process (aa, { 17, 256, 3 });
    b.process (plain, { 512 });

    const double ceiling = fromDb (ceilingDb);
    auto over = [&] (const std::vector<double>& v, std::size_t i) { return std::abs (v[i]) > ceiling * (1.0 - 1.0e-9); };

    int differing = 0, overs = 0;
    for (int k = 0; k < 2; ++k)
    {
        const auto& in = k == 0 ? a.left : a.right;   // output; the input is below
        const auto& input = k == 0 ? signal : std::vector<double> (signal.rbegin(), signal.rend());
        const auto& reference = k == 0 ? b.left : b.right;
        for (std::size_t i = 0; i < signal.size(); ++i)
        {
            const bool touched = over (input, i) || (i > 0 && over (input, i - 1));
            overs += over (input, i) ? 1 : 0;
            // Never beyond the ceiling.
            ASSERT_LE (std::abs (in[i]), ceiling * (1.0 + 1.0e-15)) << i;
            // The plain clamp at high oversampling.
            ASSERT_NEAR (reference[i], std::clamp (input[i], -ceiling, ceiling), 1.0e-15) << i;
            // Equal up to the rounding of x / ceiling * ceiling (a quiet block passes x itself).
            const bool same = std::abs (in[i] - reference[i]) <= 1.0e-15 * ceiling;
            if (! touched)
                ASSERT_TRUE (same) << "sample " << i << " channel " << k;
            else if (! same)
                ++differing;
        }
    }
    EXPECT_GT (overs, 0);
    EXPECT_GT (differing, 0);
}

TEST_P (ClipperHardAntiAliasing, FollowsTheFormulaAcrossBlocks)
{
    const auto params = GetParam();
    const auto ceilingDb = std::get<0> (params);
    const auto peak = std::get<1> (params);
    const auto signal = music (3000, peak, 4);
    Clipper c;
    c.prepare (48000.0);
    c.configure (settings (ceilingDb, 0.5, ClipCurve::hard, true));
    Stereo s (signal.size());
    s.left = signal;
    s.process (c, { 5, 64, 1, 200 });

    const double ceiling = std::exp (ceilingDb * std::log (10.0) / 20.0), inverse = 1.0 / ceiling;
    double previous = 0.0;
    for (std::size_t i = 0; i < signal.size(); ++i)
    {
        const double h = signal[i] * inverse;
        ASSERT_NEAR (s.left[i], Clipper::antiAliasedHardClip (h, previous) * ceiling, 1.0e-12 * ceiling) << i;
        previous = h;
    }
}

INSTANTIATE_TEST_SUITE_P (CeilingsAndLevels, ClipperHardAntiAliasing,
                          ::testing::Combine (::testing::Values (-12.0, -3.0, 0.0), ::testing::Values (1.2, 2.5)));

TEST (ClipperAntiAliasedHardClip, Values)
{
    // Inside: untouched, no delay.
    for (double h : { 0.0, 0.3, -0.99, 1.0, -1.0 })
        EXPECT_EQ (Clipper::antiAliasedHardClip (h, 0.5), h);

    // Over: the mean residual over the segment from p to h.
    EXPECT_EQ (Clipper::antiAliasedHardClip (2.0, 0.0), 1.0);                      // 2 - 0.25 clamps to 1
    EXPECT_NEAR (Clipper::antiAliasedHardClip (0.9, 1.5), 0.9 - 0.125 / 0.6, 1.0e-15);
    EXPECT_NEAR (Clipper::antiAliasedHardClip (1.2, 0.5), 1.0, 1.0e-15);
    EXPECT_NEAR (Clipper::antiAliasedHardClip (-0.9, -1.5), -(0.9 - 0.125 / 0.6), 1.0e-15);
    EXPECT_NEAR (Clipper::antiAliasedHardClip (0.5, -1.5), 0.5 + 0.125 / 2.0, 1.0e-15);

    // Nearly equal neighbours: the midpoint's residual, continuous with the general case.
    EXPECT_EQ (Clipper::antiAliasedHardClip (2.0, 2.0), 1.0);
    const double a = Clipper::antiAliasedHardClip (0.98, 1.02 + 1.0e-7);
    const double b = Clipper::antiAliasedHardClip (0.98, 1.02);
    EXPECT_NEAR (a, b, 1.0e-6);
    EXPECT_NEAR (Clipper::antiAliasedHardClip (1.0000005, 0.9999999), 1.0, 1.0e-12);

    // Odd.
    for (double h : { -3.0, -1.1, -0.4, 0.7, 1.3, 4.0 })
        for (double p : { -2.0, -1.05, 0.0, 0.95, 1.5, 3.0 })
            EXPECT_EQ (Clipper::antiAliasedHardClip (-h, -p), -Clipper::antiAliasedHardClip (h, p));

    // Within +-1 always, and finite for absurd values.
    for (double h : { -1.0e300, -1.0e20, 1.0e200, 1.0e308 })
        for (double p : { -1.0e300, 0.0, 1.0e308 })
        {
            const double y = Clipper::antiAliasedHardClip (h, p);
            EXPECT_TRUE (std::isfinite (y));
            EXPECT_LE (std::abs (y), 1.0);
        }
}

//==============================================================================
// Steady blocks run two samples at a time where the platform allows; the result is the same, bit for
// bit, as one sample at a time, for every shape, with and without DELTA.

class ClipperSteadyPairs : public ::testing::TestWithParam<std::tuple<int, bool, bool>> {};

TEST_P (ClipperSteadyPairs, MatchOneSampleAtATime)
{
    const auto params = GetParam();
    const auto mode = std::get<0> (params);
    const auto lowOversampling = std::get<1> (params);
    const auto delta = std::get<2> (params);
    const double ceilingDb = -4.0, softness = 0.6;
    const double limit = std::max (makeCurve (mode, softness).cleanLimit(), 1.0e-3) * fromDb (ceilingDb);

    // Every sample above the clean limit (no block takes the shortcut), spread over the bend.
    std::mt19937 rng (5);
    std::uniform_real_distribution<double> db (0.01, 20.0);
    std::bernoulli_distribution negative (0.5);
    std::vector<double> signal (4099);
    for (auto& x : signal)
        x = (negative (rng) ? -1.0 : 1.0) * limit * fromDb (db (rng));
    signal[100] = std::numeric_limits<double>::quiet_NaN();

    auto render = [&] (std::vector<int> blocks)
    {
        Clipper c;
        c.prepare (48000.0);
        c.configure (settings (ceilingDb, softness, mode, lowOversampling, delta));
        Stereo s (signal.size());
        s.left = signal;
        s.right = std::vector<double> (signal.rbegin(), signal.rend());
        s.process (c, blocks);
        return s;
    };

    const auto whole = render ({ 1 << 30 });
    for (auto blocks : { std::vector<int> { 1 }, std::vector<int> { 3, 5, 2, 1 } })
    {
        const auto parts = render (blocks);
        for (std::size_t i = 0; i < signal.size(); ++i)
        {
            ASSERT_TRUE (sameResult (whole.left[i], parts.left[i])) << i << ": " << whole.left[i] << " " << parts.left[i];
            ASSERT_TRUE (sameResult (whole.right[i], parts.right[i])) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Shapes, ClipperSteadyPairs,
                          ::testing::Combine (::testing::ValuesIn (allModes), ::testing::Bool(), ::testing::Bool()));

//==============================================================================
// Non-finite input counts as 0 and gives finite output, in every mode, with and without DELTA,
// steady, gliding and crossfading.

class ClipperNonFiniteInput : public ::testing::TestWithParam<std::tuple<int, bool, bool>> {};

TEST_P (ClipperNonFiniteInput, CountsAsZero)
{
    const auto params = GetParam();
    const auto mode = std::get<0> (params);
    const auto delta = std::get<1> (params);
    const auto lowOversampling = std::get<2> (params);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();

    auto signal = music (3000, 1.5, 9);
    auto cleaned = signal;
    for (std::size_t i = 0; i < signal.size(); i += 7)
    {
        signal[i] = (i % 3 == 0) ? nan : ((i % 3 == 1) ? inf : -inf);
        cleaned[i] = 0.0;
    }

    auto render = [&] (const std::vector<double>& in)
    {
        Clipper c;
        c.prepare (48000.0);
        c.configure (settings (-6.0, 0.5, mode, lowOversampling, delta));
        Stereo s (in.size());
        s.left = in;
        s.right = in;
        s.process (c, { 500 });
        c.configure (settings (-2.0, 0.8, (mode + 1) % 4, lowOversampling, delta));   // glide and crossfade
        s.left = in;
        s.right = in;
        s.process (c, { 64 });
        return s;
    };

    const auto got = render (signal), want = render (cleaned);
    for (std::size_t i = 0; i < signal.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (got.left[i]) && std::isfinite (got.right[i])) << i;
        ASSERT_TRUE (sameResult (got.left[i], want.left[i])) << i;
    }

    // An all-NaN block never takes the quiet shortcut, and comes out as silence would.
    Clipper c;
    c.prepare (48000.0);
    c.configure (settings (-6.0, 0.5, mode, lowOversampling, delta));
    Stereo s (64, nan);
    s.process (c);
    for (double x : s.left)
        ASSERT_EQ (x, 0.0);
}

INSTANTIATE_TEST_SUITE_P (Modes, ClipperNonFiniteInput,
                          ::testing::Combine (::testing::ValuesIn (allModes), ::testing::Bool(), ::testing::Bool()));

//==============================================================================
// The quiet shortcut leaves the state as the per-sample path would: the previous sample it records is
// the one the anti-aliased clip needs next.

TEST (ClipperQuietShortcut, RecordsThePreviousSample)
{
    Clipper c;
    c.prepare (48000.0);
    c.configure (settings (-6.0, 0.0, ClipCurve::hard, true));
    const double ceiling = std::exp (-6.0 * std::log (10.0) / 20.0);

    Stereo quiet (32, 0.0);
    quiet.left.back() = 0.9 * ceiling;
    quiet.right.back() = -0.4 * ceiling;
    const Stereo input = quiet;
    quiet.process (c);
    EXPECT_TRUE (sameBits (quiet.left.back(), input.left.back()));

    double l = 1.8 * ceiling, r = -1.8 * ceiling;
    double* ch[2] { &l, &r };
    c.process (ch, 2, 1);
    EXPECT_NEAR (l, Clipper::antiAliasedHardClip (1.8, 0.9) * ceiling, 1.0e-15);
    EXPECT_NEAR (r, Clipper::antiAliasedHardClip (-1.8, -0.4) * ceiling, 1.0e-15);
}

TEST (ClipperQuietShortcut, MonoAndEmptyBlocks)
{
    Clipper c;
    c.prepare (48000.0);
    c.configure (settings (0.0, 0.5, ClipCurve::pro));
    std::vector<double> mono { 0.1, 2.0, -3.0, 0.2 };
    double* ch[1] { mono.data() };
    c.process (ch, 1, 0);
    c.process (ch, 1, 4);
    EXPECT_EQ (mono[0], 0.1);
    EXPECT_EQ (mono[1], 1.0);
    EXPECT_EQ (mono[2], -1.0);
    EXPECT_EQ (mono[3], 0.2);
}
} // namespace krel
