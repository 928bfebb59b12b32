// The cascade's stored half-band designs against the framework's FilterDesign, bit for bit. When they
// differ (a new transition, another framework), the test writes the table the framework gives to the
// test artefacts, ready to replace dsp/HalfBandDesignTables.cpp.
#include "dsp/HalfBandDesigns.h"
#include "support/FrameworkHalfBandDesigns.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace krel
{
namespace
{
const double attenuation = (double) HalfBandDesigns::attenuation;

std::string writeFrameworkTable()
{
    const std::filesystem::path folder (KREL_TEST_ARTEFACTS);
    std::filesystem::create_directories (folder);
    const auto path = folder / "HalfBandDesignTables.cpp";
    std::ofstream out (path);
    FrameworkHalfBandDesigns::writeTables (out);
    return path.string();
}

class HalfBandDesignsTest : public ::testing::TestWithParam<float>
{
};

TEST_P (HalfBandDesignsTest, StoredDesignsAreTheFrameworksBitForBit)
{
    const double transition = (double) GetParam();
    const auto& fir = HalfBandDesigns::fir (transition, attenuation);
    const auto& iir = HalfBandDesigns::iir (transition, attenuation);

    const bool same = fir.impulse == FrameworkHalfBandDesigns::firImpulse (transition, attenuation)
                   && iir.allpass == FrameworkHalfBandDesigns::iirAllpass (transition, attenuation)
                   && iir.phaseDelay == FrameworkHalfBandDesigns::iirPhaseDelay (transition, attenuation);
    EXPECT_TRUE (same) << "the framework designs differently now; its table is in " << writeFrameworkTable();
}

INSTANTIATE_TEST_SUITE_P (EveryTransition, HalfBandDesignsTest, ::testing::ValuesIn (HalfBandDesigns::transitions));

TEST (HalfBandDesigns, EveryStoredDesignIsUsedAndNoOtherIsInvented)
{
    EXPECT_EQ (HalfBandDesigns::allFir().size(), HalfBandDesigns::transitions.size());
    EXPECT_EQ (HalfBandDesigns::allIir().size(), HalfBandDesigns::transitions.size());
    EXPECT_THROW (HalfBandDesigns::fir (0.07, attenuation), std::invalid_argument);
    EXPECT_THROW (HalfBandDesigns::iir ((double) HalfBandDesigns::firstUpTransition, -90.0), std::invalid_argument);
}
} // namespace
} // namespace krel
