/*
 * Opens an input for rendering. startOpening clears every per-file field and turns away folders,
 * devices and missing files. open() then hands WAV, AIFF and FLAC to openers that check each
 * file's structure against what its header claims, and anything else to a lossy stream decoder;
 * each opener leaves a reader and may note a cut-short or stream-choice warning.
 * countNonFiniteSamples counts NaN and infinite samples afterwards, and getWarnings gathers all of
 * these for the caller.
 */
#include "InputAudioFile.h"

#include "AiffChunkScan.h"
#include "FlacIntegrityCheck.h"
#include "InputFileKind.h"
#include "WavChunkScan.h"
#include "WavFileReader.h"
#include "codec/LossyStreamReader.h"

#include <cmath>

#include <sys/stat.h>

namespace krel
{
using namespace juce;

Failure InputAudioFile::checkKind (const File& file)
{
    // stat tells pipes, devices and sockets apart so each gets its own message before anything
    // tries to read it.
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

// Clears what a previous open left, so the same object can open another file; the kind is checked
// before existence so that a folder gets its own message.
Failure InputAudioFile::startOpening (const File& fileToOpen)
{
    file = fileToOpen;
    reader.reset();
    cutShortWarning = {};
    streamWarning = {};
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

Failure InputAudioFile::open (const File& fileToOpen, int audioStream)
{
    if (auto started = startOpening (fileToOpen); started.failed())
        return started;

    auto stream = std::make_unique<FileInputStream> (file);
    if (stream->failedToOpen())
        return cannotRead (stream->getStatus().getErrorMessage());
    if (stream->getTotalLength() == 0)
        return cannotRead ("it is empty (0 bytes)");

    // Anything not recognised as WAV, AIFF or FLAC goes to the decoder, the one path that may
    // choose among several audio streams.
    const auto kind = inputFileKindOf (*stream);
    if (kind == InputFileKind::other)
    {
        // The decoder is given the file, not this stream, so the stream is closed first.
        stream.reset();
        return openDecoded (audioStream);
    }
    // For the three native kinds, stream numbers 0 and 1 pass and anything higher is refused.
    if (audioStream > 1)
        return cannotRead ("--audio-stream " + String (audioStream) + ": it has 1 audio stream");

    switch (kind)
    {
        case InputFileKind::wav:   return openWav (std::move (stream));
        case InputFileKind::aiff:  return openAiff (std::move (stream));
        case InputFileKind::flac:  return openFlac (std::move (stream));
        case InputFileKind::other: break;
    }
    return {};
}

Failure InputAudioFile::openWav (std::unique_ptr<InputStream> stream)
{
    WavChunkScan::Layout layout;
    // The chunk scan finds how many frames the data really holds; a cut-short WAV is still read,
    // with a warning, using the layout the scan found.
    if (auto scanned = WavChunkScan::scan (*stream, layout); scanned.failed())
        return cannotRead (scanned.getErrorMessage());
    if (layout.isCutShort())
        noteCutShort (layout.claimedFrames, layout.frames);
    reader = std::make_unique<WavFileReader> (stream.release(), layout);
    return {};
}

Failure InputAudioFile::openAiff (std::unique_ptr<InputStream> stream)
{
    AiffChunkScan::Layout layout;
    if (auto scanned = AiffChunkScan::scan (*stream, layout); scanned.failed())
        return cannotRead (scanned.getErrorMessage());

    // The framework reads the AIFF from its start, but its length is then held to the frames the
    // scan found.
    AiffAudioFormat aiff;
    stream->setPosition (0);
    reader.reset (aiff.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return cannotRead ("not an AIFF file that can be read");

    // The framework's reader would give silence for the frames the header claims beyond the file's end.
    if (layout.frames < reader->lengthInSamples)
    {
        if (layout.frames == 0)
            return cannotRead ("no audio data: the file ends before its first frame");
        noteCutShort (reader->lengthInSamples, layout.frames);
        // Trimmed so reads end at the last real frame: a header claiming 48000 frames with 30000
        // held reads 30000.
        reader->lengthInSamples = layout.frames;
    }
    return {};
}

Failure InputAudioFile::openFlac (std::unique_ptr<InputStream> stream)
{
    int64 flacFrames = -1;
    // libFLAC decodes the whole file first, so any damage fails the open before the framework's
    // reader is used; the count it returns is the one that reader must match.
    if (auto checked = FlacIntegrityCheck::check (file, flacFrames); checked.failed())
        return cannotRead (checked.getErrorMessage());

    FlacAudioFormat flac;
    stream->setPosition (0);
    reader.reset (flac.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return cannotRead ("not a FLAC file that can be read");

    // The framework's reader must see what libFLAC decoded, or it would pad or drop.
    if (reader->lengthInSamples != flacFrames)
        return cannotRead ("the FLAC reader finds " + String (reader->lengthInSamples) + " frames where libFLAC decodes "
                           + String (flacFrames));
    return {};
}

Failure InputAudioFile::openDecoded (int audioStream)
{
    auto result = Result::ok();
    auto decoded = LossyStreamReader::open (file, result, audioStream);
    if (decoded == nullptr)
    {
        auto reason = result.getErrorMessage();
        // A decode that failed partway is refused rather than rendered short; the reason adds that
        // the audio before the damage did decode.
        if (reason.startsWith ("damaged at "))
            reason << "; the audio before it decodes, but a file damaged before its end is not rendered";
        return cannotRead (reason);
    }

    // A decoder that stopped early but still opened gives a warning saying how much audio it
    // holds.
    if (decoded->cutShort().isNotEmpty())
        cutShortWarning = file.getFullPathName() + " is " + decoded->cutShort() + "; rendering the "
                          + LossyDecoder::formatTime ((double) decoded->lengthInSamples / decoded->sampleRate)
                          + " of audio it holds";
    const auto& choice = decoded->streamChoice();
    // Warns only when the user picked no stream (0) and there was more than one to choose from.
    if (choice.count > 1 && audioStream == 0)
        streamWarning = file.getFullPathName() + " has " + String (choice.count) + " audio streams; reading stream "
                        + String (choice.number) + " (" + choice.description + "); --audio-stream N reads another";

    decodedTags = decoded->tags();
    codecName = decoded->codecName();
    // Kept from decoding, so countNonFiniteSamples need not read a decoded input again.
    nonFiniteWhileDecoding = decoded->nonFiniteSamples();
    reader = std::move (decoded);
    return {};
}

void InputAudioFile::noteCutShort (int64 claimedFrames, int64 heldFrames)
{
    cutShortWarning = file.getFullPathName() + " is cut short: its header gives " + String (claimedFrames)
                      + " frames, the file holds " + String (heldFrames) + "; rendering those";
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
    // Only float data can hold NaN or infinity; integer samples are always finite, so nothing is
    // read.
    if (! reader->usesFloatingPointData)
        return {};

    // Read in blocks of 8192 frames, the last one shortened: 20000 frames read as 8192, 8192 and
    // 3616.
    constexpr int blockLength = 8192;
    AudioBuffer<float> block ((int) reader->numChannels, blockLength);
    for (int64 position = 0; position < reader->lengthInSamples; position += blockLength)
    {
        const int numSamples = (int) std::min ((int64) blockLength, reader->lengthInSamples - position);
        if (! reader->read (block.getArrayOfWritePointers(), block.getNumChannels(), position, numSamples))
            return cannotRead ("the file could not be read to its end");

        // Counts per channel, so a NaN in both channels of a frame counts 2.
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

    if (cutShortWarning.isNotEmpty())
        warnings.add (cutShortWarning);
    if (streamWarning.isNotEmpty())
        warnings.add (streamWarning);
    // The wording follows the count: one sample, or many.
    if (nonFiniteSamples > 0)
        warnings.add (path + " holds " + String (nonFiniteSamples) + (nonFiniteSamples == 1 ? " sample that is" : " samples that are")
                      + " NaN or infinite; rendered as silence");
    return warnings;
}
} // namespace krel
