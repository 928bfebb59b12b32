/*
 * Turns a juce::var tree into one line of JSON by recursion: write picks the output by the var's
 * kind, arrays and objects call it again for each element, and doubles go through shortestNumber
 * so a rounded level prints with the fewest digits that read back as the same value. Strings pass
 * through PathText::printable before JSON escaping.
 */
#include "ReportJson.h"

#include "PathText.h"

#include <cmath>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

namespace krel
{
using namespace juce;

namespace
{
    // The fewest decimals that read back as the same double, always with a point, so that a
    // whole number of dB stays a floating-point value for a reader.
    String shortestNumber (double value)
    {
        // Tries 0 to 17 decimals in turn. For example, -9.13 prints as "-9" at 0 decimals and
        // "-9.1" at 1, neither of which reads back equal, so the loop stops at 2 with "-9.13".
        for (int decimals = 0; decimals <= 17; ++decimals)
        {
            std::ostringstream out;
            // The classic locale keeps the decimal point a point whatever locale the process runs
            // in, both when writing and when reading back.
            out.imbue (std::locale::classic());
            out << std::fixed << std::setprecision (decimals) << value;
            std::istringstream in (out.str());
            in.imbue (std::locale::classic());
            double back = 0.0;
            if (in >> back && back == value)
                return out.str() + (decimals == 0 ? ".0" : "");
        }
        // Reached only when no fixed form with up to 17 decimals reads back equal.
        return String (value, 17);
    }

    void write (String& out, const var& v)
    {
        // Void and undefined become null. So do non-finite doubles, which JSON cannot hold, and
        // any kind of var not handled below.
        if (v.isVoid() || v.isUndefined())
            out << "null";
        else if (v.isBool())
            out << ((bool) v ? "true" : "false");
        else if (v.isInt() || v.isInt64())
            out << String ((int64) v);
        else if (v.isDouble())
            out << (std::isfinite ((double) v) ? shortestNumber ((double) v) : String ("null"));
        else if (v.isString())
            out << "\"" << JSON::escapeString (PathText::printable (v.toString())) << "\"";   // a file name may not be UTF-8
        else if (auto* array = v.getArray())
        {
            out << "[";
            for (int i = 0; i < array->size(); ++i)
            {
                out << (i > 0 ? ", " : "");
                write (out, array->getReference (i));
            }
            out << "]";
        }
        else if (auto* object = v.getDynamicObject())
        {
            out << "{";
            bool first = true;
            for (const auto& property : object->getProperties())
            {
                // Properties come out in the object's own order, with a comma before every one but
                // the first.
                out << (first ? "\"" : ", \"") << JSON::escapeString (property.name.toString()) << "\": ";
                write (out, property.value);
                first = false;
            }
            out << "}";
        }
        else
            out << "null";
    }
}

String ReportJson::toString (const var& value)
{
    String out;
    write (out, value);
    return out;
}
} // namespace krel
