/*
 * Streams interleaved float frames into a PendingFile beside the output, through a
 * CheckedFileStream that can report an errno into writeError, then replays the file in
 * de-interleaved blocks. start must come before write, and finishWriting must close the stream
 * before play is given the whole file. Destroying the object discards the file.
 */
#include "MasterTape.h"

#include "CheckedFileStream.h"

#include <cstring>

namespace krel
{
using namespace juce;

MasterTape::MasterTape (const File& output)
    : file (output.getSiblingFile (output.getFileNameWithoutExtension() + ".master"))
{
}

MasterTape::~MasterTape()
{
    // The stream is closed before the file is discarded, so no open descriptor is left writing
    // into it.
    stream.reset();
    file.discard();
}

Result MasterTape::start (int numChannels)
{
    stream.reset();
    writeError = 0;
    channels = numChannels;
    frames = 0;
    int descriptor = -1;
    // On failure the Result is returned as is, and with no stream each later write returns false.
    if (auto created = file.create (descriptor); created.failed())
        return created;
    stream = std::make_unique<CheckedFileStream> (descriptor, writeError);
    return Result::ok();
}

bool MasterTape::write (const AudioBuffer<float>& block, int start, int numSamples)
{
    // With no stream, write reports failure; an empty block with a stream succeeds without writing
    // anything.
    if (stream == nullptr || numSamples <= 0)
        return stream != nullptr;
    if (interleavedCapacity < numSamples * channels)
    {
        interleavedCapacity = numSamples * channels;
        interleaved.realloc ((size_t) interleavedCapacity);
    }
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* source = block.getReadPointer (ch, start);
        for (int i = 0; i < numSamples; ++i)
            interleaved[i * channels + ch] = source[i];
    }
    frames += numSamples;
    return stream->write (interleaved.get(), sizeof (float) * (size_t) (numSamples * channels));
}

Result MasterTape::finishWriting()
{
    auto* checked = dynamic_cast<CheckedFileStream*> (stream.get());
    // A stream that is not a CheckedFileStream, or that fails to close, counts as a failed write;
    // EIO is reported when writeError holds no errno.
    const bool closed = checked != nullptr && checked->close();
    stream.reset();
    if (! closed)
        return Result::fail ("cannot write the temporary " + file.getFile().getFullPathName() + ": "
                             + String (std::strerror (writeError != 0 ? writeError : EIO)));
    return Result::ok();
}

Result MasterTape::play (int blockFrames, const Consumer& consume) const
{
    FileInputStream input (file.getFile());
    if (input.failedToOpen())
        return Result::fail ("cannot read the temporary " + file.getFile().getFullPathName() + ": "
                             + input.getStatus().getErrorMessage());

    AudioBuffer<float> block (channels, blockFrames);
    HeapBlock<float> raw ((size_t) (blockFrames * channels));
    // Reads exactly the frames counted while writing: with 1000 frames and blocks of 256, the last
    // read is 232 frames.
    for (int64 position = 0; position < frames; position += blockFrames)
    {
        const int n = (int) std::min ((int64) blockFrames, frames - position);
        const auto bytes = (int) sizeof (float) * n * channels;
        if (input.read (raw.get(), bytes) != bytes)
            return Result::fail ("cannot read the temporary " + file.getFile().getFullPathName() + ": it ends early");
        for (int ch = 0; ch < channels; ++ch)
        {
            float* dest = block.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
                dest[i] = raw[i * channels + ch];
        }
        // The same buffer serves every block, so after a short last block its frames past n still
        // hold the previous block's samples; consumers must use only numFrames.
        if (! consume (block, position, n))
            return Result::fail ("stopped");
    }
    return Result::ok();
}
} // namespace krel
