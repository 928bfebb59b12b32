/*
 * Turns the IN arguments and an optional --files-from list into input files, each with the folder
 * it mirrors under the output folder, and then into a plan of output paths. make() resolves DIR
 * and refuses bad option mixes. It also refuses outputs that collide with each other or with an
 * input. It then groups entries into units and keeps only this shard's units. findInputs()
 * supplies the inputs through addInputs(), which expands folders. None of these checks creates
 * anything; createFolders() makes the output folders.
 */
#include "BatchPlan.h"

#include "CreatedFolders.h"
#include "FileRender.h"
#include "catalogue/FileList.h"

#include <map>

#include <algorithm>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace krel
{
using namespace juce;

namespace
{
    // What a folder gives: the lossless types, and the lossy ones FFmpeg decodes.
    const char* const audioExtensions = "wav;aif;aiff;flac;mp3;m4a;aac;opus;ogg;oga";

    File fromArgument (const String& path)
    {
        // A relative argument is taken from the working folder; an absolute one stays as it is.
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
        // sameAsInput keeps the input's extension with its dot and case, so "take.FLAC" gives
        // ".FLAC".
        return input.getFileExtension();
    }

    // A file's identity on disk, which links and case-folding names share.
    std::optional<std::pair<dev_t, ino_t>> identityOf (const File& file)
    {
        struct stat s {};
        // stat follows links, so a link and its target give the same pair; a file that does not
        // exist gives none.
        if (::stat (file.getFullPathName().toRawUTF8(), &s) != 0)
            return std::nullopt;
        return std::pair (s.st_dev, s.st_ino);
    }
}

File plotFileFor (const File& output)
{
    return output.withFileExtension ("png");
}

Failure BatchPlan::make (const RenderOptions& options, BatchPlan& plan)
{
    // Reset so no entries from an earlier call remain.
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
        // Without --deliver, one entry per input with delivery -1; with it, one entry per item in
        // option order. Two items of one type give the same path, which the clash check below
        // refuses.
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

    // Outputs against inputs by identity on disk (links, hard links, case-folding file systems) and
    // by name; a set each, as a catalogue has tens of thousands of files.
    std::set<std::pair<dev_t, ino_t>> inputIdentities;
    std::set<String> inputNames;
    for (const auto& entry : plan.entries)
    {
        // Each input is known both by its path and by the path its link points to.
        inputNames.insert (entry.input.getFullPathName());
        inputNames.insert (entry.input.getLinkedTarget().getFullPathName());
        if (const auto identity = identityOf (entry.input))
            inputIdentities.insert (*identity);
    }

    std::map<String, const Entry*> byOutput;
    for (const auto& entry : plan.entries)
    {
        // An output has an identity only if it already exists, so a fresh path is checked by name
        // alone.
        const auto identity = identityOf (entry.output);
        if (inputNames.count (entry.output.getFullPathName()) > 0
            || inputNames.count (entry.output.getLinkedTarget().getFullPathName()) > 0
            || (identity && inputIdentities.count (*identity) > 0))
            return fail (usageError, "the output folder holds the input " + entry.output.getFullPathName()
                                     + ", which would be overwritten; choose another --out-dir or --format");

        // With --plot the picture path is claimed too: deliveries of WAV and FLAC give out/a.wav
        // and out/a.flac, which both want out/a.png, so the plan is refused.
        for (const auto& written : options.plot ? Array<File> { entry.output, plotFileFor (entry.output) }
                                                : Array<File> { entry.output })
        {
            const auto key = written.getFullPathName();
            if (const auto clash = byOutput.find (key); clash != byOutput.end())
                return fail (usageError, "two inputs would write " + key + ": " + clash->second->input.getFullPathName()
                                         + " and " + entry.input.getFullPathName());
            // The map points into plan.entries, which this loop does not change.
            byOutput[key] = &entry;
        }
    }

    // Units are numbered and listedFiles counted from the whole list before sharding, so the
    // numbers do not depend on this shard's part.
    plan.assignUnits (options);
    plan.listedFiles = (int) plan.entries.size();
    if (! options.shard.isWholeList())
        plan.entries.erase (std::remove_if (plan.entries.begin(), plan.entries.end(),
                                            [&options] (const Entry& e) { return ! options.shard.takes (e.unit); }),
                            plan.entries.end());
    return {};
}

void BatchPlan::assignUnits (const RenderOptions& options)
{
    // An input's outputs (--deliver) stay together, and an album's files: all of them with --album,
    // those of one folder with --album-per-folder.
    std::map<String, int> units;
    for (auto& entry : entries)
    {
        // Without --album, each input is its own unit, shared by all its deliveries. With
        // --album-per-folder, one unit per parent folder. With --album alone, the empty key puts
        // every entry in unit 0.
        const auto key = ! options.album         ? entry.input.getFullPathName()
                         : options.albumPerFolder ? entry.input.getParentDirectory().getFullPathName()
                                                  : String();
        // emplace keeps the first number given to a key: keys x, x, y become units 0, 0, 1.
        entry.unit = units.emplace (key, (int) units.size()).first->second;
    }
}

Failure BatchPlan::findInputs (const RenderOptions& options, std::vector<Input>& inputs)
{
    // IN arguments come first and take no prefix; the list's lines follow.
    for (const auto& argument : options.inputPaths)
        if (auto added = addInputs (options, fromArgument (argument), {}, inputs); added.failed())
            return added;

    if (options.filesFrom.isEmpty())
        return {};

    // A list's files keep their folders under DIR, as the list names them: a catalogue's albums
    // have tracks of the same names.
    StringArray listed;
    if (auto read = FileList::read (options.filesFrom, listed); read.failed())
        return fail (usageError, read.getErrorMessage());
    // An empty list is an error only when no IN argument was given either.
    if (listed.isEmpty() && options.inputPaths.isEmpty())
        return fail (usageError, "the list of files " + options.filesFrom + " names no file");

    const auto workingFolder = File::getCurrentWorkingDirectory();
    const auto mirrored = [&workingFolder] (const File& folder)
    {
        // The working folder itself mirrors to nothing; a folder inside it to its relative path;
        // anything else to its full path without the leading slash, e.g. /music/a to "music/a".
        if (folder == workingFolder)
            return String();
        // Outside the working folder, the whole path, as an archive keeps it.
        return folder.isAChildOf (workingFolder) ? folder.getRelativePathFrom (workingFolder)
                                                  : folder.getFullPathName().trimCharactersAtStart ("/");
    };
    for (const auto& line : listed)
    {
        const auto path = fromArgument (line);
        // A listed folder mirrors itself, a listed file its parent folder.
        const auto prefix = mirrored (path.isDirectory() ? path : path.getParentDirectory());
        if (auto added = addInputs (options, path, prefix, inputs); added.failed())
            return added;
    }
    return {};
}

Failure BatchPlan::addInputs (const RenderOptions& options, const File& path, const String& prefix,
                              std::vector<Input>& inputs)
{
    const auto under = [&prefix] (const String& folder)
    {
        // Joins prefix and subfolder, leaving out whichever is empty so no stray slash appears.
        return prefix.isEmpty() ? folder : folder.isEmpty() ? prefix : prefix + "/" + folder;
    };

    if (! path.isDirectory())
    {
        inputs.push_back ({ path, prefix });   // a missing or unreadable file fails on its own, the others carry on
        return {};
    }

    // Sorted so that the input order, and with it unit numbers and report order, does not follow
    // the order the system lists files in.
    auto files = path.findChildFiles (File::findFiles, options.recursive, "*", File::FollowSymlinks::noCycles);
    files.sort();
    int found = 0;
    for (const auto& f : files)
        if (f.hasFileExtension (audioExtensions) && ! f.isHidden() && ! f.getFileName().startsWithChar ('.'))
        {
            const auto folder = f.getParentDirectory();
            inputs.push_back ({ f, under (folder == path ? String() : folder.getRelativePathFrom (path)) });
            ++found;
        }

    // A folder with no audio files is a usage error even when other arguments found files.
    if (found == 0)
        return fail (usageError, "no audio files (.wav, .aif, .aiff, .flac, .mp3, .m4a, .aac, .opus, .ogg) in "
                                 + path.getFullPathName() + (options.recursive ? "" : " (--recursive takes subfolders)"));
    return {};
}

Failure BatchPlan::createFolders() const
{
    for (const auto& entry : entries)
    {
        // Each entry's folder is passed on, repeated folders included; the first error stops the
        // loop.
        const auto folder = entry.output.getParentDirectory();
        if (auto created = CreatedFolders::instance().create (folder); created.failed())
            return fail (failure, created.getErrorMessage());
    }
    return {};
}
} // namespace krel
