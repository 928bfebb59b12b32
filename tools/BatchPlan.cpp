#include "BatchPlan.h"

#include <map>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

using namespace juce;

namespace
{
    const char* const audioExtensions = "wav;aif;aiff;flac";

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

    const auto add = [&] (const File& input, const String& relativeFolder)
    {
        const auto name = input.getFileNameWithoutExtension() + extensionFor (options.outputType, input);
        auto output = plan.outputDirectory;
        if (relativeFolder.isNotEmpty())
            output = output.getChildFile (relativeFolder);
        plan.entries.push_back ({ input, output.getChildFile (name) });
    };

    for (const auto& argument : options.inputPaths)
    {
        const auto path = fromArgument (argument);

        if (! path.isDirectory())
        {
            add (path, {});   // a missing or unreadable file fails on its own, the others carry on
            continue;
        }

        auto files = path.findChildFiles (File::findFiles, options.recursive, "*", File::FollowSymlinks::noCycles);
        files.sort();
        int found = 0;
        for (const auto& f : files)
            if (f.hasFileExtension (audioExtensions) && ! f.isHidden() && ! f.getFileName().startsWithChar ('.'))
            {
                const auto folder = f.getParentDirectory();
                add (f, folder == path ? String() : folder.getRelativePathFrom (path));
                ++found;
            }

        if (found == 0)
            return fail (usageError, "no .wav, .aif, .aiff or .flac files in " + path.getFullPathName()
                                     + (options.recursive ? "" : " (--recursive takes subfolders)"));
    }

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

Failure BatchPlan::createFolders() const
{
    for (const auto& entry : entries)
    {
        const auto folder = entry.output.getParentDirectory();
        if (! folder.isDirectory() && ! folder.createDirectory())
            return fail (failure, "cannot create the folder " + folder.getFullPathName());
    }
    return {};
}
