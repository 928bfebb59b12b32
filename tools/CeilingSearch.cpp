#include "CeilingSearch.h"

#include <algorithm>
#include <cmath>

namespace krel
{
CeilingSearch::CeilingSearch (double requestedCeilingDb, double maxLoweringDb, double resolutionDb)
    : requested (requestedCeilingDb), lowest (requestedCeilingDb - maxLoweringDb), resolution (resolutionDb)
{
}

CeilingSearch::Outcome CeilingSearch::find (const Evaluate& evaluate)
{
    Outcome outcome;
    const auto tryCeiling = [&] (double ceiling)
    {
        ++outcome.renders;
        outcome.ceilingDb = ceiling;
        const auto over = evaluate (ceiling);
        outcome.worstOverDb = over.value_or (0.0);
        return over;
    };

    // A small step past the overshoot: codecs do not scale exactly with the level.
    constexpr double stepMargin = 0.02;
    constexpr int maxRenders = 12;

    auto over = tryCeiling (requested);
    if (! over)
        return outcome;
    if (*over <= 0.0)
    {
        outcome.held = true;
        return outcome;
    }

    double missed = requested;
    std::optional<double> held;
    while (outcome.renders < maxRenders)
    {
        double next;
        if (held)
        {
            if (missed - *held <= resolution)
                break;
            next = 0.5 * (*held + missed);
        }
        else
        {
            if (missed <= lowest)
                break;   // the lowest ceiling allowed still misses
            next = std::max (lowest, missed - *over - stepMargin);
        }

        const auto result = tryCeiling (next);
        if (! result)
            return outcome;
        if (*result <= 0.0)
            held = next;
        else
        {
            missed = next;
            over = result;
        }
    }

    if (! held)
        return outcome;   // the last render is the lowest ceiling's, which misses

    // Leave the best render behind (and confirm it: a codec's output is repeatable).
    if (outcome.ceilingDb != *held)
    {
        const auto result = tryCeiling (*held);
        if (! result)
            return outcome;
        outcome.held = *result <= 0.0;
        return outcome;
    }
    outcome.held = true;
    return outcome;
}
} // namespace krel
