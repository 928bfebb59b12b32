/*
 * Designs one half-band polyphase IIR up/down stage and runs it through shared kernels. design
 * asks the framework for an all-pass polyphase lowpass and measures its phase delay near DC by
 * rebuilding the summed transfer function. It then regroups the section coefficients into groups
 * of four for the kernels' layout. The constructor designs both directions and sums their delays
 * into latency. prepare stores the kernels and sizes the work blocks; it must come before up or
 * down, which call through that pointer.
 */
#include "HalfBandIirStage.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

using namespace juce;
using namespace juce::dsp;

namespace
{
using Structure = FilterDesign<double>::IIRPolyphaseAllpassStructure;

// Numerator and denominator of one path's product of all-pass sections, in the framework's order.
void multiplyPath (const ReferenceCountedArray<IIR::Coefficients<double>>& path, Polynomial<double>& numerator,
                   Polynomial<double>& denominator)
{
    for (auto* section : path)
    {
        // Raw coefficients are b0, b1, a1 for first-order sections and b0, b1, b2, a1, a2 for
        // second-order ones, with a0 already 1, hence the leading 1.0 in each denominator.
        const double* c = section->getRawCoefficients();
        if (section->getFilterOrder() == 1)
        {
            numerator = numerator.getProductWith (Polynomial<double> ({ c[0], c[1] }));
            denominator = denominator.getProductWith (Polynomial<double> ({ 1.0, c[2] }));
        }
        else
        {
            numerator = numerator.getProductWith (Polynomial<double> ({ c[0], c[1], c[2] }));
            denominator = denominator.getProductWith (Polynomial<double> ({ 1.0, c[3], c[4] }));
        }
    }
}

// Phase delay at 0.0001 of the rate of the single IIR filter the two paths add up to, computed the way
// the framework's oversampler computes the latency it reports (same operations, same order).
double phaseDelayNearDc (Structure& structure)
{
    Polynomial<double> numerator1 ({ 1.0 }), denominator1 ({ 1.0 }), numerator2 ({ 1.0 }), denominator2 ({ 1.0 });
    multiplyPath (structure.directPath, numerator1, denominator1);
    multiplyPath (structure.delayedPath, numerator2, denominator2);

    // The two paths are added as N1/D1 + N2/D2 = (N1·D2 + N2·D1) / (D1·D2).
    auto numerator = numerator1.getProductWith (denominator2).getSumWith (numerator2.getProductWith (denominator1));
    auto denominator = denominator1.getProductWith (denominator2);

    IIR::Coefficients<double> combined;
    combined.coefficients.clear();
    // Dividing every term by the denominator's constant makes a0 equal 1. The stored coefficients
    // are then the numerator followed by the denominator without its first term.
    const double inversion = 1.0 / denominator[0];
    for (int i = 0; i <= numerator.getOrder(); ++i)
        combined.coefficients.add (numerator[i] * inversion);
    for (int i = 1; i <= denominator.getOrder(); ++i)
        combined.coefficients.add (denominator[i] * inversion);

    // Phase delay is -phase / ω with ω = 2π · 0.0001 at rate 1. A delay of d samples gives phase
    // -2π·0.0001·d, so the result is d samples at this stage's rate.
    return -(combined.getPhaseForFrequency (0.0001, 1.0)) / (0.0001 * MathConstants<double>::twoPi);
}
} // namespace

HalfBandIirStage::Paths HalfBandIirStage::design (double transition, double attenuation, double& phaseDelay)
{
    auto structure = FilterDesign<double>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transition, attenuation);
    phaseDelay = phaseDelayNearDc (structure);

    // The framework lists the direct path's coefficients, then the delayed path's after its pure delay,
    // and runs the first ceil(count / 2) of that list as the direct path.
    std::vector<double> list;
    for (int i = 0; i < structure.directPath.size(); ++i)
        list.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    // Index 0 of the delayed path is its pure delay and carries no all-pass coefficient, so it is
    // skipped.
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        list.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    Paths paths;
    paths.sections = (int) list.size();
    jassert (paths.sections >= 1 && paths.sections <= HalfBandKernels::maxAllpassSections);

    // direct is ceil(sections / 2): 5 sections give 3 direct and 2 delayed.
    const int direct = paths.sections - paths.sections / 2;
    paths.coefficients.assign ((size_t) (4 * direct), 0.0);
    paths.states.assign ((size_t) (4 * direct), 0.0);
    for (int j = 0; j < direct; ++j)
    {
        // Group j holds the direct coefficient twice and then the delayed coefficient twice. With
        // 5 sections: {l0,l0,l3,l3}, {l1,l1,l4,l4}, {l2,l2,0,0}, with the last delayed pair left
        // at 0.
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
    // Stage latency is the sum of the up and down filters' phase delays, as fractional samples.
    latency = delayUp + delayDown;
}

void HalfBandIirStage::prepare (int maxFrames, const HalfBandKernels& k)
{
    // Only a pointer is stored, so k must outlive this stage.
    kernels = &k;
    upBlock.assign ((size_t) (2 * maxFrames), 0.0);
    // The down block is twice the up block because the down path takes twice as many samples in.
    downBlock.assign ((size_t) (4 * maxFrames), 0.0);
    reset();
}

void HalfBandIirStage::reset() noexcept
{
    for (auto* paths : { &upPaths, &downPaths })
    {
        std::fill (paths->states.begin(), paths->states.end(), 0.0);
        // held is cleared along with the section states, so a reset stage starts from silence in
        // both directions.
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
