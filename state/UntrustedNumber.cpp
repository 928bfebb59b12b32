#include "UntrustedNumber.h"

#include <limits>

namespace krel
{
namespace
{
    // An int holds every nine-digit number; the reader skips an exponent's leading zeros.
    constexpr int maxExponentDigits = 9;

    // True when no 'e' or 'E' in the text, with or without a sign after it, is followed by more
    // than maxExponentDigits significant digits. Every exponent in the text is checked, not only
    // the one the reader would stop at, which keeps the check simple and on the safe side.
    bool exponentsFitAnInt (const juce::String& text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (c != 'e' && c != 'E')
                continue;

            if (*p == '+' || *p == '-')
                ++p;
            while (*p == '0')
                ++p;

            int digits = 0;
            for (; p.isDigit(); ++p)
                if (++digits > maxExponentDigits)
                    return false;
        }
        return true;
    }
}

double UntrustedNumber::read (const juce::var& value)
{
    if (value.isString() && ! exponentsFitAnInt (value.toString()))
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double> (value);
}
} // namespace krel
