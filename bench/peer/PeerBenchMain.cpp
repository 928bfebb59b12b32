// krel_peer_bench: the cost of Krel next to another LV2 limiter, both loaded through the same
// framework LV2 hosting and fed the same loud stereo signal in the same host blocks. Rounds
// alternate which plug-in goes first; only the process calls are timed, in thread CPU time.
// Prints each plug-in's share of one core per round and over all rounds, and the ratio Krel/peer
// (over all rounds, and its lowest, highest and median round).
//
//   krel_peer_bench [--rate HZ] [--block N] [--quality x1..x256] [--phase linear|minimum]
//                   [--mode hard|classic|pro|hybrid] [--editor] [--signal noise|music]
//                   [--rounds N] [--seconds S] [--krel BUNDLE] [--peer-bundle BUNDLE] [--peer-uri URI]
//
// The peer is x42's digital peak limiter in true-peak mode at Krel's ceiling (-1 dB). The signal
// peaks 12 dB over that ceiling. --editor opens Krel's editor (its metering then runs); it needs
// a display (xvfb-run). Exit status: 0 measured, 1 a plug-in failed to load or set up, 2 usage.
#include "HostedContender.h"
#include "LoudSignal.h"
#include "ThreadCpuClock.h"
#include "support/BareDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

namespace krel
{
using namespace juce;

namespace
{
    constexpr double ceilingDb = -1.0;
    constexpr double overDb = 12.0;

    struct Options
    {
        double sampleRate = 48000.0;
        int blockSize = 512;
        int quality = 2;          // index of x1..x256
        bool minimumPhase = false;
        int mode = 0;             // HARD, CLASSIC, PRO, HYBRID
        bool editor = false;
        LoudSignal::Kind signal = LoudSignal::Kind::noise;
        int rounds = 5;
        double seconds = 10.0;    // of audio per plug-in and round
        String krelBundle = KREL_LV2_BUNDLE;
        String peerBundle = "/usr/lib/lv2/dpl.lv2";
        String peerUri = "http://gareus.org/oss/lv2/dpl#stereo";
    };

    const StringArray qualities { "x1", "x2", "x4", "x8", "x16", "x32", "x64", "x128", "x256" };
    const StringArray modes { "hard", "classic", "pro", "hybrid" };
    const StringArray modeLabels { "HARD", "CLASSIC", "PRO", String (CharPointer_UTF8 ("H\xc3\x8d" "BRIDO")) };

    bool parse (const StringArray& args, Options& o)
    {
        for (int i = 0; i < args.size(); ++i)
        {
            const auto& name = args[i];
            if (name == "--editor") { o.editor = true; continue; }
            if (i + 1 >= args.size())
                return false;
            const auto value = args[++i];
            if (name == "--rate")             o.sampleRate = value.getDoubleValue();
            else if (name == "--block")       o.blockSize = value.getIntValue();
            else if (name == "--quality")     o.quality = qualities.indexOf (value);
            else if (name == "--phase")
            {
                if (value != "linear" && value != "minimum")
                    return false;
                o.minimumPhase = value == "minimum";
            }
            else if (name == "--mode")        o.mode = modes.indexOf (value);
            else if (name == "--signal")      { if (! LoudSignal::parseKind (value, o.signal)) return false; }
            else if (name == "--rounds")      o.rounds = value.getIntValue();
            else if (name == "--seconds")     o.seconds = value.getDoubleValue();
            else if (name == "--krel")        o.krelBundle = value;
            else if (name == "--peer-bundle") o.peerBundle = value;
            else if (name == "--peer-uri")    o.peerUri = value;
            else return false;
        }
        return o.sampleRate >= 8000.0 && o.sampleRate <= 384000.0 && o.blockSize >= 1 && o.blockSize <= 8192
               && o.quality >= 0 && o.mode >= 0 && o.rounds >= 1 && o.seconds > 0.0;
    }

    File fromArgument (const String& path)   { return File::getCurrentWorkingDirectory().getChildFile (path); }

    std::vector<HostedContender::Setting> krelSettings (const Options& o)
    {
        return { { "Techo", (float) ((ceilingDb + 24.0) / 24.0), String (ceilingDb) },   // -24..0 dB
                 { "Modo", (float) o.mode / 3.0f, modeLabels[o.mode] },
                 { "Calidad", (float) o.quality / 8.0f, qualities[o.quality] },
                 { "Fase", o.minimumPhase ? 1.0f : 0.0f,
                   o.minimumPhase ? String (CharPointer_UTF8 ("M\xc3\x8dNIMA")) : String ("LINEAL") } };
    }

    std::vector<HostedContender::Setting> peerSettings()
    {
        return { { "Threshold", (float) ((ceilingDb + 10.0) / 10.0), String (ceilingDb) },   // -10..0 dB
                 { "True Peak", 1.0f, "On" } };
    }

    // The process calls run on a thread of their own, as a host's audio thread; this thread stays
    // the message thread and keeps an open editor painting meanwhile.
    double timedRun (HostedContender& contender, const AudioBuffer<float>& signal, double clockOverhead)
    {
        std::atomic<bool> done { false };
        double seconds = 0.0;
        std::thread audio ([&] { seconds = contender.processTimed (signal, clockOverhead); done = true; });
        while (! done)
            pumpMessages (20);
        audio.join();
        return seconds;
    }

    String percent (double share)   { return String (100.0 * share, 2) + " %"; }

    int run (const Options& o)
    {
        HostedContender krel ("Krel", fromArgument (o.krelBundle), KREL_LV2_URI);
        HostedContender peer ("x42 dpl", fromArgument (o.peerBundle), o.peerUri);
        HostedContender* contenders[] { &krel, &peer };

        for (auto [contender, settings] : { std::pair { &krel, krelSettings (o) }, std::pair { &peer, peerSettings() } })
            if (auto created = contender->create (o.sampleRate, o.blockSize, settings); created.failed())
            {
                std::cerr << "krel_peer_bench: " << created.getErrorMessage() << std::endl;
                return 1;
            }
        if (o.editor)
            if (auto opened = krel.openEditor(); opened.failed())
            {
                std::cerr << "krel_peer_bench: " << opened.getErrorMessage() << std::endl;
                return 1;
            }

        const int frames = std::max (1, (int) std::lround (o.seconds * o.sampleRate / o.blockSize)) * o.blockSize;
        const double audioSeconds = frames / o.sampleRate;
        const auto signal = LoudSignal::make (o.signal, o.sampleRate, frames, ceilingDb + overDb);
        const double clockOverhead = ThreadCpuClock::overheadPerInterval();

        std::cout << "krel_peer_bench: " << o.sampleRate << " Hz stereo, block " << o.blockSize << ", "
                  << (o.signal == LoudSignal::Kind::noise ? "white noise" : "music-like signal") << " peaking "
                  << overDb << " dB over a " << ceilingDb << " dB ceiling, " << o.rounds << " rounds of "
                  << String (audioSeconds, 2) << " s each" << std::endl
                  << "  clock overhead " << String (1.0e6 * clockOverhead, 3) << " us per process call (subtracted)" << std::endl;

        // An untimed pass first: caches, lazily built tables, any change still being handed over.
        for (auto* c : contenders)
            timedRun (*c, signal, clockOverhead);
        for (auto* c : contenders)
            std::cout << "  " << c->getLabel() << ": " << c->getSettingsText()
                      << (c == &krel ? (o.editor ? ", editor open" : ", editor closed") : "")
                      << "; latency " << c->getLatency() << ", output peak "
                      << String (Decibels::gainToDecibels (c->getOutputPeak(), -200.0f), 2) << " dBFS" << std::endl;

        std::printf ("  %-6s %12s %12s %10s\n", "round", "Krel", "x42 dpl", "Krel/x42");
        double total[2] {};
        std::vector<double> ratios;
        for (int round = 0; round < o.rounds; ++round)
        {
            double share[2] {};
            for (int j = 0; j < 2; ++j)
            {
                const int which = (round + j) % 2;   // alternate who goes first
                const double cpu = timedRun (*contenders[which], signal, clockOverhead);
                share[which] = cpu / audioSeconds;
                total[which] += cpu;
            }
            const double ratio = share[0] / share[1];
            ratios.push_back (ratio);
            std::printf ("  %-6d %12s %12s %10.2f\n", round + 1, percent (share[0]).toRawUTF8(),
                         percent (share[1]).toRawUTF8(), ratio);
        }
        // The median round is what a burst of the machine's other work, landing on one plug-in in one
        // round, moves least.
        std::sort (ratios.begin(), ratios.end());
        const auto middle = ratios.size() / 2;
        const double medianRatio = ratios.size() % 2 != 0 ? ratios[middle] : 0.5 * (ratios[middle - 1] + ratios[middle]);
        const double all = o.rounds * audioSeconds;
        std::printf ("  %-6s %12s %12s %10.2f   (rounds %.2f..%.2f, median %.2f)\n", "all", percent (total[0] / all).toRawUTF8(),
                     percent (total[1] / all).toRawUTF8(), total[0] / total[1], ratios.front(), ratios.back(), medianRatio);

        krel.closeEditor();
        return 0;
    }

    // The LV2 host reads ~/.lv2 before the folders given to it, and the first bundle found for a
    // URI wins: an installed Krel.lv2 would be measured instead of the one asked for. A fresh
    // home for this process keeps it out (and Krel's settings file with it).
    File useFreshHome()
    {
        char folder[] = "/tmp/krel-peer-bench-XXXXXX";
        if (mkdtemp (folder) == nullptr)
            return {};
        setenv ("HOME", folder, 1);
        return File (folder);
    }
}

} // namespace krel

int main (int argc, char* argv[])
{
    using namespace krel;

    StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (String::fromUTF8 (argv[i]));

    Options options;
    if (! parse (args, options))
    {
        std::cerr << "usage: krel_peer_bench [--rate HZ] [--block N] [--quality x1..x256] [--phase linear|minimum]\n"
                     "                       [--mode hard|classic|pro|hybrid] [--editor] [--signal noise|music]\n"
                     "                       [--rounds N] [--seconds S] [--krel BUNDLE] [--peer-bundle BUNDLE] [--peer-uri URI]"
                  << std::endl;
        return 2;
    }

    if (options.editor && getenv ("DISPLAY") == nullptr)
    {
        // Without one the framework's windowing ends the process on the first window.
        std::cerr << "krel_peer_bench: --editor needs a display (run it under xvfb-run)" << std::endl;
        return 1;
    }

    const auto home = useFreshHome();
    int status = 1;
    {
        if (options.editor)
            createWindowManagerAtoms();    // Krel's editor may open on a bare Xvfb
        ScopedJuceInitialiser_GUI framework;   // this thread is the message thread, as in a DAW
        status = run (options);
    }
    home.deleteRecursively();
    return status;
}
