#include "support/FrameworkHalfBandDesigns.h"

#include "dsp/HalfBandDesigns.h"

#include <juce_dsp/juce_dsp.h>

#include <cstdio>

namespace krel
{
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

// Hexadecimal floating-point literals keep every bit of a double through the source file.
std::string exact (double value)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%a", value);
    return text;
}

std::string floatLiteral (float value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.2ff", (double) value);
    return text;
}

void writeList (std::ostream& out, const std::vector<double>& values)
{
    out << "{";
    for (size_t i = 0; i < values.size(); ++i)
        out << (i % 4 == 0 ? "\n        " : " ") << exact (values[i]) << (i + 1 < values.size() ? "," : "");
    out << " }";
}
} // namespace

namespace FrameworkHalfBandDesigns
{
std::vector<double> firImpulse (double transition, double attenuation)
{
    auto coefficients = FilterDesign<double>::designFIRLowpassHalfBandEquirippleMethod (transition, attenuation);
    const double* h = coefficients->getRawCoefficients();
    return { h, h + coefficients->getFilterOrder() + 1 };
}

std::vector<double> iirAllpass (double transition, double attenuation)
{
    auto structure = FilterDesign<double>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transition, attenuation);
    std::vector<double> list;
    for (int i = 0; i < structure.directPath.size(); ++i)
        list.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        list.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);
    return list;
}

double iirPhaseDelay (double transition, double attenuation)
{
    auto structure = FilterDesign<double>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transition, attenuation);
    Polynomial<double> numerator1 ({ 1.0 }), denominator1 ({ 1.0 }), numerator2 ({ 1.0 }), denominator2 ({ 1.0 });
    multiplyPath (structure.directPath, numerator1, denominator1);
    multiplyPath (structure.delayedPath, numerator2, denominator2);

    auto numerator = numerator1.getProductWith (denominator2).getSumWith (numerator2.getProductWith (denominator1));
    auto denominator = denominator1.getProductWith (denominator2);

    IIR::Coefficients<double> combined;
    combined.coefficients.clear();
    const double inversion = 1.0 / denominator[0];
    for (int i = 0; i <= numerator.getOrder(); ++i)
        combined.coefficients.add (numerator[i] * inversion);
    for (int i = 1; i <= denominator.getOrder(); ++i)
        combined.coefficients.add (denominator[i] * inversion);

    return -(combined.getPhaseForFrequency (0.0001, 1.0)) / (0.0001 * MathConstants<double>::twoPi);
}

void writeTables (std::ostream& out)
{
    const double attenuation = (double) HalfBandDesigns::attenuation;
    out << "// Written by the half-band design test (tests/dsp/HalfBandDesignsTest.cpp) from the framework's\n"
           "// FilterDesign; do not edit by hand.\n"
           "#include \"dsp/HalfBandDesigns.h\"\n\n"
           "namespace krel::HalfBandDesigns\n{\n"
           "const std::vector<Fir>& allFir()\n{\n    static const std::vector<Fir> designs {";
    for (float t : HalfBandDesigns::transitions)
    {
        out << "\n    { " << floatLiteral (t) << ", ";
        writeList (out, firImpulse ((double) t, attenuation));
        out << " },";
    }
    out << "\n    };\n    return designs;\n}\n\n"
           "const std::vector<Iir>& allIir()\n{\n    static const std::vector<Iir> designs {";
    for (float t : HalfBandDesigns::transitions)
    {
        out << "\n    { " << floatLiteral (t) << ", ";
        writeList (out, iirAllpass ((double) t, attenuation));
        out << ", " << exact (iirPhaseDelay ((double) t, attenuation)) << " },";
    }
    out << "\n    };\n    return designs;\n}\n} // namespace krel::HalfBandDesigns\n";
}
} // namespace FrameworkHalfBandDesigns
} // namespace krel
