/*
 * Looks up a stored half-band design whose float transition and the one stored attenuation equal
 * the requested values exactly, and throws std::invalid_argument otherwise.
 */
#include "HalfBandDesigns.h"

#include <stdexcept>

namespace krel
{
namespace HalfBandDesigns
{
namespace
{
template <typename Design>
const Design& find (const std::vector<Design>& designs, double transition, double attenuationDb)
{
    // Equality is exact after widening the floats, so a caller passes (double) 0.05f, not 0.05,
    // whose low bits differ; the first matching entry wins.
    if (attenuationDb == (double) attenuation)
        for (const auto& design : designs)
            if ((double) design.transition == transition)
                return design;
    throw std::invalid_argument ("no stored half-band design for this transition and attenuation");
}
} // namespace

const Fir& fir (double transition, double attenuationDb) { return find (allFir(), transition, attenuationDb); }
const Iir& iir (double transition, double attenuationDb) { return find (allIir(), transition, attenuationDb); }
} // namespace HalfBandDesigns
} // namespace krel
