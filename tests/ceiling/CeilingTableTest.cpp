// The ceiling holds on the output's true peak as outside meters read it: real music, noise bursts and
// tones driven 6 and 12 dB over, across ceilings, rates, qualities, phases and modes, on a table that
// covers every pair of settings. Music loses no more than 0.1 LU against the recorded figures.
//
// KREL_CEILING_PRODUCT=full runs every combination instead (scripts/ceiling-matrix.sh);
// KREL_CEILING_WRITE_BASELINE=FILE writes each case's output loudness to FILE at the end.
#include "ceiling/CeilingCase.h"
#include "support/PairwiseCover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace krel
{
namespace
{
// Allowed true peak over the ceiling: produced music must sit at the ceiling; noise and tones,
// which are nearly all overs, get a little more.
double tolerance (MaterialKind kind) { return kind == MaterialKind::music ? 0.05 : 0.1; }

// "name lufs" per line; # starts a comment.
std::map<std::string, double> loadBaseline()
{
    std::map<std::string, double> baseline;
    std::ifstream file (KREL_CEILING_BASELINE);
    std::string line;
    while (std::getline (file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields (line);
        std::string name;
        double lufs = 0.0;
        if (fields >> name >> lufs)
            baseline[name] = lufs;
    }
    return baseline;
}

const std::map<std::string, double>& baseline()
{
    static const auto loaded = loadBaseline();
    return loaded;
}

bool runsFullProduct()
{
    const char* product = std::getenv ("KREL_CEILING_PRODUCT");
    return product != nullptr && std::string (product) == "full";
}

std::vector<CeilingCase> casesToRun() { return runsFullProduct() ? fullCeilingProduct() : pairwiseCeilingTable(); }

struct Result
{
    CeilingCase c;
    CeilingMeasurement m;
};

// Collects every case's figures and prints the worst per meter and material class at the end.
class CeilingSummary : public ::testing::Environment
{
public:
    static std::vector<Result>& results()
    {
        static std::vector<Result> all;
        return all;
    }

    void TearDown() override
    {
        if (results().empty())
            return;

        std::printf ("\nTrue peak over the ceiling, worst case per meter (dB; %zu cases):\n", results().size());
        for (auto kind : { MaterialKind::music, MaterialKind::noiseBursts, MaterialKind::tones })
        {
            const auto over = [] (const Result& r, double CeilingMeasurement::*meter) { return r.m.*meter - r.c.ceilingDb; };
            for (auto [label, meter] : { std::pair { "ideal 32x ", &CeilingMeasurement::idealDb },
                                         std::pair { "Annex 2   ", &CeilingMeasurement::annex2Db },
                                         std::pair { "libebur128", &CeilingMeasurement::ebur128Db } })
            {
                const Result* worst = nullptr;
                for (const auto& r : results())
                    if (r.c.materialInfo().kind == kind && (worst == nullptr || over (r, meter) > over (*worst, meter)))
                        worst = &r;
                if (worst != nullptr)
                    std::printf ("  %-12s %s %+7.3f  %s\n", kindName (kind), label, over (*worst, meter),
                                 worst->c.name().c_str());
            }
        }

        double worstLoudness = 0.0;
        std::string worstLoudnessCase = "(no case has a record)";
        for (const auto& r : results())
        {
            const auto found = baseline().find (r.c.name());
            if (found != baseline().end() && r.c.materialInfo().kind == MaterialKind::music
                && std::abs (r.m.integratedLufs - found->second) >= std::abs (worstLoudness))
            {
                worstLoudness = r.m.integratedLufs - found->second;
                worstLoudnessCase = r.c.name();
            }
        }
        std::printf ("Music's integrated loudness against its record, largest change: %+.3f LU  %s\n", worstLoudness,
                     worstLoudnessCase.c_str());

        if (const char* path = std::getenv ("KREL_CEILING_WRITE_BASELINE"))
        {
            std::ofstream file (path);
            file << "# Output integrated loudness (LUFS, libebur128) of each ceiling-table case, as recorded.\n";
            for (const auto& r : results())
            {
                char lufs[32];
                std::snprintf (lufs, sizeof (lufs), "%.4f", r.m.integratedLufs);
                file << r.c.name() << ' ' << lufs << '\n';
            }
            std::printf ("Loudness of %zu cases written to %s\n", results().size(), path);
        }
    }
};

const auto* const summary = ::testing::AddGlobalTestEnvironment (new CeilingSummary);
} // namespace

class CeilingTable : public ::testing::TestWithParam<CeilingCase> {};

TEST_P (CeilingTable, OutputTruePeakStaysAtTheCeilingAndLoudnessAtItsRecord)
{
    const auto& c = GetParam();
    const auto m = renderAndMeasure (c);
    CeilingSummary::results().push_back ({ c, m });

    RecordProperty ("ideal_dbtp", std::to_string (m.idealDb));
    RecordProperty ("annex2_dbtp", std::to_string (m.annex2Db));
    RecordProperty ("ebur128_dbtp", std::to_string (m.ebur128Db));
    RecordProperty ("integrated_lufs", std::to_string (m.integratedLufs));
    std::printf ("  over the ceiling: ideal %+.3f  Annex 2 %+.3f  libebur128 %+.3f dB; %.2f LUFS; latency %d\n",
                 m.idealDb - c.ceilingDb, m.annex2Db - c.ceilingDb, m.ebur128Db - c.ceilingDb, m.integratedLufs,
                 m.latency);

    const double allowed = c.ceilingDb + tolerance (c.materialInfo().kind);
    EXPECT_LE (m.idealDb, allowed) << "ideal band-limited reconstruction";
    EXPECT_LE (m.annex2Db, allowed) << "BS.1770-4 Annex 2 meter";

    // Holding the ceiling must not cost music its loudness: at most 0.1 LU below its record (some
    // cases come out louder, where the recorded guard reduced more than the peaks needed). Noise
    // and tones are nearly all overs: what they lose where the output went over is the fix itself,
    // so their change is only printed.
    const auto record = baseline().find (c.name());
    if (record == baseline().end())
    {
        std::printf ("  no loudness record for this case\n");   // the full product, run by hand
    }
    else
    {
        std::printf ("  loudness against its record: %+.3f LU\n", m.integratedLufs - record->second);
        if (c.materialInfo().kind == MaterialKind::music)
        {
            EXPECT_GE (m.integratedLufs, record->second - 0.1) << "integrated loudness against its record";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Settings, CeilingTable, ::testing::ValuesIn (casesToRun()),
                          [] (const auto& caseInfo) { return caseInfo.param.name(); });

TEST (CeilingTableCoverage, EveryPairOfSettingsAppearsAndEveryCaseHasALoudnessRecord)
{
    const auto levels = ceiling_factors::levels();
    const auto rows = pairwise_cover::generate (levels);
    EXPECT_TRUE (pairwise_cover::coversAllPairs (rows, levels));

    std::set<std::string> names;
    for (const auto& row : rows)
    {
        const auto name = ceiling_factors::fromRow (row).name();
        EXPECT_TRUE (names.insert (name).second) << "two cases named " << name;
        EXPECT_EQ (baseline().count (name), 1u) << "no loudness record for " << name;
    }
}
} // namespace krel
