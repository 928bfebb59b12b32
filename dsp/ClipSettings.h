#pragma once

namespace krel
{
// What the processor hands the clipper once per chunk.
struct ClipSettings
{
    double ceilingDb = 0.0;
    double softness = 0.5;          // 0..1
    int mode = 0;                   // 0 HARD, 1 CLASSIC, 2 PRO, 3 HYBRID
    bool lowOversampling = false;   // chain has at most one stage (x1 or x2)
    bool delta = false;
};
} // namespace krel
