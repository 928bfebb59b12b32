// The correction search against a model codec whose overshoot at each peak falls by `slope` dB per dB
// the master is lowered there (1: a codec that follows the level; less: one that does not). It must
// hold every peak with a reduction near what each one needs, touch nothing else, and give up on a
// peak that does not yield.
#include "CorrectionSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace krel
{
namespace
{
    struct ModelPeak
    {
        juce::int64 frame;
        double overDb;   // over the ceiling without correction
        double slope;    // dB of overshoot removed per dB of reduction
    };

    double reductionDbAt (const ReductionEnvelope& envelope, juce::int64 frame)
    {
        return envelope.reductionDbAt (frame);
    }

    CorrectionSearch::Evaluate modelCodec (const std::vector<ModelPeak>& peaks, int& calls)
    {
        return [&peaks, &calls] (const ReductionEnvelope& envelope)
        {
            ++calls;
            std::vector<CorrectionSearch::Over> overs;
            for (const auto& p : peaks)
                if (const double over = p.overDb - p.slope * reductionDbAt (envelope, p.frame); over > 0.0)
                    overs.push_back ({ p.frame, p.frame + 1, over });
            return std::optional<std::vector<CorrectionSearch::Over>> (overs);
        };
    }

    CorrectionSearch::Settings settings()
    {
        CorrectionSearch::Settings s;
        s.holdFrames = 1024;
        s.rampFrames = 2205;
        s.joinFrames = 2205;
        return s;
    }

    struct SearchCase
    {
        const char* name;
        std::vector<ModelPeak> peaks;
        CorrectionSearch::Result result;
        int maxPasses;     // checks, the uncorrected one included
        int places;        // in the envelope found
    };

    void PrintTo (const SearchCase& c, std::ostream* os)   { *os << c.name; }

    const SearchCase searchCases[] {
        { "NothingOver",        { { 5000, -0.3, 1.0 } },                                       CorrectionSearch::Result::held,   1, 0 },
        { "FollowsTheLevel",    { { 20000, 0.4, 1.0 }, { 300000, 1.2, 1.0 } },                CorrectionSearch::Result::held,   2, 2 },
        { "NearPeaksShareOne",  { { 20000, 0.4, 1.0 }, { 20900, 0.7, 1.0 } },                 CorrectionSearch::Result::held,   2, 1 },
        { "AnswersByHalf",      { { 20000, 0.5, 0.5 }, { 300000, 0.2, 0.9 } },                CorrectionSearch::Result::held,   8, 2 },
        { "DoesNotYield",       { { 20000, 0.5, 1.0 }, { 300000, 0.3, 0.0 } },                CorrectionSearch::Result::gaveUp, 7, 2 },
    };

    class CorrectionSearchModel : public ::testing::TestWithParam<SearchCase> {};

    TEST_P (CorrectionSearchModel, HoldsEachPeakWithAboutWhatItNeeds)
    {
        const auto& c = GetParam();
        int calls = 0;
        const auto outcome = CorrectionSearch (settings()).find (modelCodec (c.peaks, calls));

        EXPECT_EQ (outcome.result, c.result);
        EXPECT_EQ (outcome.passes, calls);
        EXPECT_LE (outcome.passes, c.maxPasses);
        EXPECT_EQ ((int) outcome.envelope.getPlaces().size(), c.places);
        if (c.result != CorrectionSearch::Result::held)
        {
            EXPECT_FALSE (outcome.remaining.empty());
            return;
        }

        EXPECT_TRUE (outcome.remaining.empty());
        for (const auto& p : c.peaks)
        {
            const double needed = std::max (0.0, p.overDb / p.slope);
            const double given = reductionDbAt (outcome.envelope, p.frame);
            EXPECT_GE (given, needed - 1e-9) << p.frame;
            // Not much more than it needs: a margin a pass, and the neighbour's when they share a place.
            EXPECT_LE (given, needed + 0.5) << p.frame;
        }
        // Untouched away from the peaks.
        EXPECT_EQ (outcome.envelope.reductionDbAt (0), 0.0);
        EXPECT_EQ (outcome.envelope.reductionDbAt (150000), 0.0);
    }

    INSTANTIATE_TEST_SUITE_P (Table, CorrectionSearchModel, ::testing::ValuesIn (searchCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    // A codec that barely follows the level until the place is 1 dB down, then holds at once: the
    // secant step overshoots, and the search brings the place back halfway once it holds.
    TEST (CorrectionSearch, BringsBackAPlaceSteppedPastWhatItNeeds)
    {
        int calls = 0;
        const auto outcome = CorrectionSearch (settings()).find ([&calls] (const ReductionEnvelope& envelope)
        {
            ++calls;
            const double reduction = envelope.reductionDbAt (20000);
            std::vector<CorrectionSearch::Over> overs;
            if (reduction < 1.0)
                overs.push_back ({ 20000, 20001, 0.5 - 0.2 * reduction });
            return std::optional<std::vector<CorrectionSearch::Over>> (overs);
        });
        ASSERT_EQ (outcome.result, CorrectionSearch::Result::held);
        EXPECT_EQ (outcome.passes, calls);
        EXPECT_GE (outcome.envelope.reductionDbAt (20000), 1.0);
        EXPECT_LT (outcome.envelope.reductionDbAt (20000), 1.3) << "the overshooting step was kept";
    }

    TEST (CorrectionSearch, AFailedPassStopsTheSearch)
    {
        int calls = 0;
        const auto outcome = CorrectionSearch (settings()).find ([&calls] (const ReductionEnvelope&)
        {
            ++calls;
            return calls == 1 ? std::optional<std::vector<CorrectionSearch::Over>> ({ { 100, 200, 0.5 } }) : std::nullopt;
        });
        EXPECT_EQ (outcome.result, CorrectionSearch::Result::failed);
        EXPECT_EQ (calls, 2);
    }

    TEST (CorrectionSearch, GivesUpOnAPlaceThatWouldNeedTooMuch)
    {
        int calls = 0;
        const std::vector<ModelPeak> peaks { { 20000, 7.0, 1.0 } };
        const auto outcome = CorrectionSearch (settings()).find (modelCodec (peaks, calls));
        EXPECT_EQ (outcome.result, CorrectionSearch::Result::gaveUp);
        EXPECT_EQ (calls, 1);
    }
}
} // namespace krel
