#pragma once

// The four transfer curves, on levels normalised so that the ceiling is 1.
// The clipper and the curve view both evaluate this, so picture and sound cannot drift apart.
struct ClipCurve
{
    enum Mode { hard = 0, classic = 1, pro = 2, hybrid = 3 };

    int mode = hard;
    int lowerExponent = 31;         // L, odd, 3..31
    int upperExponent = 33;         // U = L + 2
    double blend = 0.0;             // weight of the U polynomial
    double slope = 31.0 / 30.0;     // small-signal gain of CLASSIC
    double kneeWidthDb = 0.0;       // W = 24 * softness
    double kneeStartDb = 0.0;       // K
    double wall = 1.0;
    double kneeStartLinear = 1.0;   // 10^(K/20)
    bool hardKnee = true;           // W < 0.01

    void setup (int newMode, double softness) noexcept;

    // Odd function of the normalised input.
    double evaluate (double x) const noexcept;

    // Normalised level up to which the curve leaves the signal unchanged.
    double cleanLimit() const noexcept;
};
