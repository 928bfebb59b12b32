#include "BatchPlan.h"

#include "CreatedFolders.h"
#include "FileRender.h"

#include <map>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace krel
{
using namespace juce;

namespace
{
    // What a folder gives: the lossless types, and the lossy ones FFmpeg decodes.
    const char* const audioExtensions = "wav;aif;aiff;flac;mp3;m4a;aac;opus;ogg;oga";

    File fromArgument (const String& path)
    {
        return File::getCurrentWorkingDirectory().getChildFile (path);
    }

    String extensionFor (OutputType type, const File& input)
    {
        switch (type)
        {
            case OutputType::wav:   return ".wav";
            case OutputType::flac:  return ".flac";
            case OutputType::aiff:  return ".aiff";
            case OutputType::mp3:   return ".mp3";
            case OutputType::m4a:   return ".m4a";
            case OutputType::opus:  return ".opus";
            case OutputType::ogg:   return ".ogg";
            case OutputType::sameAsInput: break;
        }
        return input.getFileExtension();
    }

    // The same file on disk, through links too (names alone miss hard links and case-folding file systems).
    bool sameFileOnDisk (const File& a, const File& b)
    {
        if (a == b || a.getLinkedTarget() == b.getLinkedTarget())
            return true;
       #if JUCE_WINDOWS
        return a.existsAsFile() && b.existsAsFile() && a.getFileIdentifier() == b.getFileIdentifier();
       #else
        struct stat sa {}, sb {};
        return stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && stat (b.getFullPathName().toRawUTF8(), &sb) == 0
               && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
       #endif
    }
}

File plotFileFor (const File& output)
{
    return output.withFileExtension ("png");
}

Failure BatchPlan::make (const RenderOptions& options, BatchPlan& plan)
{
    plan = {};
    plan.outputDirectory = fromArgument (options.outputDirectory);

    if (plan.outputDirectory.existsAsFile())
        return fail (usageError, "--out-dir is a file, not a folder: " + plan.outputDirectory.getFullPathName());

    if (options.sampleFormat == SampleFormat::float32
        && (options.outputType == OutputType::flac || options.outputType == OutputType::aiff))
        return fail (usageError, "--bits 32f exists only for WAV; FLAC and AIFF take 16 or 24");

    std::vector<Input> inputs;
    if (auto found = findInputs (options, inputs); found.failed())
        return found;

    for (const auto& [input, relativeFolder] : inputs)
    {
        auto folder = plan.outputDirectory;
        if (relativeFolder.isNotEmpty())
            folder = folder.getChildFile (relativeFolder);
        if (options.deliveries.empty())
            plan.entries.push_back ({ input, folder.getChildFile (input.getFileNameWithoutExtension() + extensionFor (options.outputType, input)) });
        for (size_t d = 0; d < options.deliveries.size(); ++d)
            plan.entries.push_back ({ input, folder.getChildFile (input.getFileNameWithoutExtension()
                                                                   + extensionFor (options.deliveries[d].type, input)), (int) d });
    }

    // An option no output of its type takes is a usage error before anything is written, as with IN OUT.
    // A --deliver item brings its own bitrate, checked with the list.
    for (const auto& entry : plan.entries)
        if (auto checked = FileRender::checkOutputOptions (options, entry.output); checked.failed())
            return checked;

    std::map<String, const Entry*> byOutput;
    for (const auto& entry : plan.entries)
    {
        for (const auto& other : plan.entries)
            if (sameFileOnDisk (entry.output, other.input))
                return fail (usageError, "the output folder holds the input " + other.input.getFullPathName()
                                         + ", which would be overwritten; choose another --out-dir or --format");

        for (const auto& written : options.plot ? Array<File> { entry.output, plotFileFor (entry.output) }
                                                : Array<File> { entry.output })
        {
            const auto key = written.getFullPathName();
            if (const auto clash = byOutput.find (key); clash != byOutput.end())
                return fail (usageError, "two inputs would write " + key + ": " + clash->second->input.getFullPathName()
                                         + " and " + entry.input.getFullPathName());
            byOutput[key] = &entry;
        }
    }

    return {};
}

Failure BatchPlan::findInputs (const RenderOptions& options, std::vector<Input>& inputs)
{
    for (const auto& argument : options.inputPaths)
    {
        const auto path = fromArgument (argument);

        if (! path.isDirectory())
        {
            inputs.push_back ({ path, {} });   // a missing or unreadable file fails on its own, the others carry on
            continue;
        }

        auto files = path.findChildFiles (File::findFiles, options.recursive, "*", File::FollowSymlinks::noCycles);
        files.sort();
        int found = 0;
        for (const auto& f : files)
            if (f.hasFileExtension (audioExtensions) && ! f.isHidden() && ! f.getFileName().startsWithChar ('.'))
            {
                const auto folder = f.getParentDirectory();
                inputs.push_back ({ f, folder == path ? String() : folder.getRelativePathFrom (path) });
                ++found;
            }

        if (found == 0)
            return fail (usageError, "no audio files (.wav, .aif, .aiff, .flac, .mp3, .m4a, .aac, .opus, .ogg) in "
                                     + path.getFullPathName() + (options.recursive ? "" : " (--recursive takes subfolders)"));
    }
    return {};
}

Failure BatchPlan::createFolders() const
{
    for (const auto& entry : entries)
    {
        const auto folder = entry.output.getParentDirectory();
        if (auto created = CreatedFolders::instance().create (folder); created.failed())
            return fail (failure, created.getErrorMessage());
    }
    return {};
}
} // namespace krel
