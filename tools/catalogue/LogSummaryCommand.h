#pragma once

#include "RenderOptions.h"

namespace krel
{
// krel-render --summary-from LOG...: the summary of a batch from its logs (--log), without rendering:
// the logs of a catalogue's shards sum up as one run over the whole list would. Each output counts
// once, by its last record; a file's report comes from its record.
class LogSummaryCommand
{
public:
    explicit LogSummaryCommand (const RenderOptions& options);

    int run();   // the exit status: 1 when a log cannot be read or a file failed

private:
    const RenderOptions& options;
};
} // namespace krel
