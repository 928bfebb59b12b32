#include "CorrectionSearch.h"

#include <algorithm>
#include <tuple>

namespace krel
{
CorrectionSearch::CorrectionSearch (const Settings& s) : settings (s) {}

CorrectionSearch::Outcome CorrectionSearch::find (const Evaluate& evaluate)
{
    Outcome outcome;
    places.clear();
    for (;;)
    {
        outcome.envelope = envelope();
        auto overs = evaluate (outcome.envelope);
        ++outcome.passes;
        if (! overs)
        {
            outcome.result = Result::failed;
            return outcome;
        }
        outcome.remaining = std::move (*overs);
        if (outcome.remaining.empty())
        {
            outcome.result = Result::held;
            return tighten (evaluate, outcome);
        }
        if (outcome.passes > settings.maxPasses || ! absorb (outcome.remaining))
        {
            outcome.result = Result::gaveUp;
            return outcome;
        }
    }
}

CorrectionSearch::Outcome CorrectionSearch::tighten (const Evaluate& evaluate, const Outcome& held)
{
    // Each place that missed before it held may have been stepped past what it needs. All such places
    // move together between the amount that last missed (t = 0) and the one that held (t = 1), halving
    // the gap a few times. The render left behind must be the outcome's, so ending on a miss costs one
    // more check, of the best envelope that held.
    std::vector<std::pair<double, double>> range (places.size());   // missed, held
    bool anyStepped = false;
    for (size_t i = 0; i < places.size(); ++i)
    {
        const auto& p = places[i];
        const bool stepped = p.misses > 0 && p.place.reductionDb - p.lastReductionDb > 2.0 * settings.marginDb;
        range[i] = { stepped ? p.lastReductionDb : p.place.reductionDb, p.place.reductionDb };
        anyStepped = anyStepped || stepped;
    }
    if (! anyStepped)
        return held;

    const auto envelopeAt = [&] (double t)
    {
        for (size_t i = 0; i < places.size(); ++i)
            places[i].place.reductionDb = range[i].first + t * (range[i].second - range[i].first);
        return envelope();
    };

    Outcome best = held, outcome = held;
    double missedT = 0.0, heldT = 1.0;
    bool lastHeld = true;
    for (int step = 0; step < settings.tightenPasses && outcome.passes <= settings.maxPasses; ++step)
    {
        const double t = 0.5 * (missedT + heldT);
        outcome.envelope = envelopeAt (t);
        auto overs = evaluate (outcome.envelope);
        ++outcome.passes;
        if (! overs)
        {
            outcome.result = Result::failed;
            return outcome;
        }
        lastHeld = overs->empty();
        if (lastHeld)
        {
            heldT = t;
            best = outcome;
        }
        else
            missedT = t;
    }
    best.passes = outcome.passes;
    if (lastHeld)
        return best;

    auto overs = evaluate (best.envelope);
    ++best.passes;
    if (! overs)
        best.result = Result::failed;
    else if (! overs->empty())
    {
        // The same render missing now would mean the codec is not repeatable; never call it held.
        best.result = Result::gaveUp;
        best.remaining = std::move (*overs);
    }
    return best;
}

bool CorrectionSearch::absorb (const std::vector<Over>& overs)
{
    // The places by where their reach begins, so that the places an over may fall in are found by a
    // search (a long file has thousands of both); the overs in time order, so that the ones no place
    // covers join the place they start just before.
    std::sort (places.begin(), places.end(), [this] (const TrackedPlace& a, const TrackedPlace& b)
               { return reachOf (a).first < reachOf (b).first; });
    std::vector<juce::int64> reachFrom;
    juce::int64 longestReach = 0;
    for (const auto& p : places)
    {
        const auto [from, to] = reachOf (p);
        reachFrom.push_back (from);
        longestReach = std::max (longestReach, to - from);
    }
    auto sorted = overs;
    std::sort (sorted.begin(), sorted.end(), [] (const Over& a, const Over& b) { return a.startFrame < b.startFrame; });

    // The deepest overshoot each place met in this pass and the span it then covers.
    std::vector<double> worstOver (places.size(), 0.0);
    std::vector<std::pair<juce::int64, juce::int64>> spans;
    for (const auto& p : places)
        spans.emplace_back (p.place.startFrame, p.place.endFrame);
    std::vector<TrackedPlace> added;

    for (const auto& over : sorted)
    {
        // Places whose reach starts before the over ends and no further back than the longest reach.
        const auto end = (size_t) std::distance (reachFrom.begin(), std::lower_bound (reachFrom.begin(), reachFrom.end(), over.endFrame));
        std::optional<size_t> covering;
        for (size_t i = end; i-- > 0 && reachFrom[i] + longestReach > over.startFrame;)
            if (reachOf (places[i]).second > over.startFrame)
            {
                covering = i;
                break;
            }
        if (covering)
        {
            const auto i = *covering;
            worstOver[i] = std::max (worstOver[i], over.overDb);
            spans[i] = { std::min (spans[i].first, over.startFrame), std::max (spans[i].second, over.endFrame) };
            continue;
        }

        // Joins the place started last in this pass when close enough.
        if (! added.empty() && over.startFrame < added.back().place.endFrame + settings.joinFrames)
        {
            auto& near = added.back();
            near.place.endFrame = std::max (near.place.endFrame, over.endFrame);
            near.place.reductionDb = std::max (near.place.reductionDb, over.overDb + settings.marginDb);
            near.lastOverDb = std::max (near.lastOverDb, over.overDb);
        }
        else
        {
            TrackedPlace place { { over.startFrame, over.endFrame, over.overDb + settings.marginDb } };
            place.lastOverDb = over.overDb;   // as it went over without reduction
            added.push_back (place);
        }
    }
    for (size_t i = 0; i < places.size(); ++i)
        std::tie (places[i].place.startFrame, places[i].place.endFrame) = spans[i];

    for (size_t i = 0; i < places.size(); ++i)
    {
        if (! (worstOver[i] > 0.0))
            continue;
        auto& p = places[i];
        const double over = worstOver[i];
        double step = over + settings.marginDb;
        // The codec's answer to the last step says how far this one must go: a secant step, between
        // the overshoot itself and three times it.
        if (p.lastOverDb > over && p.place.reductionDb > p.lastReductionDb)
        {
            const double slope = (p.lastOverDb - over) / (p.place.reductionDb - p.lastReductionDb);
            step = std::clamp (over / slope, over, 3.0 * over) + settings.marginDb;
        }
        ++p.misses;
        if (p.misses > settings.passesBeforeWidening)
        {
            // The codec does not follow this place's level: reach further around it and step harder.
            ++p.widenings;
            step *= 1.5;
        }
        p.lastReductionDb = p.place.reductionDb;
        p.lastOverDb = over;
        p.place.reductionDb += step;
    }
    places.insert (places.end(), added.begin(), added.end());

    return std::all_of (places.begin(), places.end(),
                        [this] (const TrackedPlace& p) { return p.place.reductionDb <= settings.maxReductionDb; });
}

std::pair<juce::int64, juce::int64> CorrectionSearch::reachOf (const TrackedPlace& p) const
{
    const auto widen = (juce::int64) settings.holdFrames * (1 + p.widenings) + settings.joinFrames;
    return { p.place.startFrame - widen, p.place.endFrame + widen };
}

ReductionEnvelope CorrectionSearch::envelope() const
{
    std::vector<ReductionEnvelope::Place> widened;
    for (const auto& p : places)
    {
        auto place = p.place;
        const auto extra = (juce::int64) settings.holdFrames * p.widenings;
        place.startFrame -= extra;
        place.endFrame += extra;
        widened.push_back (place);
    }
    return ReductionEnvelope (std::move (widened), settings.holdFrames, settings.rampFrames);
}
} // namespace krel
