// The transfer curves: known values and exponents, agreement with the defining formulas
// (checked against a literal reference using pow and log10), and the shape properties over dense grids.
#include "dsp/ClipCurve.h"
#include "support/Levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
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

// Every curve in these checks is built through here, so `setup` has always run before `evaluate`
// or any field is read.
ClipCurve makeCurve (int mode, double softness)
{
    ClipCurve c;
    c.setup (mode, softness);
    return c;
}

// The defining formulas, literally: std::pow for the powers and 10^x, log10 for dB.
struct ReferenceCurve
{
    int mode;
    // L and U are consecutive odd exponents. Both of their polynomials are blended into the
    // classic curve.
    int L, U;
    double blend, slope, W, K, wall, kneeStartLinear;
    bool hardKnee;

    // Softness is first clamped to 0..1. d = 28(1-s)^2 + 3 then runs from 31 (s = 0) down to 3 (s
    // = 1). Example s = 0.5: d = 10, e = 6, L = 9, U = 11, blend = 0.5, which matches the table
    // row for 0.5.
    ReferenceCurve (int m, double softness) : mode (m)
    {
        const double s = std::min (std::max (softness, 0.0), 1.0);
        const double d = 28.0 * std::pow (1.0 - s, 2.0) + 3.0;
        // e is even, so L = e + 3 is odd and L <= d < L + 2. For s = 0.75, d = 4.75 gives e = 0, L
        // = 3 and blend 0.875.
        const int e = 2 * static_cast<int> (std::floor ((d - 3.0) / 2.0));
        L = std::min (e + 3, 31);
        blend = L < 31 ? (d - L) / 2.0 : 0.0;
        U = L + 2;
        // (n·a - a^n)/(n-1) has slope n/(n-1) at 0. The small-signal gain is the blend of the two.
        // At s = 1 it is 3/2 = 1.5, about 3.52 dB.
        slope = (1.0 - blend) * L / (L - 1.0) + blend * U / (U - 1.0);
        W = 24.0 * s;
        // 10 millidecibels is the cut-off: softness 0.0004 gives W = 0.0096 dB and a hard knee.
        hardKnee = W < 0.01;
        // For s = 0.5, W = 12 dB, so PRO starts its knee at -6 dB and HYBRID at -4.5 dB.
        K = mode == ClipCurve::hybrid ? -0.375 * W : -0.5 * W;
        // The wall is the knee position t at which the output jumps to full scale: the end of the
        // knee for PRO, its middle for HYBRID.
        wall = mode == ClipCurve::hybrid ? 0.5 : 1.0;
        kneeStartLinear = std::pow (10.0, K / 20.0);
    }

    double evaluate (double x) const
    {
        // The shape is computed on |x| and the sign is put back at the end, which makes the curve
        // odd by construction.
        const double a = std::abs (x);
        double r;
        if (mode == ClipCurve::classic)
        {
            // Each polynomial term equals 1 at a = 1 with zero slope there, so the curve meets the
            // ceiling smoothly. For s = 1 and a = 0.5: (1.5 - 0.125)/2 = 0.6875.
            r = a >= 1.0 ? 1.0
                         : blend * (U * a - std::pow (a, U)) / (U - 1.0)
                               + (1.0 - blend) * (L * a - std::pow (a, L)) / (L - 1.0);
        }
        else if ((mode == ClipCurve::pro || mode == ClipCurve::hybrid) && ! hardKnee)
        {
            if (a <= kneeStartLinear)
                r = a;
            else
            {
                // t is the position inside the knee in dB: 0 at K, 1 at K + W.
                const double t = (20.0 * std::log10 (a) - K) / W;
                if (t >= wall)
                    r = 1.0;
                else
                    r = std::min (std::pow (10.0, std::min (K + W * (t - t * t / 2.0), 0.0) / 20.0), 1.0);
            }
        }
        else
        {
            // HARD, a hard knee, and any mode number outside the four known ones all clamp the
            // magnitude to 1.
            r = std::min (a, 1.0);
        }
        return x < 0.0 ? -r : r;
    }
};

// These are the four modes every sweep iterates over.
const std::vector<int> allModes { ClipCurve::hard, ClipCurve::classic, ClipCurve::pro, ClipCurve::hybrid };
// This list includes both sides of the hard-knee threshold (0.0004 is hard, 0.001 is soft) and
// values just inside both ends of the range.
const std::vector<double> softnessValues { 0.0, 0.0004, 0.001, 0.05, 0.1, 0.25, 0.3, 0.5, 0.6, 0.75, 0.9, 0.999, 1.0 };

// Dense grid over 0..4 plus finer grids around the joins of the curve.
std::vector<double> denseGrid (const ClipCurve& c)
{
    // The base grid has 40001 points spaced 1e-4 apart, covering 0 to 4.
    std::vector<double> grid;
    for (int i = 0; i <= 40000; ++i)
        grid.push_back (i * 1.0e-4);

    // The joins are where the curve changes formula: the ceiling at 1 and the start of the knee.
    std::vector<double> joins { 1.0, c.kneeStartLinear };
    if (! c.hardKnee)
        joins.push_back (fromDb (c.kneeStartDb + c.wall * c.kneeWidthDb));
    // There are 2001 extra points within ±1e-6 of each join.
    for (double j : joins)
        for (int i = -1000; i <= 1000; ++i)
            grid.push_back (j + i * 1.0e-9);

    // The checks walk the grid in order, so it must be sorted. Duplicate points are kept. Points
    // below 0, which a join closer to 0 than 1e-6 would produce, are dropped.
    std::sort (grid.begin(), grid.end());
    grid.erase (std::remove_if (grid.begin(), grid.end(), [] (double v) { return v < 0.0; }), grid.end());
    return grid;
}
} // namespace

//==============================================================================
// Known CLASSIC exponents, blend and slope.

struct ClassicCase
{
    double softness;
    int L, U;
    double blend, slope, slopeDb;
};

class ClipCurveClassicExponents : public ::testing::TestWithParam<ClassicCase> {};

TEST_P (ClipCurveClassicExponents, MatchTheTable)
{
    const auto& p = GetParam();
    const auto c = makeCurve (ClipCurve::classic, p.softness);
    EXPECT_EQ (c.lowerExponent, p.L);
    EXPECT_EQ (c.upperExponent, p.U);
    EXPECT_NEAR (c.blend, p.blend, 1.0e-15);
    EXPECT_NEAR (c.slope, p.slope, 1.0e-15);
    // A tolerance of 0.005 dB is enough because the table's dB values are rounded to two decimals.
    EXPECT_NEAR (toDb (c.slope), p.slopeDb, 0.005);
    EXPECT_EQ (c.evaluate (1.0), 1.0);
    EXPECT_EQ (c.evaluate (-1.0), -1.0);
    // The classic curve bends from 0 onward, so no input range passes untouched.
    EXPECT_EQ (c.cleanLimit(), 0.0);
}

// Example for the 0.75 row: 0.125·1.5 + 0.875·1.25 = 1.28125, which is about 2.15 dB. Each test
// name is the softness times 100, so every row gets a distinct name.
INSTANTIATE_TEST_SUITE_P (
    EdgeCases, ClipCurveClassicExponents,
    ::testing::Values (ClassicCase { 1.0, 3, 5, 0.0, 1.5, 3.52 },
                       ClassicCase { 0.5, 9, 11, 0.5, 0.5 * 9.0 / 8.0 + 0.5 * 11.0 / 10.0, 0.93 },
                       ClassicCase { 0.0, 31, 33, 0.0, 31.0 / 30.0, 0.28 },
                       ClassicCase { 0.75, 3, 5, 0.875, 0.125 * 1.5 + 0.875 * 1.25, 2.15 }),
    [] (const auto& caseInfo) { return "softness" + std::to_string (static_cast<int> (caseInfo.param.softness * 100)); });

TEST (ClipCurveEdgeCases, ClassicSoftnessOneAtHalf)
{
    const auto c = makeCurve (ClipCurve::classic, 1.0);
    EXPECT_NEAR (c.evaluate (0.5), 0.6875, 1.0e-15);
    EXPECT_NEAR (c.evaluate (-0.5), -0.6875, 1.0e-15);
    EXPECT_EQ (c.evaluate (1.0), 1.0);
    EXPECT_EQ (c.evaluate (3.0), 1.0);
}

TEST (ClipCurveEdgeCases, ExponentsOverTheWholeSoftnessRange)
{
    // This starts above any possible exponent, so the first comparison always passes.
    int lastL = 99;
    for (int i = 0; i <= 10000; ++i)
    {
        const double s = i / 10000.0;
        const auto c = makeCurve (ClipCurve::classic, s);
        SCOPED_TRACE (s);
        EXPECT_EQ (c.lowerExponent % 2, 1);
        EXPECT_GE (c.lowerExponent, 3);
        EXPECT_LE (c.lowerExponent, 31);
        EXPECT_EQ (c.upperExponent, c.lowerExponent + 2);
        EXPECT_GE (c.blend, 0.0);
        EXPECT_LT (c.blend, 1.0);
        // As softness rises, d falls, so the lower exponent can only stay the same or drop.
        EXPECT_LE (c.lowerExponent, lastL);   // softer: lower exponents
        lastL = c.lowerExponent;
        // This skips the capped case, where blend is forced to 0 rather than derived from d.
        if (c.lowerExponent < 31)   // d = L + 2 blend
        {
            EXPECT_NEAR (c.lowerExponent + 2.0 * c.blend, 28.0 * (1.0 - s) * (1.0 - s) + 3.0, 1.0e-12);
        }
        EXPECT_NEAR (c.kneeWidthDb, 24.0 * s, 1.0e-12);
        EXPECT_EQ (c.hardKnee, 24.0 * s < 0.01);
    }
}

// -3 must act like 0 and 7 like 1. NaN must give the same knee width as softness 0.
TEST (ClipCurveEdgeCases, SoftnessIsClamped)
{
    for (int mode : allModes)
    {
        const auto low = makeCurve (mode, -3.0), zero = makeCurve (mode, 0.0);
        const auto high = makeCurve (mode, 7.0), one = makeCurve (mode, 1.0);
        const auto nan = makeCurve (mode, std::numeric_limits<double>::quiet_NaN());
        EXPECT_EQ (low.lowerExponent, zero.lowerExponent);
        EXPECT_EQ (low.kneeWidthDb, zero.kneeWidthDb);
        EXPECT_EQ (nan.kneeWidthDb, zero.kneeWidthDb);
        EXPECT_EQ (high.lowerExponent, one.lowerExponent);
        EXPECT_EQ (high.kneeWidthDb, one.kneeWidthDb);
        EXPECT_EQ (high.slope, one.slope);
    }
}

TEST (ClipCurveEdgeCases, ProAtHalfSoftness)
{
    const auto c = makeCurve (ClipCurve::pro, 0.5);
    EXPECT_DOUBLE_EQ (c.kneeWidthDb, 12.0);
    EXPECT_DOUBLE_EQ (c.kneeStartDb, -6.0);
    EXPECT_EQ (c.wall, 1.0);
    EXPECT_FALSE (c.hardKnee);
    EXPECT_NEAR (c.cleanLimit(), fromDb (-6.0), 1.0e-15);
    EXPECT_NEAR (toDb (c.evaluate (1.0)), -1.5, 1.0e-12);
    EXPECT_NEAR (c.evaluate (fromDb (6.0)), 1.0, 1.0e-12);
    // Everything at or beyond the 6 dB wall is exactly full scale, including huge levels.
    for (double db : { 6.001, 7.0, 12.0, 40.0, 300.0 })
        EXPECT_EQ (c.evaluate (fromDb (db)), 1.0) << db;
    EXPECT_LT (c.evaluate (fromDb (5.9)), 1.0);
    // At the knee start itself the input passes through unchanged, compared exactly.
    EXPECT_EQ (c.evaluate (fromDb (-6.0)), fromDb (-6.0));
    EXPECT_EQ (c.evaluate (0.3), 0.3);
}

TEST (ClipCurveEdgeCases, HybridAtHalfSoftness)
{
    const auto c = makeCurve (ClipCurve::hybrid, 0.5);
    EXPECT_DOUBLE_EQ (c.kneeStartDb, -4.5);
    EXPECT_EQ (c.wall, 0.5);
    EXPECT_NEAR (c.cleanLimit(), fromDb (-4.5), 1.0e-15);
    EXPECT_NEAR (toDb (c.evaluate (1.0)), -0.84375, 1.0e-12);
    EXPECT_NEAR (c.evaluate (fromDb (1.5)), 1.0, 1.0e-12);
    for (double db : { 1.501, 2.0, 6.0, 100.0 })
        EXPECT_EQ (c.evaluate (fromDb (db)), 1.0) << db;
    EXPECT_LT (c.evaluate (fromDb (1.4)), 1.0);
    // The knee reaches 0 dB exactly at the wall, so the cut is continuous in level.
    EXPECT_NEAR (c.evaluate (fromDb (1.5 - 1.0e-9)), 1.0, 1.0e-9);
}

TEST (ClipCurveEdgeCases, UnknownModesAreHard)
{
    // Mode numbers outside the known four must behave as HARD with a clean limit of 1.
    for (int mode : { -1, 4, 17 })
    {
        const auto c = makeCurve (mode, 0.5);
        EXPECT_EQ (c.cleanLimit(), 1.0);
        for (double x : { 0.0, 0.2, 0.9, 1.0, 1.7, -2.5 })
            EXPECT_EQ (c.evaluate (x), std::min (std::abs (x), 1.0) * (x < 0 ? -1.0 : 1.0));
    }
}

TEST (ClipCurveEdgeCases, ExtremeInputs)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (int mode : allModes)
        for (double s : softnessValues)
        {
            const auto c = makeCurve (mode, s);
            EXPECT_EQ (c.evaluate (inf), 1.0);
            EXPECT_EQ (c.evaluate (-inf), -1.0);
            EXPECT_EQ (c.evaluate (1.0e300), 1.0);
            EXPECT_EQ (c.evaluate (0.0), 0.0);
            // A negative zero input must come out with its sign bit still set.
            EXPECT_TRUE (std::signbit (c.evaluate (-0.0)));
        }
}

//==============================================================================
// PRO and HYBRID at softness 0 (and any hard knee) are exactly HARD.

class ClipCurveHardKnee : public ::testing::TestWithParam<std::tuple<int, double>> {};

TEST_P (ClipCurveHardKnee, EqualsHard)
{
    const int mode = std::get<0> (GetParam());
    const double softness = std::get<1> (GetParam());
    const auto c = makeCurve (mode, softness);
    const auto hard = makeCurve (ClipCurve::hard, softness);
    // This check stops the case at once if the knee is unexpectedly soft, because the bitwise
    // comparison below would then be meaningless.
    ASSERT_TRUE (c.hardKnee);
    EXPECT_EQ (c.cleanLimit(), 1.0);
    // The loop covers 100001 points from -5 to 5. The comparison is bitwise, and it stops at the
    // first mismatch.
    for (int i = -50000; i <= 50000; ++i)
    {
        const double x = i * 1.0e-4;
        ASSERT_EQ (c.evaluate (x), hard.evaluate (x)) << x;
    }
}

INSTANTIATE_TEST_SUITE_P (ProAndHybrid, ClipCurveHardKnee,
                          ::testing::Combine (::testing::Values (int (ClipCurve::pro), int (ClipCurve::hybrid)),
                                              ::testing::Values (0.0, 0.0002, 0.0004)));

TEST (ClipCurveEdgeCases, KneeTurnsSoftAtTenMillidecibels)
{
    EXPECT_TRUE (makeCurve (ClipCurve::pro, 0.0004).hardKnee);     // W = 0.0096 dB
    EXPECT_FALSE (makeCurve (ClipCurve::pro, 0.0005).hardKnee);    // W = 0.012 dB
    // At softness 0.0005 the knee starts at -0.006 dB, so the clean limit falls just below 1.
    EXPECT_LT (makeCurve (ClipCurve::pro, 0.0005).cleanLimit(), 1.0);
}

//==============================================================================
// Every mode over several softness values: the defining formulas and the shape.

class ClipCurveShape : public ::testing::TestWithParam<std::tuple<int, double>>
{
protected:
    int mode() const       { return std::get<0> (GetParam()); }
    double softness() const { return std::get<1> (GetParam()); }
};

TEST_P (ClipCurveShape, EqualsTheWrittenFormulas)
{
    const auto c = makeCurve (mode(), softness());
    const ReferenceCurve ref (mode(), softness());

    EXPECT_EQ (c.lowerExponent, ref.L);
    EXPECT_EQ (c.upperExponent, ref.U);
    EXPECT_NEAR (c.blend, ref.blend, 1.0e-14);   // d is about 30: its rounding is a few 1e-15
    EXPECT_NEAR (c.slope, ref.slope, 1.0e-14);
    EXPECT_NEAR (c.kneeWidthDb, ref.W, 1.0e-15);
    EXPECT_NEAR (c.kneeStartDb, ref.K, 1.0e-15);
    EXPECT_EQ (c.wall, ref.wall);
    EXPECT_NEAR (c.kneeStartLinear, ref.kneeStartLinear, 1.0e-15);
    EXPECT_EQ (c.hardKnee, ref.hardKnee);

    // Linear and logarithmic grids, relative error at most 1e-12.
    std::vector<double> xs = denseGrid (c);
    // Exponents -15 + i·0.006 span 1e-15 to 1e3 in 3001 steps, which exercises tiny inputs that
    // the linear grid misses.
    for (int i = 0; i <= 3000; ++i)
        xs.push_back (std::pow (10.0, -15.0 + i * 0.006));   // 1e-15 .. 1e3

    double worst = 0.0;
    for (double x : xs)
        for (double sx : { x, -x })
        {
            const double got = c.evaluate (sx), want = ref.evaluate (sx);
            // The reference is zero only at x = 0. There a relative error is undefined, so an
            // exact zero is required instead.
            if (want == 0.0)
            {
                ASSERT_EQ (got, 0.0) << sx;
                continue;
            }
            const double rel = std::abs (got - want) / std::abs (want);
            worst = std::max (worst, rel);
            ASSERT_LE (rel, 1.0e-12) << modeName (mode()) << " x=" << sx;
        }
    // The largest relative error is stored as a test property in the run's report.
    std::ostringstream text;
    text << std::scientific << worst;
    RecordProperty ("worstRelativeError", text.str());
}

TEST_P (ClipCurveShape, OddSymmetry)
{
    const auto c = makeCurve (mode(), softness());
    for (double x : denseGrid (c))
        ASSERT_EQ (c.evaluate (-x), -c.evaluate (x)) << x;
}

TEST_P (ClipCurveShape, ContinuousMonotonicNeverAboveOne)
{
    const auto c = makeCurve (mode(), softness());
    // The steepest any curve gets is CLASSIC's small-signal slope (at most 1.5); the knees stay at or below 1.
    const double maxSlope = mode() == ClipCurve::classic ? c.slope : 1.0;
    const auto grid = denseGrid (c);

    double last = c.evaluate (grid.front()), lastX = grid.front();
    for (std::size_t i = 1; i < grid.size(); ++i)
    {
        const double x = grid[i], y = c.evaluate (x);
        ASSERT_LE (y, 1.0) << x;
        ASSERT_GE (y, 0.0) << x;
        // Exactly monotonic except for rounding where CLASSIC flattens into the ceiling.
        ASSERT_GE (y, last - (mode() == ClipCurve::classic ? 1.0e-15 : 0.0)) << "not monotonic at " << x;
        // A jump across a 1e-9 spacing would exceed the slope bound by far. The 1e-15 term absorbs
        // rounding and duplicated grid points.
        ASSERT_LE (y - last, maxSlope * (x - lastX) * (1.0 + 1.0e-9) + 1.0e-15) << "jump at " << x;
        last = y;
        lastX = x;
    }
    // Input 4 lies beyond every wall. The farthest is PRO at s = 1, with its wall at 12 dB, about
    // 3.98.
    EXPECT_EQ (c.evaluate (4.0), 1.0);
}

TEST_P (ClipCurveShape, LeavesTheSignalAloneBelowCleanLimit)
{
    const auto c = makeCurve (mode(), softness());
    const double limit = c.cleanLimit();

    if (mode() == ClipCurve::classic)
        EXPECT_EQ (limit, 0.0);
    else if (mode() == ClipCurve::hard || c.hardKnee)
        EXPECT_EQ (limit, 1.0);
    else
        EXPECT_EQ (limit, c.kneeStartLinear);

    EXPECT_EQ (c.evaluate (0.0), 0.0);
    // The grid is sorted, so the walk can stop at the first point past the limit.
    for (double x : denseGrid (c))
    {
        if (x > limit)
            break;
        ASSERT_EQ (c.evaluate (x), x) << x;
        ASSERT_EQ (c.evaluate (-x), -x) << x;
    }
    // Just above the limit the curve starts to act (except where the limit is the ceiling itself).
    if (limit > 0.0 && limit < 1.0)
    {
        // Going 5% above the limit (about 0.42 dB) must already reduce the signal. For PRO at s =
        // 0.5, t = 0.035, so the output falls below the input.
        EXPECT_LT (c.evaluate (limit * 1.05), limit * 1.05);
    }
}

INSTANTIATE_TEST_SUITE_P (AllModes, ClipCurveShape,
                          ::testing::Combine (::testing::ValuesIn (allModes), ::testing::ValuesIn (softnessValues)),
                          [] (const auto& caseInfo)
                          {
                              // The softness is scaled by 10000 and truncated, so 0.75 becomes
                              // "softness7500" and each test name stays distinct.
                              return std::string (modeName (std::get<0> (caseInfo.param))) + "_softness"
                                     + std::to_string (static_cast<int> (std::get<1> (caseInfo.param) * 10000));
                          });
} // namespace krel
