#include "CorrectionSearch.h"

#include <algorithm>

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
            return outcome;
        }
        if (outcome.passes > settings.maxPasses || ! absorb (outcome.remaining))
        {
            outcome.result = Result::gaveUp;
            return outcome;
        }
    }
}

bool CorrectionSearch::absorb (const std::vector<Over>& overs)
{
    // The deepest overshoot each place met in this pass; overs no place covers start new places.
    std::vector<double> worstOver (places.size(), 0.0);
    std::vector<TrackedPlace> added;

    const auto reach = [this] (const TrackedPlace& p)
    {
        const auto widen = (juce::int64) settings.holdFrames * (1 + p.widenings) + settings.joinFrames;
        return std::make_pair (p.place.startFrame - widen, p.place.endFrame + widen);
    };

    for (const auto& over : overs)
    {
        bool covered = false;
        for (size_t i = 0; i < places.size(); ++i)
        {
            const auto [from, to] = reach (places[i]);
            if (over.startFrame < to && over.endFrame > from)
            {
                worstOver[i] = std::max (worstOver[i], over.overDb);
                places[i].place.startFrame = std::min (places[i].place.startFrame, over.startFrame);
                places[i].place.endFrame = std::max (places[i].place.endFrame, over.endFrame);
                covered = true;
                break;
            }
        }
        if (covered)
            continue;

        // Joins a place started in this pass when close enough.
        auto near = std::find_if (added.begin(), added.end(), [&] (const TrackedPlace& p)
        {
            return over.startFrame < p.place.endFrame + settings.joinFrames && over.endFrame > p.place.startFrame - settings.joinFrames;
        });
        if (near != added.end())
        {
            near->place.startFrame = std::min (near->place.startFrame, over.startFrame);
            near->place.endFrame = std::max (near->place.endFrame, over.endFrame);
            near->place.reductionDb = std::max (near->place.reductionDb, over.overDb + settings.marginDb);
        }
        else
            added.push_back ({ { over.startFrame, over.endFrame, over.overDb + settings.marginDb } });
    }

    for (size_t i = 0; i < places.size(); ++i)
    {
        if (! (worstOver[i] > 0.0))
            continue;
        auto& p = places[i];
        ++p.misses;
        double step = worstOver[i] + settings.marginDb;
        if (p.misses > settings.passesBeforeWidening)
        {
            // The codec does not follow this place's level: reach further around it and step harder.
            ++p.widenings;
            step *= 2.0;
        }
        p.place.reductionDb += step;
    }
    places.insert (places.end(), added.begin(), added.end());

    return std::all_of (places.begin(), places.end(),
                        [this] (const TrackedPlace& p) { return p.place.reductionDb <= settings.maxReductionDb; });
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
