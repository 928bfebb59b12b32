/*
 * Wraps the ceiling parameter for the wave view. Reads go through the raw atomic value, and writes
 * go through the ranged parameter between begin and end gesture calls. Every write is clamped to
 * -24..0 dB before it is snapped to the range.
 */
#include "CeilingControl.h"

#include "plugin/Parameters.h"

namespace krel
{
CeilingControl::CeilingControl (juce::AudioProcessorValueTreeState& state)
    : parameter (state.getParameter (ParamIDs::ceiling)),
      rawValue (state.getRawParameterValue (ParamIDs::ceiling))
{
}

float CeilingControl::currentDb() const noexcept
{
    // With no such parameter, the ceiling reads as 0 dB.
    return rawValue != nullptr ? rawValue->load() : highestDb;
}

void CeilingControl::beginGesture()
{
    if (parameter != nullptr)
        parameter->beginChangeGesture();
}

void CeilingControl::write (float db)
{
    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    // The value is clamped, then snapped to a legal value, then normalised; a line dragged to +3
    // dB writes 0 dB.
    const auto limited = juce::jlimit (lowestDb, highestDb, db);
    parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (limited)));
}

void CeilingControl::endGesture()
{
    if (parameter != nullptr)
        parameter->endChangeGesture();
}

// For a single typed value: the host sees one gesture holding one point.
void CeilingControl::setAsOneGesture (float db)
{
    beginGesture();
    write (db);
    endGesture();
}
} // namespace krel
