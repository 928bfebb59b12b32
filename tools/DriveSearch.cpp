#include "DriveSearch.h"

#include <algorithm>
#include <cmath>

namespace krel
{
namespace
{
    constexpr double quickTolerance = 0.02;
    constexpr double acceptableMiss = 0.1;
    constexpr int maxQuickPasses = 16;
    constexpr int maxFinalPasses = 6;

    // Loudness never grows faster than the drive; deep in clipping it barely grows at all.
    double plausibleSlope (double slope)   { return std::clamp (slope, 0.02, 1.0); }
}

DriveSearch::DriveSearch (double targetLufs, double lowestDriveDb, double highestDriveDb)
    : target (targetLufs), lowest (lowestDriveDb), highest (highestDriveDb)
{
}

std::optional<double> DriveSearch::homeIn (const Measure& quick)
{
    // Bracket [below, above]: the loudest drive known to fall short, the quietest known to pass.
    std::optional<Point> below, above;
    double drive = 0.0;
    int lastSide = 0;   // -1 below, +1 above
    bool bisectedLast = false;

    for (int pass = 0; pass < maxQuickPasses; ++pass)
    {
        const auto loudness = quick (drive);
        if (! loudness)
            return std::nullopt;

        quickPoints.push_back ({ drive, *loudness });
        const double miss = *loudness - target;
        if (std::abs (miss) <= quickTolerance)
            break;

        const int sideNow = miss < 0.0 ? -1 : 1;
        const bool sameSideAgain = sideNow == lastSide;
        lastSide = sideNow;
        (sideNow < 0 ? below : above) = Point { drive, *loudness };

        double next;
        if (below && above)
        {
            if (above->drive - below->drive < 1.0e-3)
                break;
            // Regula falsi, with a bisection when the same end moved twice running: the other
            // end stays put and the secant would crawl towards it.
            const bool bisect = sameSideAgain && ! bisectedLast;
            next = bisect ? 0.5 * (below->drive + above->drive)
                          : below->drive + (target - below->loudness) * (above->drive - below->drive)
                                               / (above->loudness - below->loudness);
            bisectedLast = bisect;
        }
        else
        {
            next = drive - miss / slopeNear (drive);
        }

        next = std::clamp (next, lowest, highest);
        if (next == drive)
            break;   // at a limit and still short: the final pass will tell
        drive = next;
    }

    return drive;
}

double DriveSearch::slopeNear (double drive) const
{
    // The secant through the two points nearest this drive, from the final passes when there are two.
    const auto& points = finalPoints.size() >= 2 ? finalPoints : quickPoints;
    if (points.size() < 2)
        return 1.0;

    auto sorted = points;
    std::sort (sorted.begin(), sorted.end(), [drive] (const Point& a, const Point& b)
               { return std::abs (a.drive - drive) < std::abs (b.drive - drive); });
    const auto& a = sorted[0];
    const auto& b = sorted[1];
    if (std::abs (a.drive - b.drive) < 1.0e-6)
        return 1.0;
    return plausibleSlope ((a.loudness - b.loudness) / (a.drive - b.drive));
}

DriveSearch::Outcome DriveSearch::find (const Measure& quick, const Measure& final)
{
    const auto start = homeIn (quick);
    if (! start)
        return { Result::silent, 0.0, 0.0 };

    Outcome outcome { Result::unsettled, *start, 0.0 };
    double drive = *start;

    for (int pass = 0; pass < maxFinalPasses; ++pass)
    {
        const auto loudness = final (drive);
        if (! loudness)
            return { Result::silent, drive, 0.0 };

        // Always the last drive measured: the pending output is its render.
        outcome = { Result::unsettled, drive, *loudness };
        finalPoints.push_back ({ drive, *loudness });
        const double miss = *loudness - target;
        if (std::abs (miss) <= finalTolerance)
        {
            outcome.result = Result::reached;
            return outcome;
        }

        const double next = std::clamp (drive - miss / slopeNear (drive), lowest, highest);
        if (next == drive)
            break;   // at a limit
        drive = next;
    }

    const double miss = outcome.loudness - target;
    if (std::abs (miss) <= acceptableMiss)
        outcome.result = Result::reached;
    else if (outcome.driveDb >= highest && miss < 0.0)
        outcome.result = Result::outOfReachAbove;
    else if (outcome.driveDb <= lowest && miss > 0.0)
        outcome.result = Result::outOfReachBelow;
    return outcome;
}
} // namespace krel
