#pragma once

#include <juce_core/juce_core.h>

// Compares two output files of the clipping check (interleaved 32-bit floats) sample for sample
// and prints the largest difference; returns the process exit code.
int compareOutputs (const juce::File& a, const juce::File& b, float tolerance);
