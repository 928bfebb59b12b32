#include "InputAudioFile.h"

#include "FlacIntegrityCheck.h"
#include "WavFileReader.h"
#include "codec/LossyStreamReader.h"

#include <cmath>

#include <sys/stat.h>

namespace krel
{
using namespace juce;

Failure InputAudioFile::checkKind (const File& file)
{
    struct stat status {};
    if (stat (file.getFullPathName().toRawUTF8(), &status) != 0)
        return {};   // a missing file is told apart when it is opened

    const auto path = file.getFullPathName();
    if (S_ISDIR (status.st_mode))
        return fail (failure, "cannot read " + path + ": it is a folder (--out-dir DIR IN... renders the files in folders)");
    if (S_ISREG (status.st_mode))
        return {};

    const String kind = S_ISFIFO (status.st_mode) ? "a pipe"
                      : S_ISCHR (status.st_mode)  ? "a character device"
                      : S_ISBLK (status.st_mode)  ? "a block device"
                      : S_ISSOCK (status.st_mode) ? "a socket"
                                                  : "not a file";
    // A render reads its input more than once (a loudness search), so a stream will not do.
    return fail (failure, "cannot read " + path + ": it is not a regular file but " + kind
                          + "; krel-render reads its input more than once, so save it to a file first");
}

Failure InputAudioFile::cannotRead (const String& reason) const
{
    return fail (failure, "cannot read " + file.getFullPathName() + ": " + reason);
}

Failure InputAudioFile::startOpening (const File& fileToOpen)
{
    file = fileToOpen;
    reader.reset();
    layout = {};
    nonFiniteSamples = 0;
    decodedTags.reset();
    codecName = {};
    nonFiniteWhileDecoding.reset();

    if (auto kind = checkKind (file); kind.failed())
        return kind;
    if (! file.existsAsFile())
        return cannotRead ("no such file");
    return {};
}

Failure InputAudioFile::open (const File& fileToOpen, AudioFormat& format)
{
    if (auto started = startOpening (fileToOpen); started.failed())
        return started;

    auto stream = std::make_unique<FileInputStream> (file);
    if (stream->failedToOpen())
        return cannotRead (stream->getStatus().getErrorMessage());

    if (dynamic_cast<WavAudioFormat*> (&format) != nullptr)
    {
        if (auto scanned = WavChunkScan::scan (*stream, layout); scanned.failed())
            return cannotRead (scanned.getErrorMessage());
        reader = std::make_unique<WavFileReader> (stream.release(), layout);
        return {};
    }

    int64 flacFrames = -1;
    if (dynamic_cast<FlacAudioFormat*> (&format) != nullptr)
        if (auto checked = FlacIntegrityCheck::check (file, flacFrames); checked.failed())
            return cannotRead (checked.getErrorMessage());

    reader.reset (format.createReaderFor (stream.release(), true));
    if (reader == nullptr)
    {
        const auto name = format.getFormatName().upToFirstOccurrenceOf (" ", false, false);
        return cannotRead ((name.startsWithChar ('A') ? "not an " : "not a ") + name + " file that can be read");
    }

    // The framework's reader must see what libFLAC decoded, or it would pad or drop.
    if (flacFrames >= 0 && reader->lengthInSamples != flacFrames)
        return cannotRead ("the FLAC reader finds " + String (reader->lengthInSamples) + " frames where libFLAC decodes "
                           + String (flacFrames));
    return {};
}

Failure InputAudioFile::openDecoded (const File& fileToOpen)
{
    if (auto started = startOpening (fileToOpen); started.failed())
        return started;

    auto result = Result::ok();
    auto decoded = LossyStreamReader::open (file, result);
    if (decoded == nullptr)
        return cannotRead (result.getErrorMessage());

    decodedTags = decoded->tags();
    codecName = decoded->codecName();
    nonFiniteWhileDecoding = decoded->nonFiniteSamples();
    reader = std::move (decoded);
    return {};
}

AudioTags InputAudioFile::readTags() const
{
    // A WAV's INFO list or a FLAC's Vorbis comments come from the header, only when asked for.
    return decodedTags ? *decodedTags : LossyDecoder::readTags (file);
}

Failure InputAudioFile::countNonFiniteSamples()
{
    nonFiniteSamples = 0;
    if (nonFiniteWhileDecoding)
    {
        nonFiniteSamples = *nonFiniteWhileDecoding;   // a decoded input was counted as it was opened
        return {};
    }
    if (! reader->usesFloatingPointData)
        return {};

    constexpr int blockLength = 8192;
    AudioBuffer<float> block ((int) reader->numChannels, blockLength);
    for (int64 position = 0; position < reader->lengthInSamples; position += blockLength)
    {
        const int numSamples = (int) std::min ((int64) blockLength, reader->lengthInSamples - position);
        if (! reader->read (block.getArrayOfWritePointers(), block.getNumChannels(), position, numSamples))
            return cannotRead ("the file could not be read to its end");

        for (int k = 0; k < block.getNumChannels(); ++k)
        {
            const float* samples = block.getReadPointer (k);
            for (int i = 0; i < numSamples; ++i)
                nonFiniteSamples += std::isfinite (samples[i]) ? 0 : 1;
        }
    }
    return {};
}

StringArray InputAudioFile::getWarnings() const
{
    StringArray warnings;
    const auto path = file.getFullPathName();

    if (layout.isCutShort())
        warnings.add (path + " is cut short: its header gives " + String (layout.claimedFrames) + " frames, the file holds "
                      + String (layout.frames) + "; rendering those");
    if (nonFiniteSamples > 0)
        warnings.add (path + " holds " + String (nonFiniteSamples) + (nonFiniteSamples == 1 ? " sample that is" : " samples that are")
                      + " NaN or infinite; rendered as silence");
    return warnings;
}
} // namespace krel
