/*
 * Runs libFLAC over a whole file with MD5 checking on. The write callback counts decoded frames,
 * the metadata callback takes the sample rate and claimed length from STREAMINFO, and the error
 * callback keeps only the first fault; all three share one Decoding record passed as the client
 * pointer. check() decodes the metadata, then every frame to the end of the stream, and only
 * afterwards sorts the outcome in a fixed order: cut short, a decode fault, a stop before the end,
 * more frames than claimed, and last the MD5 comparison that finishing the decoder performs.
 */
#include "FlacIntegrityCheck.h"

#include <FLAC/stream_decoder.h>

#include <memory>
#include <optional>

namespace krel
{
using namespace juce;

namespace
{
    struct Decoding
    {
        unsigned sampleRate = 0;
        uint64 claimedFrames = 0;   // 0: STREAMINFO does not say
        int64 frames = 0;
        // Only the first error is kept, so the message points at where the damage began rather
        // than at later faults it caused.
        std::optional<FLAC__StreamDecoderErrorStatus> fault;
        int64 faultAt = 0;          // frames decoded before it
    };

    // A frame's blocksize is its length in samples per channel, so a 4096-sample block adds 4096
    // whatever the channel count; the samples themselves are dropped and decoding always
    // continues.
    FLAC__StreamDecoderWriteStatus onFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                            const FLAC__int32* const*, void* client)
    {
        auto& d = *static_cast<Decoding*> (client);
        d.frames += (int64) frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // Other metadata blocks (comments, pictures, padding) pass through unread.
    void onMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
    {
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        auto& d = *static_cast<Decoding*> (client);
        const auto& info = metadata->data.stream_info;
        d.sampleRate = info.sample_rate;
        d.claimedFrames = info.total_samples;
    }

    // libFLAC goes on decoding after reporting an error, so recording how many frames came before
    // the fault lets check() see whether any frame followed it.
    void onError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client)
    {
        auto& d = *static_cast<Decoding*> (client);
        if (! d.fault)
        {
            d.fault = status;
            d.faultAt = d.frames;
        }
    }

    // Words that fill the "damaged FLAC: ... at" message; a status outside these five reads as an
    // unknown fault.
    String faultName (FLAC__StreamDecoderErrorStatus status)
    {
        switch (status)
        {
            case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:           return "lost sync";
            case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:          return "a damaged frame header";
            case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:  return "a frame whose CRC does not match";
            case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM:  return "data it cannot parse";
            case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA:        return "a damaged metadata block";
        }
        return "an unknown fault";
    }

    // "1.50 s (sample 72000)", counted per channel
    String placeOf (int64 frame, unsigned sampleRate)
    {
        // The division is safe from a zero rate because check() fails before decoding any frame
        // when STREAMINFO gives no rate.
        return String ((double) frame / (double) sampleRate, 2) + " s (sample " + String (frame) + ")";
    }

    // Lets the unique_ptr free the decoder on every return path, the early failures included.
    struct DecoderDeleter
    {
        void operator() (FLAC__StreamDecoder* decoder) const   { FLAC__stream_decoder_delete (decoder); }
    };
}

Result FlacIntegrityCheck::check (const File& file, int64& framesDecoded)
{
    // Zeroed first so a caller sees 0 frames after any failure.
    framesDecoded = 0;
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder (FLAC__stream_decoder_new());
    if (decoder == nullptr)
        return Result::fail ("out of memory");

    Decoding d;
    // Must come before the decoder is initialised; libFLAC then compares the signature at the end
    // of the decode.
    FLAC__stream_decoder_set_md5_checking (decoder.get(), true);
    if (FLAC__stream_decoder_init_file (decoder.get(), file.getFullPathName().toRawUTF8(), onFrame, onMetadata,
                                        onError, &d) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return Result::fail ("cannot open it");

    // Metadata that cannot be processed, or no STREAMINFO rate, means nothing can be decoded; a
    // rate followed by an ended stream means the file stops inside its metadata.
    if (! FLAC__stream_decoder_process_until_end_of_metadata (decoder.get()) || d.sampleRate == 0)
    {
        if (d.sampleRate != 0 && FLAC__stream_decoder_get_state (decoder.get()) == FLAC__STREAM_DECODER_END_OF_STREAM)
            return Result::fail ("damaged FLAC: cut short inside its metadata, before any audio");
        return Result::fail ("not a FLAC file that can be read");
    }

    // Past a fault too: whether any frame follows it tells a damaged file from a cut one.
    while (FLAC__stream_decoder_get_state (decoder.get()) != FLAC__STREAM_DECODER_END_OF_STREAM)
        if (! FLAC__stream_decoder_process_single (decoder.get()))
            break;

    const auto state = FLAC__stream_decoder_get_state (decoder.get());
    // Cut short when fewer frames decoded than STREAMINFO claims (say 72000 of 96000), or when a
    // fault was followed by the end of the stream with no frame decoded after it.
    const bool cutShort = (d.claimedFrames != 0 && (uint64) d.frames < d.claimedFrames)
                           || (d.fault && d.frames == d.faultAt && state == FLAC__STREAM_DECODER_END_OF_STREAM);
    // The cut is placed at the fault if there was one, otherwise after the last decoded frame.
    if (cutShort)
        return Result::fail ("damaged FLAC: cut short at " + placeOf (d.fault ? d.faultAt : d.frames, d.sampleRate)
                             + (d.claimedFrames != 0 ? " of the " + String ((int64) d.claimedFrames) + " samples its header gives"
                                                     : String (", inside a frame")));
    // A fault followed by further frames is damage inside the file, reported by its kind and
    // place.
    if (d.fault)
        return Result::fail ("damaged FLAC: " + faultName (*d.fault) + " at " + placeOf (d.faultAt, d.sampleRate));
    // Decoding stopped short of the end with no fault reported; libFLAC's own state name goes into
    // the message.
    if (state != FLAC__STREAM_DECODER_END_OF_STREAM)
        return Result::fail ("damaged FLAC: decoding stopped at " + placeOf (d.frames, d.sampleRate) + " ("
                             + FLAC__StreamDecoderStateString[state] + ")");
    // More frames than claimed is refused too, so a nonzero header count always equals the count
    // passed back.
    if (d.claimedFrames != 0 && (uint64) d.frames > d.claimedFrames)
        return Result::fail ("damaged FLAC: it holds " + String (d.frames) + " samples, more than the "
                             + String ((int64) d.claimedFrames) + " its header gives");

    // Only now, at the end of a whole decode, does libFLAC compare the signature.
    if (! FLAC__stream_decoder_finish (decoder.get()))
        return Result::fail ("damaged FLAC: MD5 mismatch (the decoded audio differs from the signature in its header)");

    // Set only here, after every check has passed.
    framesDecoded = d.frames;
    return Result::ok();
}
} // namespace krel
