#pragma once

#include <functional>
#include <optional>
#include <vector>

namespace krel
{
// Finds the drive (gain into the clipper) at which the output's integrated loudness reaches a
// target. Loudness grows with drive, by at most as much, and ever more slowly as more is clipped.
// Quick passes (a cheap render) home in first; then the final render is measured, and refined by
// secant steps at the final quality while it misses.
class DriveSearch
{
public:
    // Loudness for a drive in dB; empty when there is none (silence) or the pass failed.
    using Measure = std::function<std::optional<double> (double driveDb)>;

    enum class Result { reached, outOfReachAbove, outOfReachBelow, silent, unsettled };

    struct Outcome
    {
        Result result = Result::silent;
        double driveDb = 0.0;
        double loudness = 0.0;   // of the last final pass (at the drive limit when out of reach)
    };

    DriveSearch (double targetLufs, double lowestDriveDb, double highestDriveDb);

    Outcome find (const Measure& quick, const Measure& final);

    // Final passes miss by at most this much when the search says `reached`.
    static constexpr double finalTolerance = 0.05;

private:
    struct Point { double drive, loudness; };

    std::optional<double> homeIn (const Measure& quick);
    double slopeNear (double drive) const;

    double target, lowest, highest;
    std::vector<Point> quickPoints, finalPoints;
};
} // namespace krel
