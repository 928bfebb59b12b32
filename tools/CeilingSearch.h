#pragma once

#include <functional>
#include <optional>

namespace krel
{
// Finds the highest effective ceiling, at most the requested one and at most `maxLowering` dB under
// it, at which every codec checked decodes at or under the requested ceiling. A codec's overshoot
// falls about dB for dB as the ceiling is lowered, so each miss steps down by the overshoot; once a
// ceiling holds, halving between it and the last miss brings it up to within `resolution`. The last
// ceiling evaluated is always the one returned, so the render left behind is the one reported.
class CeilingSearch
{
public:
    // Renders at an effective ceiling (dB) and gives the worst codec's decoded true peak minus the
    // requested ceiling (dB; at or under 0 holds); empty when the pass failed or was silent.
    using Evaluate = std::function<std::optional<double> (double ceilingDb)>;

    struct Outcome
    {
        bool held = false;
        double ceilingDb = 0.0;      // effective ceiling rendered last
        double worstOverDb = 0.0;    // at that ceiling
        int renders = 0;
    };

    CeilingSearch (double requestedCeilingDb, double maxLoweringDb, double resolutionDb = 0.05);

    Outcome find (const Evaluate& evaluate);

private:
    double requested, lowest, resolution;
};
} // namespace krel
