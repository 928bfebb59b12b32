#include "BatchSummary.h"

#include "ReportJson.h"

namespace krel
{
using namespace juce;

var BatchSummary::toVar() const
{
    Array<var> entries;
    for (const auto& f : files)
    {
        if (! f.failure.failed())
        {
            entries.add (f.render->getReport().toVar());
            continue;
        }
        auto entry = std::make_unique<DynamicObject>();
        entry->setProperty ("input", f.render->getInputFile().getFullPathName());
        entry->setProperty ("output", f.render->getOutputFile().getFullPathName());
        entry->setProperty ("error", f.failure.message);
        entries.add (var (entry.release()));
    }

    auto document = std::make_unique<DynamicObject>();
    document->setProperty ("files", entries);
    document->setProperty ("summary", totals.toVar());
    return var (document.release());
}

String BatchSummary::toJson() const
{
    return ReportJson::toString (toVar());
}

String BatchSummary::toText() const
{
    String text;
    for (const auto& f : files)
    {
        if (f.failure.failed())
            text << "failed:           " << f.render->getInputFile().getFullPathName() << ": " << f.failure.message << "\n\n";
        else
            text << f.render->getReport().toText() << "\n";
    }
    return text + totals.toText();
}
} // namespace krel
