/*
 * Checks at three rates that the plug-in reports a positive latency and that, once bypassed and
 * settled, its output is exactly the input delayed by that latency. Each rate re-prepares before
 * the latency is read, and bypass is switched off again at the end of each pass so later checks
 * run unbypassed.
 */
#include "Checks.h"
#include "HostedPlugin.h"
#include "TestSignals.h"

namespace
{
constexpr int blockSize = 512;

// Largest |out[n] − in[n − latency]| from firstSample on, over both channels.
float largestDelayError (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int latency, int firstSample)
{
    float worst = 0.0f;
    // n − latency must stay in range, so firstSample must be at least the latency; rate / 2 keeps
    // that true while the latency is under half a second.
    for (int c = 0; c < in.getNumChannels(); ++c)
        for (int n = firstSample; n < in.getNumSamples(); ++n)
            worst = std::max (worst, std::abs (out.getSample (c, n) - in.getSample (c, n - latency)));
    return worst;
}
} // namespace

void checkLatencyAndBypass (juce::AudioPluginInstance& plugin, CheckLog& log)
{
    auto* bypass = plugin.getBypassParameter();
    if (! log.expect (bypass != nullptr, "bypass parameter present for the latency check"))
        return;

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        hosted::prepare (plugin, rate, blockSize);
        const int latency = plugin.getLatencySamples();
        const auto at = juce::String (rate / 1000.0, 1) + " kHz";
        log.expect (latency > 0, "latency reported at " + at, juce::String (latency) + " samples");

        bypass->setValue (1.0f);
        hosted::pumpMessages (20);
        const auto input = signals::noise ((int) rate, 0.5f);
        const auto output = hosted::process (plugin, input, blockSize);
        // Half a second leaves the bypass crossfade far behind.
        const float error = largestDelayError (input, output, latency, (int) (rate / 2));
        // Exact equality: the settled bypassed path must pass every sample through bit for bit.
        log.expect (error == 0.0f, "settled bypass is the input delayed by the latency at " + at,
                    "largest difference " + juce::String (error));
        bypass->setValue (0.0f);
        hosted::pumpMessages (20);
    }
}
