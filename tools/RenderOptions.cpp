/*
 * Turns the render tool's command-line arguments into a ParsedCommandLine, which holds either the
 * filled options or the first error met, and supplies the usage text. parseCommandLine builds a
 * CommandLineParser whose parse walks the arguments once. Each option is sent by name to a small
 * parser that checks its value and either writes it into result.options or appends a plug-in
 * parameter with the name as typed. Every option name is also recorded in the order given, so that
 * once all arguments are read, checkCombinations can refuse options that do not go together. Only
 * then are the leftover positional arguments sorted into the chosen mode: summary, analysis,
 * batch, demo, or one IN and OUT.
 */
#include "RenderOptions.h"

#include "SettingNames.h"

#include "plugin/Parameters.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <optional>
#include <sstream>

namespace krel
{
using namespace juce;

namespace
{
    // Plain decimal numbers only ("-6", "0.5", "1e-2"); no units, no "inf" or "nan".
    std::optional<double> parseNumber (const String& text)
    {
        // Parsing goes through a stream set to the classic locale, so the decimal point is always
        // '.' whatever the user's locale. A leading space is skipped by the stream.
        std::istringstream in (text.toStdString());
        in.imbue (std::locale::classic());

        double value = 0.0;
        // Fails when the text does not start with a number, as with "abc" or an empty text.
        if (! (in >> value))
            return std::nullopt;

        char trailing = 0;
        // Any non-space character left after the number refuses the whole text: "0.5dB" reads 0.5,
        // then finds 'd' and returns nothing. Trailing spaces are skipped and allowed.
        if (in >> trailing)
            return std::nullopt;

        // A value that is read but is not finite is refused, so callers compare only finite
        // doubles against their ranges.
        return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
    }

    // Index of a word in a list, compared without regard to case; -1 when absent.
    int indexOfWord (const StringArray& words, const String& word)
    {
        // JUCE's indexOf with ignoreCase set to true, so "MP3" finds "mp3"; the first match wins.
        return words.indexOf (word, true);
    }

    // Wraps a value in single quotes for error messages, so an empty value still shows as ''.
    String quoted (const String& s)    { return "'" + s + "'"; }

    // The first item of a codec list whose bitrate is written as 0 ("mp3:0", "aac:000"), which the
    // list would otherwise read as "the default"; empty when there is none.
    String itemWithZeroBitrate (const String& list)
    {
        // Splits on commas with no quote characters and judges each item alone, so "aac:256,mp3:0"
        // returns "mp3:0".
        for (auto item : StringArray::fromTokens (list, ",", ""))
        {
            item = item.trim();
            const auto name = item.upToFirstOccurrenceOf (":", false, false).trim();
            const auto number = item.fromFirstOccurrenceOf (":", false, false).trim();
            // An item counts only when it has a colon, a name that LossyCodecs::fromName accepts,
            // and a bitrate made of one or more zeros. "mp3:" is skipped because its number is
            // empty.
            if (item.containsChar (':') && LossyCodecs::fromName (name) && number.isNotEmpty() && number.containsOnly ("0"))
                return item;
        }
        // An empty result means no item is at fault; callers test it with isNotEmpty.
        return {};
    }

    // In the order of OutputType after sameAsInput.
    StringArray outputTypeNames()      { return { "wav", "flac", "aiff", "mp3", "m4a", "opus", "ogg" }; }

    // The lowest value --target-lufs accepts; the highest is 0, and both ends are allowed.
    constexpr double minTargetLufs = -70.0;

    // Holds the state of one parse: the arguments, the position in them, the option names seen and
    // the result built so far. Its state is never reset, so parse should run only once per object.
    class CommandLineParser
    {
    public:
        // Keeps a reference to args, so the array must outlive the parser; parseCommandLine keeps
        // both inside one expression.
        explicit CommandLineParser (const StringArray& args) : arguments (args) {}

        ParsedCommandLine parse()
        {
            StringArray positional;
            bool optionsEnded = false;

            // index is a member rather than a loop local because takeValue advances it past an
            // option's value. The loop also stops at the first error, leaving later arguments
            // unread.
            for (index = 0; index < arguments.size() && result.ok(); ++index)
            {
                const auto& arg = arguments[index];

                // An argument is positional when options have ended, when it does not start with
                // '-', or when it is '-' alone. Anything else that starts with '-', including
                // "-5", is read as an option and fails as unknown.
                if (optionsEnded || ! arg.startsWith ("-") || arg == "-")
                    positional.add (arg);
                else if (arg == "--")
                    optionsEnded = true;
                else
                    parseOption (arg);
            }

            // With --help or --version the positional checks are skipped, so "krel-render --help"
            // succeeds without IN and OUT. An error also returns here with no further checks.
            if (! result.ok() || result.options.help || result.options.version)
                return result;

            // Combination and positional checks run only after every option is read, since they
            // depend on the options as a whole and not on their order.
            checkPositional (positional);
            return result;
        }

    private:
        // Keeps only the first message; later failures leave it unchanged, so the error reported
        // is always the earliest one found.
        void fail (const String& message)
        {
            if (result.ok())
                result.error = message;
        }

        // The option's value: after '=' or the next argument (which may start with '-').
        std::optional<String> takeValue (const String& name, const String& inlineValue, bool hasInlineValue)
        {
            // An inline value is taken as typed even when it is empty: "--log=" gives "" and the
            // option's own check then refuses it.
            if (hasInlineValue)
                return inlineValue;

            // Reaching the last argument means no value follows, as with "--ceiling" typed at the
            // end.
            if (index + 1 >= arguments.size())
            {
                fail ("option " + name + " needs a value");
                return std::nullopt;
            }

            // Pre-increments the shared index, so parse's loop resumes after the value. "--gain
            // -3" therefore reads "-3" as the value, not as an option.
            return arguments[++index];
        }

        void setParameter (const char* parameterID, const String& name, float value)
        {
            // Appends rather than replaces: giving --gain twice leaves two entries in the order
            // typed, each keeping the name as typed for messages.
            result.options.parameters.push_back ({ parameterID, name, value });
        }

        void parseNumberFor (const char* parameterID, const String& name, const String& value)
        {
            // The number is narrowed to float only after parseNumber has accepted it; no range is
            // checked here.
            if (auto number = parseNumber (value))
                setParameter (parameterID, name, (float) *number);
            else
                fail ("option " + name + " expects a number, not " + quoted (value));
        }

        void parseChoiceFor (const char* parameterID, const String& name, const String& value,
                             const StringArray& words, int indexOffset = 0)
        {
            // Stores the word's position plus indexOffset as the parameter value. With the default
            // offset of 0, the third word in the list gives 2.0, and any letter case of the word
            // matches.
            const int i = indexOfWord (words, value);
            if (i >= 0)
                setParameter (parameterID, name, (float) (i + indexOffset));
            else
                fail ("option " + name + " expects " + words.joinIntoString ("|") + ", not " + quoted (value));
        }

        void parseOption (const String& arg)
        {
            // Only the first '=' splits the name from the value, so "--out-dir=a=b" gives the
            // folder "a=b".
            const bool hasInlineValue = arg.containsChar ('=');
            const auto name = hasInlineValue ? arg.upToFirstOccurrenceOf ("=", false, false) : arg;
            const auto inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
            // Every option name is recorded for checkCombinations. An attached count such as "-j4"
            // is recorded as "-j", while "--jobs" stays as typed.
            given.add (name.startsWith ("-j") && ! name.startsWith ("--") ? String ("-j") : name);

            // Wraps each option that takes no value, so "--json=1" fails instead of being
            // accepted.
            const auto flag = [&] (auto&& apply)
            {
                if (hasInlineValue)
                    fail ("option " + name + " takes no value");
                else
                    apply();
            };

            // Flags are matched exactly, letter case included. "--album-per-folder" also sets
            // album, so the later rule that needs --target-lufs applies to it too. "-j" followed
            // by more characters and no '=' is an attached job count: "-j4" gives parseJobs "4",
            // and "-jx" fails there.
            if (name == "--help" || name == "-h")
                flag ([&] { result.options.help = true; });
            else if (name == "--version")
                flag ([&] { result.options.version = true; });
            else if (name == "--delta")
                flag ([&] { setParameter (ParamIDs::delta, name, 1.0f); });
            else if (name == "--bypass")
                flag ([&] { setParameter (ParamIDs::bypass, name, 1.0f); });
            else if (name == "--realtime")
                flag ([&] { result.options.realtime = true; });
            else if (name == "--json")
                flag ([&] { result.options.json = true; });
            else if (name == "--album")
                flag ([&] { result.options.album = true; });
            else if (name == "--album-per-folder")
                flag ([&] { result.options.album = result.options.albumPerFolder = true; });
            else if (name == "--plot")
                flag ([&] { result.options.plot = true; });
            else if (name == "--recursive")
                flag ([&] { result.options.recursive = true; });
            else if (name == "--codec-safe")
                flag ([&] { result.options.codecSafe = true; });
            else if (name == "--analyze")
                flag ([&] { result.options.analyze = true; });
            else if (name == "--summary-from")
                flag ([&] { result.options.summaryFromLogs = true; });
            else if (name.startsWith ("-j") && name.length() > 2 && ! hasInlineValue)
                parseJobs (name.substring (2));   // -j4
            else if (isValueOption (name))
            {
                // When no value is left, takeValue fails and returns nothing, so the option is
                // skipped. "-j=4" arrives here as the name "-j" with the inline value "4".
                if (auto value = takeValue (name, inlineValue, hasInlineValue))
                    parseValueOption (name, *value);
            }
            else
                fail ("unknown option " + quoted (name));
        }

        static bool isValueOption (const String& name)
        {
            // Options listed here take a value, inline or as the next argument. parseValueOption
            // must handle each of them, because a name with no branch there falls through its
            // chain and sets nothing.
            return StringArray { "--ceiling", "--mode", "--softness", "--gain", "--quality", "--render-quality",
                                 "--phase", "--block", "--bits", "--demo", "--drive", "--target-lufs", "--dither",
                                 "--out-dir", "--format", "-j", "--jobs", "--bitrate", "--codec-check", "--deliver",
                                 "--files-from", "--log", "--shard", "--audio-stream" }.contains (name);
        }

        void parseValueOption (const String& name, const String& value)
        {
            // --mode, --render-quality and --phase take their words from
            // SettingNames::forParameter, and --quality takes them from qualityChoices, so the
            // words accepted follow those lists.
            if (name == "--ceiling")
                parseNumberFor (ParamIDs::ceiling, name, value);
            else if (name == "--softness")
                parseNumberFor (ParamIDs::softness, name, value);
            else if (name == "--gain")
                parseNumberFor (ParamIDs::gain, name, value);
            else if (name == "--mode")
                parseChoiceFor (ParamIDs::mode, name, value, SettingNames::forParameter (ParamIDs::mode)->choiceWords);
            else if (name == "--quality")
                parseChoiceFor (ParamIDs::quality, name, value, qualityChoices());
            else if (name == "--render-quality")
                // "same" is 0, x1 onwards follow it, so its message lists every word taken.
                parseChoiceFor (ParamIDs::renderQuality, name, value, SettingNames::forParameter (ParamIDs::renderQuality)->choiceWords);
            else if (name == "--phase")
                parseChoiceFor (ParamIDs::phase, name, value, SettingNames::forParameter (ParamIDs::phase)->choiceWords);
            else if (name == "--block")
                parseBlockSize (value);
            else if (name == "--bits")
                parseBits (value);
            else if (name == "--drive")
                parseDrive (value);
            else if (name == "--target-lufs")
                parseTarget (value);
            else if (name == "--dither")
                parseDither (value);
            else if (name == "--out-dir")
            {
                // The folder is stored before the empty check. Because the failure stops the
                // parse, the stored empty value is never reached by the later checks.
                result.options.outputDirectory = value;
                if (value.isEmpty())
                    fail ("option --out-dir needs a folder");
            }
            else if (name == "--format")
                parseOutputType (value);
            else if (name == "-j" || name == "--jobs")
                parseJobs (value);
            else if (name == "--bitrate")
                parseBitrate (value);
            else if (name == "--codec-check")
            {
                // A zero bitrate is refused before LossyCodecs::parseList sees the list, which
                // would otherwise read it as the default. parseList fills codecChecks directly.
                if (const auto zero = itemWithZeroBitrate (value); zero.isNotEmpty())
                    fail ("option --codec-check: the bitrate in \"" + zero + "\" is 0 kbit/s; give a bitrate or leave it out for the default");
                else if (auto parsed = LossyCodecs::parseList (value, result.options.codecChecks); parsed.failed())
                    fail ("option --codec-check: " + parsed.getErrorMessage());
            }
            else if (name == "--deliver")
                parseDeliveries (value);
            else if (name == "--files-from")
            {
                // The "-" named in the message is only stored here, like any other path.
                result.options.filesFrom = value;
                if (value.isEmpty())
                    fail ("option --files-from needs a list file, or - for standard input");
            }
            else if (name == "--log")
            {
                result.options.logPath = value;
                if (value.isEmpty())
                    fail ("option --log needs a file");
            }
            else if (name == "--shard")
            {
                // Shard::parse yields nothing for text it refuses, and the message then states the
                // accepted form with Shard::maxCount as the upper bound.
                if (const auto shard = Shard::parse (value))
                    result.options.shard = *shard;
                else
                    fail ("option --shard takes K/N, part K of N (1 <= K <= N <= " + String (Shard::maxCount) + "): " + quoted (value));
            }
            else if (name == "--audio-stream")
                parseAudioStream (value);
            else if (name == "--demo")
            {
                // --demo marks the mode even when its folder is empty; that case then fails and
                // the parse stops.
                result.options.demo = true;
                result.options.demoDirectory = value;
                if (value.isEmpty())
                    fail ("option --demo needs a folder");
            }
        }

        // "flac,mp3:320,aac:256,opus": lossless types by name, lossy ones as --codec-check takes them.
        void parseDeliveries (const String& value)
        {
            // Works on the result directly and clears it first, so a second --deliver replaces the
            // first rather than adding to it.
            auto& deliveries = result.options.deliveries;
            deliveries.clear();
            StringArray lossy;
            for (auto item : StringArray::fromTokens (value, ",", ""))
            {
                // Items are trimmed and lowercased, so " FLAC " counts as flac. Lossless names are
                // matched here, and everything else is left for the codec parser.
                item = item.trim().toLowerCase();
                if (item == "wav" || item == "flac" || item == "aiff" || item == "aif")
                {
                    // Both 'aif' and 'aiff' give OutputType::aiff, so "aif,aiff" is refused as
                    // naming aiff twice.
                    const auto type = item == "wav" ? OutputType::wav : item == "flac" ? OutputType::flac : OutputType::aiff;
                    if (std::any_of (deliveries.begin(), deliveries.end(), [type] (const Delivery& d) { return d.type == type; }))
                        return fail ("option --deliver names " + item + " twice");
                    deliveries.push_back ({ type, std::nullopt });
                }
                else
                    lossy.add (item);
            }
            // The lossy items are joined again and parsed in one call, the way --codec-check takes
            // them, after the same zero-bitrate check.
            std::vector<CodecChoice> codecs;
            if (const auto zero = itemWithZeroBitrate (lossy.joinIntoString (",")); zero.isNotEmpty())
                return fail ("option --deliver: the bitrate in \"" + zero + "\" is 0 kbit/s; give a bitrate or leave it out for the default");
            if (! lossy.isEmpty())
                if (auto parsed = LossyCodecs::parseList (lossy.joinIntoString (","), codecs); parsed.failed())
                    return fail ("option --deliver: " + parsed.getErrorMessage() + " (it takes wav, flac, aiff, and mp3, aac, opus or vorbis with an optional :kbps)");
            // Each codec maps to its output type, with aac going to m4a. A type already present
            // fails, so "mp3:320,mp3:128" is refused because each type is one output file.
            for (const auto& codec : codecs)
            {
                const auto type = codec.codec == LossyCodec::mp3 ? OutputType::mp3 : codec.codec == LossyCodec::aac ? OutputType::m4a
                                : codec.codec == LossyCodec::opus ? OutputType::opus : OutputType::ogg;
                if (std::any_of (deliveries.begin(), deliveries.end(), [type] (const Delivery& d) { return d.type == type; }))
                    return fail ("option --deliver names " + LossyCodecs::nameOf (codec.codec) + " twice: each type is one file");
                // The stored CodecChoice takes its bitrate from LossyCodecs::bitrateOf, while
                // lossless entries carry no codec.
                deliveries.push_back ({ type, CodecChoice { codec.codec, LossyCodecs::bitrateOf (codec) } });
            }
            // An empty value such as "--deliver=" leaves both lists empty and reaches here.
            if (deliveries.empty())
                fail ("option --deliver needs a list such as flac,mp3:320,aac:256,opus:160");
            // This is set even when the list has just failed here, but that failure ends the
            // parse.
            result.options.codecSafe = true;   // each file is made to hold through its codecs
        }

        void parseBlockSize (const String& value)
        {
            // A whole number is any finite value equal to its floor, so "512.0" and "5e2" pass as
            // 512 and 500 while "512.5" fails. The range is checked only after that.
            const auto number = parseNumber (value);
            if (! number || *number != std::floor (*number))
                fail ("option --block expects a whole number, not " + quoted (value));
            else if (*number < minBlockSize || *number > maxBlockSize)
                fail ("option --block is out of range (" + String (minBlockSize) + " to " + String (maxBlockSize)
                      + "): " + value);
            else
                result.options.blockSize = (int) *number;
        }

        void parseBits (const String& value)
        {
            // Only the exact texts "16" and "24" match. "32f" ignores case, so "32F" is taken too,
            // and any other text, even " 16", fails.
            if (value == "16")
                result.options.sampleFormat = SampleFormat::int16;
            else if (value == "24")
                result.options.sampleFormat = SampleFormat::int24;
            else if (value.equalsIgnoreCase ("32f"))
                result.options.sampleFormat = SampleFormat::float32;
            else
                fail ("option --bits expects 16|24|32f, not " + quoted (value));
        }

        void parseDrive (const String& value)
        {
            // The drive is kept as a double, and values from -maxDriveDb to +maxDriveDb pass, with
            // both ends included.
            const auto number = parseNumber (value);
            if (! number)
                fail ("option --drive expects a number, not " + quoted (value));
            else if (std::abs (*number) > maxDriveDb)
                fail ("option --drive is out of range (-24 to 24): " + value);
            else
                result.options.driveDb = *number;
        }

        void parseTarget (const String& value)
        {
            // Both -70 and 0 are accepted, while -70.5 and 0.1 fail.
            const auto number = parseNumber (value);
            if (! number)
                fail ("option --target-lufs expects a number, not " + quoted (value));
            else if (*number < minTargetLufs || *number > 0.0)
                fail ("option --target-lufs is out of range (" + String (minTargetLufs) + " to 0): " + value);
            else
                result.options.targetLufs = *number;
        }

        void parseDither (const String& value)
        {
            // Matched ignoring case, so "TPDF" and "None" pass; leaving --dither out keeps the
            // options' own default.
            if (value.equalsIgnoreCase ("tpdf"))
                result.options.dither = DitherChoice::tpdf;
            else if (value.equalsIgnoreCase ("none"))
                result.options.dither = DitherChoice::none;
            else
                fail ("option --dither expects tpdf|none, not " + quoted (value));
        }

        void parseOutputType (const String& value)
        {
            // outputTypeNames leaves out sameAsInput, so index 0 maps to the OutputType value 1:
            // "mp3", at index 3, gives (OutputType) 4.
            const int i = indexOfWord (outputTypeNames(), value);
            if (i < 0)
                fail ("option --format expects " + outputTypeNames().joinIntoString ("|") + ", not " + quoted (value));
            else
                result.options.outputType = (OutputType) (i + 1);
        }

        void parseBitrate (const String& value)
        {
            // Digits only: "1e3", "+128" and "320.0" are refused like "320.5".
            const bool digits = value.containsOnly ("0123456789") && value.trimCharactersAtStart ("0").length() <= 5;
            // kbps stays 0 when the text is not all digits, and the range test then refuses it.
            // Allowing at most five digits after leading zeros keeps getIntValue within int:
            // "00320" gives 320, while "123456" fails.
            const int kbps = digits ? value.getIntValue() : 0;
            // The accepted range is 1 to 10000 kbit/s; "0" and "10001" both fail with the same
            // message.
            if (value.isEmpty() || kbps < 1 || kbps > 10000)
                fail ("option --bitrate expects a whole number of kbit/s, not " + quoted (value));
            else
                result.options.bitrateKbps = kbps;
        }

        // Counted from 1; whether the input has that many is known only once it is opened.
        void parseAudioStream (const String& value)
        {
            // Uses the same digits rule as --bitrate but with at most four significant digits, so
            // the largest stream number is 9999; "007" gives 7.
            const bool digits = value.isNotEmpty() && value.containsOnly ("0123456789") && value.trimCharactersAtStart ("0").length() <= 4;
            // Zero is refused because streams count from 1.
            if (! digits || value.getIntValue() < 1)
                fail ("option --audio-stream expects the number of an audio stream, counted from 1, not " + quoted (value));
            else
                result.options.audioStream = value.getIntValue();
        }

        void parseJobs (const String& value)
        {
            // Shares --block's whole-number rule, so "4.0" gives 4 jobs and "2.5" fails. It is
            // reached from -j N, --jobs N and the attached -jN form.
            const auto number = parseNumber (value);
            if (! number || *number != std::floor (*number))
                fail ("option -j expects a whole number, not " + quoted (value));
            else if (*number < 1 || *number > maxJobs)
                fail ("option -j is out of range (1 to " + String (maxJobs) + "): " + value);
            else
                result.options.jobs = (int) *number;
        }

        // Why --analyze refuses an option it has no use for; empty for those it uses (--ceiling,
        // --codec-check, --json, -j, --recursive).
        static String analyzeRefusal (const String& name)
        {
            // Only names recorded in given reach here, so "-j4" arrives as "-j". --jobs falls in
            // no group and is allowed as well.
            if (StringArray { "--mode", "--softness", "--gain", "--quality", "--render-quality", "--phase", "--delta",
                              "--bypass", "--realtime", "--block" }.contains (name))
                return "it runs no plug-in and measures the file as it is";
            if (StringArray { "--drive", "--target-lufs", "--album", "--album-per-folder", "--codec-safe" }.contains (name))
                return "it measures the file as it is";
            if (StringArray { "--files-from", "--log", "--shard" }.contains (name))
                return "they are for batches rendered with --out-dir; --analyze takes its files as IN";
            if (StringArray { "--bits", "--dither", "--format", "--bitrate", "--plot", "--out-dir", "--deliver", "--demo" }.contains (name))
                return "it writes nothing";
            return {};
        }

        // Options that only make sense together.
        void checkCombinations()
        {
            const auto& options = result.options;

            // --summary-from is checked first and returns, so none of the rules below apply to it.
            if (options.summaryFromLogs)
            {
                auto others = given;
                // removeDuplicates keeps the first of each name, so the message lists each other
                // option once, in the order first typed.
                others.removeDuplicates (false);
                others.removeString ("--summary-from");
                others.removeString ("--json");
                if (! others.isEmpty())
                    fail ("--summary-from reads the logs as they are: it takes --json only, not " + others.joinIntoString (", "));
                return;
            }

            // Names are checked in the order typed, so with "--analyze --gain 3 --bits 16" the
            // error names --gain.
            if (options.analyze)
                for (const auto& name : given)
                    if (const auto reason = analyzeRefusal (name); reason.isNotEmpty())
                        return fail (name + " has no effect with --analyze: " + reason);

            // The rules from here form one chain, and only the first broken one is reported. With
            // --target-lufs, "--drive 0" still passes because only a non-zero drive is refused.
            if (options.album && ! options.targetLufs)
                fail (String (options.albumPerFolder ? "--album-per-folder needs --target-lufs: it chooses one drive for each folder's files"
                                                     : "--album needs --target-lufs: it chooses one drive for all files"));
            else if (options.targetLufs && options.driveDb != 0.0)
                fail ("--drive and --target-lufs exclude each other: the target chooses the drive");
            else if (! options.isBatch() && ! options.analyze && options.recursive)
                fail ("--recursive takes folders given with --out-dir");
            else if (options.demo && options.isBatch())
                fail ("--demo takes a folder and no --out-dir");
            else if (options.demo && options.outputType != OutputType::sameAsInput)
                fail ("--format does not apply to --demo, which writes WAV files");
            else if (! options.isBatch() && (options.filesFrom.isNotEmpty() || options.logPath.isNotEmpty()
                                             || ! options.shard.isWholeList()))
                fail ("--files-from, --log and --shard are for batches: they need --out-dir DIR");
            else if (! options.deliveries.empty() && ! options.isBatch())
                fail ("--deliver writes several files for each input: it needs --out-dir DIR");
            else if (! options.deliveries.empty() && options.outputType != OutputType::sameAsInput)
                fail ("--deliver gives the outputs' types; --format does not apply");
            else if (! options.deliveries.empty() && options.bitrateKbps)
                fail ("--deliver gives each lossy file's bitrate (mp3:320); --bitrate does not apply");
        }

        void checkPositional (const StringArray& positional)
        {
            auto& options = result.options;

            // checkCombinations runs first, and any failure there ends the checks before the
            // positional arguments are looked at.
            checkCombinations();
            if (! result.ok())
                return;

            // The modes are tried in a fixed order: summary, analysis, batch, demo, then IN OUT.
            // The first that applies decides how the positional arguments are read.
            if (options.summaryFromLogs)
            {
                if (positional.isEmpty())
                    fail ("missing LOG: --summary-from takes one or more logs written with --log");
                options.inputPaths = positional;
                return;
            }

            if (options.analyze)
            {
                if (positional.isEmpty())
                    fail ("missing IN: --analyze takes one or more files or folders");
                options.inputPaths = positional;
                return;
            }

            if (options.isBatch())
            {
                // In a batch, --files-from may stand in for positional inputs, so a batch with
                // only a list file passes with inputPaths empty.
                if (positional.isEmpty() && options.filesFrom.isEmpty())
                    fail ("missing IN: --out-dir takes one or more files or folders, or --files-from LIST");
                options.inputPaths = positional;
                return;
            }

            if (options.demo)
            {
                // --demo writes into its own folder and accepts no positional arguments at all.
                if (! positional.isEmpty())
                    fail ("--demo takes a folder and no IN or OUT");
                return;
            }

            // Exactly two positional arguments are taken: "a.wav" alone gives "missing OUT", and
            // "a.wav b.wav c.wav" names 'c.wav' as unexpected.
            if (positional.size() < 2)
                fail (positional.isEmpty() ? "missing IN and OUT" : "missing OUT");
            else if (positional.size() > 2)
                fail ("unexpected argument " + quoted (positional[2]));
            else
            {
                options.inputPath = positional[0];
                options.outputPath = positional[1];
                // Only this mode compares --format with OUT.
                checkFormatAgreesWithOutput();
            }
        }

        // With IN OUT, OUT's extension gives the type; --format may only repeat it.
        void checkFormatAgreesWithOutput()
        {
            const auto& options = result.options;
            // Without --format there is nothing to compare, since OUT's extension alone gives the
            // type.
            if (options.outputType == OutputType::sameAsInput)
                return;

            // Only the part after the last '/' is taken, so a dot in a folder name is not read as
            // an extension: "v1.2/out" gives the name "out" and an empty extension.
            const auto name = options.outputPath.fromLastOccurrenceOf ("/", false, false);
            const auto extension = name.containsChar ('.') ? name.fromLastOccurrenceOf (".", false, false).toLowerCase()
                                                           : String();
            // Converts back from OutputType with the same offset of one that parseOutputType adds.
            const auto named = outputTypeNames()[(int) options.outputType - 1];
            // Extensions are compared lowercased, and "aif" also matches --format aiff. "--format
            // flac out.FLAC" passes, while "--format m4a out.mp4" fails.
            if (extension != named && ! (named == "aiff" && extension == "aif"))
                fail ("--format " + named + " disagrees with OUT, " + quoted (name)
                      + ": with IN OUT the type comes from OUT's extension");
        }

        // A reference to the caller's array, which is only read.
        const StringArray& arguments;
        // Duplicates are kept here; checkCombinations removes them only when building its message.
        StringArray given;   // the options' names as typed, in order
        // Position of the argument being read, shared by parse and takeValue.
        int index = 0;
        // Built up in place by every parser method; once fail sets its error, that error is never
        // overwritten.
        ParsedCommandLine result;
    };
}

ParsedCommandLine parseCommandLine (const StringArray& arguments)
{
    // A fresh parser is made for each call, so no state carries over between calls, and the
    // argument array is only borrowed for the call.
    return CommandLineParser (arguments).parse();
}

String helpText()
{
    // Returned unchanged for --help. Its option list, ranges and defaults are written by hand, so
    // a change to an option above needs the matching edit in this text.
    return String (R"(Usage: krel-render [options] IN OUT
       krel-render [options] --out-dir DIR IN...
       krel-render [options] --demo DIR
       krel-render [options] --analyze IN...
       krel-render [--json] --summary-from LOG...

Runs the Krel clipper over audio files as a host rendering offline would. Reads WAV, AIFF, FLAC
and anything FFmpeg decodes (MP3, AAC, Opus, Vorbis...); writes WAV, AIFF, FLAC, MP3, AAC (.m4a),
Opus (.opus) or Vorbis (.ogg), the type from OUT's extension. The output keeps the input's sample
rate (Opus runs at 48 kHz: resampled, and the report says so) and channels (mono or stereo), and
lines up with the input sample for sample: the plug-in's latency is compensated. It carries the
input's tags (title, artist, album, track, date, genre, comment, cover) where OUT's type holds them.

Plug-in settings (defaults are the plug-in's own):
  --ceiling DB              ceiling, -24 to 0 dB (default 0)
  --mode hard|classic|pro|hybrid   clip mode (default hard)
  --softness PERCENT        knee softness, 0 to 100 (default 50)
  --gain DB                 make-up gain after the true-peak guard, -12 to +24 dB (default 0)
  --quality x1...x256       oversampling (default x4)
  --render-quality same|x1...x256   oversampling while rendering offline (default same)
  --phase linear|minimum    oversampling filters (default linear)
  --delta                   output only what was cut
  --bypass                  output the input, delayed by the latency

Loudness:
  --drive DB                gain into the clipper, -24 to +24 dB (default 0)
  --target-lufs L           find the drive at which the output's integrated loudness is L (within
                            0.1 LU, at the ceiling set); when no drive reaches it, write nothing,
                            say how far the largest drive got, and exit 1
  --album                   with --target-lufs and several files: one drive for all, chosen for
                            their loudness taken together, so the songs keep their relative levels
  --album-per-folder        as --album, with the files of each folder as an album: one drive for
                            each folder (a catalogue's albums)

Lossy delivery (MP3 by LAME, AAC by FFmpeg, Opus by libopus, Vorbis by libvorbis):
  --bitrate K               a lossy output's bitrate in kbit/s (defaults: mp3 320, aac 256, opus
                            160, vorbis 192)
  --codec-check LIST        encode the output with each codec in LIST (mp3:320,aac:256,opus:160;
                            a bitrate left out takes the default), decode it, and report the
                            decoded true peak and how far it is over the ceiling; a lossy output is
                            always checked as written
  --codec-safe              keep every codec checked at or under the ceiling asked for: the output
                            is lowered only around the places where a codec's decode goes over
                            (smooth dips, each as deep as its place needs); where that cannot
                            hold, the whole ceiling is lowered too (by 6 dB at most); with
                            --target-lufs both are met; with --album one drive for all files,
                            each corrected on its own; when nothing holds, write nothing, name
                            the codec and exit 1
  --deliver LIST            with --out-dir: one file per item for each IN, as
                            flac,mp3:320,aac:256,opus:160 (wav, flac, aiff; mp3, aac, opus,
                            vorbis with an optional bitrate): each lossy file corrected for its
                            own codec, the lossless ones for every codec in the list
  --analyze                 measure each IN (true peak, loudness, and --codec-check's codecs
                            against --ceiling) and write nothing; it takes --ceiling,
                            --codec-check, --json, -j and --recursive, and refuses the others

Several files:
  --out-dir DIR             render every IN into DIR under its own name; an IN may be a folder,
                            whose .wav, .aif, .aiff, .flac, .mp3, .m4a, .aac, .opus, .ogg and
                            .oga files are taken
  --recursive               take the subfolders of folders too, mirrored under DIR
  --format wav|flac|aiff|mp3|m4a|opus|ogg   the outputs' type (default: each input's own); with
                            IN OUT, OUT's extension gives the type and --format must agree with it
  -j N, --jobs N            files rendered at a time (default: one per core)
  --files-from LIST         with --out-dir: also render the files and folders LIST names, one a
                            line (- reads it from stdin); they keep their folders under DIR
  --log FILE                with --out-dir: a line of JSON per output as it ends (its report, or
                            its error); a later run with the same log skips the outputs finished
                            with the same settings from unchanged inputs and still on disk
  --summary-from LOG...     the summary of a batch from its logs (--log), rendering nothing: the
                            logs of every shard give the summary of one run over the whole list;
                            takes --json only
  --shard K/N               with --out-dir: render only part K of N of the list (every Nth
                            input, or every Nth album, from the Kth); N machines given the same
                            list and K = 1..N render it all, each file once

Host and file:
  --realtime                process as a live host does: the live quality, not the render quality
  --block N                 host block size, 1 to 16384 (default 512)
  --bits 16|24|32f          output samples (default 24; 32f for a float WAV input written as WAV);
                            32f exists only for WAV
  --audio-stream N          read an input's Nth audio stream, counted from 1, where it has several
                            (an MP4 or Matroska file); by default the one FFmpeg's player picks,
                            with a warning naming it; an N beyond the input's streams fails
  --dither tpdf|none        TPDF dither before rounding to 16 or 24 bits (default: tpdf for 16-bit,
                            none otherwise); the same file always gets the same dither
  --plot                    also draw each render into a PNG beside its output (OUT's name with
                            .png): peaks in and out with the ceiling and the cut, short-term
                            loudness, and the figures below
  --json                    print the report as JSON on stdout: one object for IN OUT, or
                            {"files": [...], "summary": {...}} with --out-dir
  --demo DIR                synthesise a short mix with strong overs and render it into DIR:
                            demo-in.wav, demo-out.wav, demo-report.json
  --help                    this text
  --version                 the name and version

The report gives the sample rate, channels, length, bits, dither, latency, the true peak in and
out (dBTP, BS.1770-4), the largest cut (dB), the drive (dB), and the input's (before drive) and
output's integrated loudness (LUFS), loudness range (LU), and largest short-term and momentary
loudness (LUFS, read every 100 ms). JSON keys: input_true_peak_dbtp, output_true_peak_dbtp,
max_cut_db, drive_db, input_integrated_lufs, output_integrated_lufs, input_loudness_range_lu,
output_loudness_range_lu, input_max_short_term_lufs, output_max_short_term_lufs,
input_max_momentary_lufs, output_max_momentary_lufs; silence gives null. With --out-dir, a file
that failed has "error" instead, and the summary gives the files' joint integrated loudness
(integrated_lufs), loudness range (loudness_range_lu), highest true peak (true_peak_dbtp) and,
with --album, the drive they share (album_drive_db).

Values may be negative and may follow an '=' (--ceiling=-6). Exit status: 0 on success,
2 for a usage error, 1 when a file cannot be read or written, a target cannot be reached, or
(with --out-dir) any file failed; the other files are still rendered; 128 + N when signal N
(SIGINT, SIGTERM or SIGHUP) stopped it. The report goes to stdout; progress and errors go to
stderr. Outputs are written under a hidden name and renamed, so a failure or an interrupt never
leaves half a file nor touches an existing one; a file replaced keeps its permissions; an input
is never written over.
)");
}
} // namespace krel
