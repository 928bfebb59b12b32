#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>

namespace krel
{
// The framework's oversampler set up as the clip chain used to build it: half-band stages, the first one
// steeper, integer latency. The reference the oversampling cascade is held to.
inline std::unique_ptr<juce::dsp::Oversampling<double>> makeFrameworkOversampler (int stages, bool minimumPhase,
                                                                                  int maxBlockSize, bool integerLatency = true)
{
    using OS = juce::dsp::Oversampling<double>;
    auto os = std::make_unique<OS> (2);
    os->clearOversamplingStages();
    const auto type = minimumPhase ? OS::filterHalfBandPolyphaseIIR : OS::filterHalfBandFIREquiripple;
    for (int k = 0; k < stages; ++k)
        os->addOversamplingStage (type, k == 0 ? 0.05f : 0.10f, -110.0f, k == 0 ? 0.06f : 0.12f, -110.0f);
    os->setUsingIntegerLatency (integerLatency);
    os->initProcessing ((size_t) maxBlockSize);
    return os;
}
} // namespace krel
