/*
 * Converts a log record to and from the JSON object that makes up one log line.
 */
#include "BatchLogRecord.h"

namespace krel
{
using namespace juce;

var BatchLogRecord::toVar() const
{
    auto object = std::make_unique<DynamicObject>();
    object->setProperty ("input", input);
    object->setProperty ("output", output);
    // The fields of a done output (size, report, loudness blocks) are written only when it is
    // done, and the error only when it failed, so each line carries one outcome.
    object->setProperty ("status", done ? "done" : "failed");
    object->setProperty ("settings", settingsKey);
    object->setProperty ("input_size", inputStamp.size);
    object->setProperty ("input_modified_ns", inputStamp.modifiedNs);
    object->setProperty ("album", album);
    // The key is left out when there is no drive, and fromVar() reads its absence back as an empty
    // optional.
    if (albumDriveDb)
        object->setProperty ("album_drive_db", *albumDriveDb);
    if (done)
    {
        object->setProperty ("output_size", outputSize);
        object->setProperty ("report", report);
        object->setProperty ("loudness_blocks", loudnessBlocks);
    }
    else
        object->setProperty ("error", error);
    return var (object.release());
}

std::optional<BatchLogRecord> BatchLogRecord::fromVar (const var& v)
{
    const auto* object = v.getDynamicObject();
    // These four keys are required. Anything else that is missing falls back: output_size to -1,
    // and error, report and loudness_blocks to empty values.
    if (object == nullptr || ! object->hasProperty ("input") || ! object->hasProperty ("output")
        || ! object->hasProperty ("status") || ! object->hasProperty ("settings"))
        return std::nullopt;

    BatchLogRecord record;
    record.input = v["input"].toString();
    record.output = v["output"].toString();
    record.settingsKey = v["settings"].toString();
    record.inputStamp = { (int64) v["input_size"], (int64) v["input_modified_ns"] };
    // Any status other than "done" is read as a failure.
    record.done = v["status"].toString() == "done";
    record.outputSize = object->hasProperty ("output_size") ? (int64) v["output_size"] : -1;
    record.error = v["error"].toString();
    record.report = v["report"];
    record.loudnessBlocks = v["loudness_blocks"];
    record.album = (bool) v["album"];
    if (object->hasProperty ("album_drive_db"))
        record.albumDriveDb = (double) v["album_drive_db"];
    return record;
}
} // namespace krel
