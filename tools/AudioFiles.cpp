/*
 * Picks the WAV, AIFF or FLAC format for a file and the bit depth to write, and writes audio
 * through a hidden temporary beside the target. AtomicAudioFileWriter runs in order: open(),
 * write() per block, then finish() and publish(), or commit() for both; open() and the destructor
 * discard anything pending. The writer's stream records any system error in writeError, which
 * getWriteStatus() turns into a message. WAV tags go into the header at open(). AIFF and FLAC tags
 * are added after the writer closes, the FLAC ones by copying into a second temporary.
 */
#include "AudioFiles.h"

#include "AiffTagChunk.h"
#include "CheckedFileStream.h"
#include "FlacTagInsertion.h"
#include "IntegerGrid.h"
#include "SystemError.h"

namespace krel
{
using namespace juce;

namespace
{
    // The RIFF INFO items the framework's WAV writer writes from its metadata keys, by their usual
    // ids: INAM, IART, IPRD (album), IPRT (track), ICRD (date), ICMT. Its list has no IGNR (only a
    // GENR few readers know), so the genre stays out.
    StringPairArray riffInfoOf (const AudioTags& tags)
    {
        // Each framework key paired with the tag that fills it; empty tags are skipped, so an
        // untagged file gets an empty set.
        const std::pair<const char*, const String*> items[] {
            { WavAudioFormat::riffInfoTitle, &tags.title },         { WavAudioFormat::riffInfoArtist, &tags.artist },
            { WavAudioFormat::riffInfoProductName, &tags.album },   { WavAudioFormat::riffInfoTrackNo, &tags.track },
            { WavAudioFormat::riffInfoDateCreated, &tags.date },    { WavAudioFormat::riffInfoComment2, &tags.comment } };
        StringPairArray metadata;
        for (const auto& [key, value] : items)
            if (value->isNotEmpty())
                metadata.set (key, *value);
        return metadata;
    }
}

AudioFormat* AudioFileTypes::formatFor (const File& file)
{
    // Tried in the order WAV, AIFF, FLAC; the first whose canHandleFile accepts the file wins.
    for (AudioFormat* format : { (AudioFormat*) &wav, (AudioFormat*) &aiff, (AudioFormat*) &flac })
        if (format->canHandleFile (file))
            return format;

    return nullptr;
}

bool AudioFileTypes::canWriteFloat (const AudioFormat& format)
{
    // Only WAV is written as float; AIFF and FLAC get integer depths.
    return dynamic_cast<const WavAudioFormat*> (&format) != nullptr;
}

int AudioFileTypes::bitsToWrite (SampleFormat requested, const AudioFormat& output, bool inputIsFloat)
{
    switch (requested)
    {
        case SampleFormat::int16:    return 16;
        case SampleFormat::int24:    return 24;
        case SampleFormat::float32:  return 32;
        case SampleFormat::automatic: break;
    }

    // Automatic: a float input written as WAV gives 32, while a float input written as FLAC, or an
    // integer input of any type, gives 24.
    return inputIsFloat && canWriteFloat (output) ? 32 : 24;
}

//==============================================================================
AtomicAudioFileWriter::~AtomicAudioFileWriter()
{
    discard();
}

void AtomicAudioFileWriter::discard()
{
    finished = false;
    // The writer goes first so its stream is closed before the temporary it writes into is
    // deleted.
    writer.reset();
    temporary.reset();   // deletes the temporary file
}

Result AtomicAudioFileWriter::open (AudioFormat& format, const File& targetFile, double sampleRate,
                                    int numChannels, int bitsPerSample, const AudioTags& tagsToWrite)
{
    // Any earlier pending file is dropped, so one writer can be reused for another target.
    discard();
    target = targetFile;
    fileType = &format;
    tags = tagsToWrite;

    // Both checks come before the temporary is created, so a bad target leaves nothing behind.
    if (target.isDirectory())
        return Result::fail ("cannot write " + target.getFullPathName() + ": it is a folder");

    if (! target.getParentDirectory().isDirectory())
        return Result::fail ("cannot write " + target.getFullPathName() + ": no such folder");

    temporary = std::make_unique<PendingFile> (target);
    // Cleared before the new stream that reports into it exists.
    writeError = 0;
    int descriptor = -1;
    if (auto created = temporary->create (descriptor); created.failed())
    {
        temporary.reset();
        return Result::fail ("cannot write in " + target.getParentDirectory().getFullPathName() + ": "
                             + created.getErrorMessage());
    }

    auto stream = std::make_unique<CheckedFileStream> (descriptor, writeError);

    // libFLAC's usual compression level; the other formats ignore it.
    constexpr int flacCompression = 5;
    // Only WAV receives the tags here, others an empty set; a format with no quality options gets
    // index 0.
    writer.reset (format.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitsPerSample,
                                          dynamic_cast<WavAudioFormat*> (&format) != nullptr ? riffInfoOf (tags) : StringPairArray(),
                                          format.getQualityOptions().isEmpty() ? 0 : flacCompression));

    if (writer == nullptr)
    {
        // With no writer made, the stream was not taken over, so it is deleted here, before the
        // temporary file.
        stream.reset();
        temporary.reset();
        return Result::fail ("cannot write " + String (bitsPerSample) + "-bit " + format.getFormatName()
                             + " at " + String (sampleRate) + " Hz");
    }

    stream.release();   // the writer owns it now
    // Zero for a float writer, which makes write() pass the floats straight through.
    integerBits = writer->isFloatingPoint() ? 0 : bitsPerSample;
    return Result::ok();
}

bool AtomicAudioFileWriter::write (const AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (writer == nullptr)
        return false;
    if (integerBits == 0)
        return writer->writeFromAudioSampleBuffer (buffer, startSample, numSamples);

    // Samples are converted per channel into one flat vector, channel k starting at k *
    // numSamples, and the pointer array stays null after the last channel as the writer's list of
    // channels expects.
    const IntegerGrid grid (integerBits);
    const int channels = buffer.getNumChannels();
    gridSamples.resize ((size_t) (channels * numSamples));
    const int* channelPointers[3] = {};

    for (int k = 0; k < channels && k < 2; ++k)
    {
        int* destination = gridSamples.data() + k * numSamples;
        const float* source = buffer.getReadPointer (k, startSample);
        for (int i = 0; i < numSamples; ++i)
            destination[i] = grid.leftJustified (source[i]);
        channelPointers[k] = destination;
    }

    return writer->write (channelPointers, numSamples);
}

Result AtomicAudioFileWriter::getWriteStatus() const
{
    if (writeError == 0)
        return Result::ok();
    return Result::fail ("cannot write " + target.getFullPathName() + ": " + systemErrorText (writeError));
}

Result AtomicAudioFileWriter::finish()
{
    // After a successful finish() the writer is already gone, so a repeat call returns ok; before
    // open() it fails.
    if (writer == nullptr)
        return finished ? Result::ok() : Result::fail ("nothing to write");

    // Closing the writer completes the file; a full disk shows up here at the latest.
    writer.reset();

    // Tags are added only once the writer has closed the file. If tagging or writing failed, the
    // temporary is deleted, and the write status is preferred as the message because it carries
    // the system's reason.
    if (! addTagsToFinishedFile() || getWriteStatus().failed())
    {
        const auto status = getWriteStatus();
        temporary.reset();
        return status.failed() ? status : Result::fail ("cannot add the tags to " + target.getFullPathName());
    }

    finished = true;
    return Result::ok();
}

bool AtomicAudioFileWriter::addTagsToFinishedFile()
{
    // Nothing to add without tags or after a write error; WAV already has its tags, so only AIFF
    // and FLAC do work below.
    if (tags.isEmpty() || writeError != 0)
        return true;
    if (dynamic_cast<AiffAudioFormat*> (fileType) != nullptr)
        return AiffTagChunk::appendTo (temporary->getFile(), tags, writeError);
    if (dynamic_cast<FlacAudioFormat*> (fileType) == nullptr)
        return true;

    // The tags go before the frames: the file is copied into a second temporary, which replaces the first.
    auto tagged = std::make_unique<PendingFile> (target);
    int descriptor = -1;
    if (auto created = tagged->create (descriptor); created.failed())
        return false;
    bool copied = false;
    {
        // The inner scope closes the stream before the swap; a failure while closing also counts
        // as a failed copy.
        CheckedFileStream stream (descriptor, writeError);
        copied = FlacTagInsertion::copy (temporary->getFile(), stream, tags);
        copied = stream.close() && copied;
    }
    // On failure the second temporary is dropped with `tagged`, and finish() then deletes the
    // first.
    if (copied)
        temporary = std::move (tagged);   // deletes the untagged file
    return copied;
}

Result AtomicAudioFileWriter::publish()
{
    if (! finished || temporary == nullptr)
        return Result::fail ("nothing to write");

    const auto published = temporary->publish();
    temporary.reset();   // deletes the temporary if it could not be renamed
    // Cleared so a second publish() fails instead of renaming again.
    finished = false;
    return published;
}

Result AtomicAudioFileWriter::commit()
{
    if (auto finishedWriting = finish(); finishedWriting.failed())
        return finishedWriting;

    return publish();
}

File AtomicAudioFileWriter::getPendingFile() const
{
    // An empty File when nothing is pending or the hidden file no longer exists.
    return temporary != nullptr && temporary->exists() ? temporary->getFile() : File();
}
} // namespace krel
