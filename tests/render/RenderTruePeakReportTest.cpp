// The report's true peaks are what a BS.1770-4 meter reads on the files themselves: the input as given,
// the output as written (after quantisation and dither).
#include "ceiling/CeilingMaterial.h"
#include "render/AudioFixtures.h"
#include "render/ToolRunner.h"
#include "support/Bs1770TruePeakMeter.h"
#include "support/Levels.h"

#include <gtest/gtest.h>

namespace krel
{
using namespace juce;

namespace
{
// One report case: the material and rate of the input, the gain applied before writing it, and
// options for the render.
struct ReportCase
{
    const char* name;
    int material;         // index into ceilingMaterials()
    double sampleRate;
    double driveDb;
    std::vector<std::string> options;
};

void PrintTo (const ReportCase& c, std::ostream* os) { *os << c.name; }

const std::vector<ReportCase> reportCases {
    { "RockAt44k1Into24Bits", 1, 44100.0, 12.0, { "--ceiling", "-1", "--bits", "24" } },
    { "ElectronicAt48kInto16Bits", 3, 48000.0, 6.0, { "--ceiling", "-0.1", "--bits", "16", "--quality", "x16" } },
    { "OrchestralAt48kMinimumPhase", 2, 48000.0, 12.0, { "--ceiling", "-6", "--phase", "minimum" } },
    { "NoiseBurstsAt96kIntoFloat", 4, 96000.0, 12.0, { "--ceiling", "0", "--bits", "32f", "--quality", "x1" } },
};

class RenderTruePeakReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P (RenderTruePeakReport, EqualsAnAnnex2ReadingOfEachFile)
{
    const auto& c = GetParam();
    const auto& source = materialSignal (ceilingMaterials()[(std::size_t) c.material], c.sampleRate);
    // fromDb turns the dB drive into a linear gain; 12 dB pushes the material well above its
    // original level.
    const double drive = test_levels::fromDb (c.driveDb);
    AudioBuffer<float> input (source.getNumChannels(), source.getNumSamples());
    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, (float) (drive * source.getSample (ch, i)));

    ScratchFolder folder;
    writeAudioFile (folder / "in.wav", input, c.sampleRate, 32);
    auto arguments = c.options;
    for (const auto& a : { std::string ("--json"), pathOf (folder / "in.wav"), pathOf (folder / "out.wav") })
        arguments.push_back (a);
    const auto result = runRender (arguments);
    ASSERT_EQ (result.status, 0) << result.err;

    var report;
    // A parse failure prints the raw stdout, which shows whether something other than JSON was
    // written there.
    ASSERT_TRUE (JSON::parse (String (result.out), report).wasOk()) << result.out;
    ASSERT_TRUE (report["input_true_peak_dbtp"].isDouble()) << result.out;
    ASSERT_TRUE (report["output_true_peak_dbtp"].isDouble()) << result.out;

    // Both files are read back as written. The input reading then covers what the 32-bit write
    // kept, and the output reading covers quantisation and dither.
    const auto writtenInput = readAudioFile (folder / "in.wav");
    const auto writtenOutput = readAudioFile (folder / "out.wav");
    ASSERT_TRUE (writtenInput.valid && writtenOutput.valid);

    // Both figures must agree with an independent BS.1770 reading within 0.01 dB.
    EXPECT_NEAR ((double) report["input_true_peak_dbtp"], bs1770_true_peak::truePeakDb (toDouble (writtenInput.audio)),
                 0.01);
    EXPECT_NEAR ((double) report["output_true_peak_dbtp"],
                 bs1770_true_peak::truePeakDb (toDouble (writtenOutput.audio)), 0.01);
}

INSTANTIATE_TEST_SUITE_P (Table, RenderTruePeakReport, ::testing::ValuesIn (reportCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
} // namespace krel
