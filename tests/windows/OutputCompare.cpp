/*
 * Reads both files whole and requires equal, non-zero lengths that are a multiple of four bytes.
 * It then walks them as floats and records the largest absolute difference and the index where it
 * first occurs. The exit code is 0 only when every logged check passed.
 */
#include "OutputCompare.h"
#include "CheckLog.h"

int compareOutputs (const juce::File& a, const juce::File& b, float tolerance)
{
    CheckLog log;
    juce::MemoryBlock da, db;
    const bool read = a.loadFileAsData (da) && b.loadFileAsData (db);
    if (log.expect (read && da.getSize() == db.getSize() && da.getSize() > 0 && da.getSize() % sizeof (float) == 0,
                    "both outputs present with the same length", juce::String (da.getSize()) + " and " + juce::String (db.getSize()) + " bytes"))
    {
        const auto n = da.getSize() / sizeof (float);
        float worst = 0.0f;
        size_t where = 0;
        for (size_t i = 0; i < n; ++i)
        {
            float x, y;
            // memcpy reads each float without assuming the block's data is aligned for float.
            std::memcpy (&x, static_cast<const char*> (da.getData()) + i * sizeof (float), sizeof (float));
            std::memcpy (&y, static_cast<const char*> (db.getData()) + i * sizeof (float), sizeof (float));
            // A non-finite value on either side counts as an infinite difference, so it fails any
            // finite tolerance; NaN would otherwise never compare greater than worst.
            const float d = std::isfinite (x) && std::isfinite (y) ? std::abs (x - y) : INFINITY;
            if (d > worst)
            {
                worst = d;
                where = i;
            }
        }
        log.expect (worst <= tolerance, "outputs agree sample for sample within " + juce::String (tolerance),
                    "largest difference " + juce::String (worst, 10) + " at value " + juce::String ((juce::int64) where) + " of " + juce::String ((juce::int64) n));
    }
    log.printSummary();
    return log.failures() == 0 ? 0 : 1;
}
