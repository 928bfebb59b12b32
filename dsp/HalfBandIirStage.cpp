/*
 * Runs a minimum-phase half-band stage on stored polyphase all-pass designs. design rearranges
 * each coefficient list into the kernels' four-doubles-per-group layout. The states and the down
 * path's held frame carry filter memory across blocks, so no sample history is kept. prepare must
 * precede up and down, and callers fill upInput or downInput before each call.
 */
#include "HalfBandIirStage.h"

#include "HalfBandDesigns.h"

#include <algorithm>
#include <cassert>

namespace krel
{
HalfBandIirStage::Paths HalfBandIirStage::design (double transition, double attenuation, double& phaseDelay)
{
    const auto& design = HalfBandDesigns::iir (transition, attenuation);
    phaseDelay = design.phaseDelay;

    // The framework lists the direct path's coefficients, then the delayed path's after its pure delay,
    // and runs the first ceil(count / 2) of that list as the direct path.
    const std::vector<double>& list = design.allpass;

    Paths paths;
    paths.sections = (int) list.size();
    assert (paths.sections >= 1 && paths.sections <= HalfBandKernels::maxAllpassSections);

    // Example: 5 coefficients give direct 3 and delayed 2; the groups hold {l0,l0,l3,l3},
    // {l1,l1,l4,l4} and {l2,l2,0,0}, the zeros left by assign.
    const int direct = paths.sections - paths.sections / 2;
    paths.coefficients.assign ((size_t) (4 * direct), 0.0);
    paths.states.assign ((size_t) (4 * direct), 0.0);
    for (int j = 0; j < direct; ++j)
    {
        paths.coefficients[(size_t) (4 * j)] = paths.coefficients[(size_t) (4 * j + 1)] = list[(size_t) j];
        if (direct + j < paths.sections)
            paths.coefficients[(size_t) (4 * j + 2)] = paths.coefficients[(size_t) (4 * j + 3)] = list[(size_t) (direct + j)];
    }
    return paths;
}

HalfBandIirStage::HalfBandIirStage (double transitionUp, double attenuationUp, double transitionDown, double attenuationDown)
{
    double delayUp = 0.0, delayDown = 0.0;
    upPaths = design (transitionUp, attenuationUp, delayUp);
    downPaths = design (transitionDown, attenuationDown, delayDown);
    // Sum of both designs' phase delays, in samples at the higher rate.
    latency = delayUp + delayDown;
}

void HalfBandIirStage::prepare (int maxFrames, const HalfBandKernels& k)
{
    kernels = &k;
    upBlock.assign ((size_t) (2 * maxFrames), 0.0);
    downBlock.assign ((size_t) (4 * maxFrames), 0.0);
    // Clears states and held so a re-prepared stage starts silent; assign already zeroes the
    // blocks.
    reset();
}

void HalfBandIirStage::reset() noexcept
{
    for (auto* paths : { &upPaths, &downPaths })
    {
        std::fill (paths->states.begin(), paths->states.end(), 0.0);
        paths->held[0] = paths->held[1] = 0.0;
    }
}

void HalfBandIirStage::up (int n, double* out) noexcept
{
    kernels->allpassUp (upBlock.data(), out, n, upPaths.coefficients.data(), upPaths.states.data(), upPaths.sections);
}

void HalfBandIirStage::down (int n, double* out) noexcept
{
    kernels->allpassDown (downBlock.data(), out, n, downPaths.coefficients.data(), downPaths.states.data(),
                          downPaths.held, downPaths.sections);
}
} // namespace krel
