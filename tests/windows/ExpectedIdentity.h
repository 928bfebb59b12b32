#pragma once

#include <juce_core/juce_core.h>

// What every build of the plug-in must present to a host.
namespace expected
{
inline const char* const name = "Krel";
inline const char* const maker = "Tessavar";
inline const char* const version = "1.0.1";

// Host names of the nine parameters, in the order hosts list them.
inline juce::StringArray parameterNames()
{
    return { "Techo", "Modo", "Suavidad", "Ganancia", "Calidad", "Calidad render", "Fase", "Delta", "Bypass" };
}
} // namespace expected
