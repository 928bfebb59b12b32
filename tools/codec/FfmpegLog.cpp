/*
 * Routes FFmpeg's log through one process-wide callback into a per-thread chain of LogCapture
 * objects. Each capture remembers the one it replaced and restores it when destroyed. The callback
 * formats error-level messages, prefixes the component's class name and hands them to the
 * innermost capture. describeError joins FFmpeg's text for a code with the last message kept.
 */
#include "FfmpegLog.h"

extern "C"
{
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstdio>
#include <mutex>

namespace krel
{

namespace ffmpeg
{
namespace
{
    thread_local LogCapture* currentCapture = nullptr;

    void logCallback (void* component, int level, const char* format, va_list args)
    {
        // Larger levels are less severe (warnings, info, debug), so only errors and worse get
        // through. With no capture open on this thread, everything is dropped.
        if (level > AV_LOG_ERROR || currentCapture == nullptr)
            return;
        char text[1024];
        // vsnprintf truncates longer messages to 1023 characters plus the terminator.
        std::vsnprintf (text, sizeof (text), format, args);
        juce::String message = juce::String (juce::CharPointer_UTF8 (text)).trim();
        if (message.isEmpty())
            return;
        if (component != nullptr)
            if (auto* cls = *static_cast<AVClass**> (component); cls != nullptr && cls->item_name != nullptr)
                message = juce::String (cls->item_name (component)) + ": " + message;
        currentCapture->add (message);
    }
}

void silenceLog()
{
    static std::once_flag once;
    std::call_once (once, [] { av_log_set_callback (logCallback); });
}

LogCapture::LogCapture() : previous (currentCapture)
{
    silenceLog();
    currentCapture = this;
}

LogCapture::~LogCapture()
{
    currentCapture = previous;
}

const LogCapture* LogCapture::current()
{
    return currentCapture;
}

void LogCapture::add (const juce::String& message)
{
    if (isPaused)
        return;
    last = message;
    ++count;
}

juce::String describeError (int errorCode, const LogCapture* capture)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror (errorCode, text, sizeof (text));
    juce::String reason (text);
    if (capture != nullptr && capture->lastError().isNotEmpty())
        reason = capture->lastError() + " (" + reason + ")";
    return reason;
}
}
} // namespace krel
