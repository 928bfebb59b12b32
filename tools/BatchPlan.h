#pragma once

#include "RenderOptions.h"
#include "RenderStatus.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace krel
{
// Which output each input of `--out-dir DIR IN...` becomes. Files land in DIR by their own name;
// a folder's audio files (and with --recursive its subfolders', mirrored) land in DIR too; the
// files of a --files-from list keep their folders under DIR. With --shard, only this machine's
// part of the list: whole units (an input's outputs, or an album) in turn. The
// extension comes from --format or the input. Refuses, before anything is written, a plan in which
// two inputs share an output or an output would replace an input.
struct BatchPlan
{
    struct Entry
    {
        juce::File input, output;
        int delivery = -1;   // the --deliver item it writes, or -1
        int unit = 0;        // what stays together: its input's outputs, or its album
    };

    std::vector<Entry> entries;   // this shard's part of the list
    int listedFiles = 0;          // outputs in the whole list

    static Failure make (const RenderOptions& options, BatchPlan& plan);

    // The files the IN arguments name: files as given, folders' audio files (subfolders' with
    // --recursive), each with its folder relative to the IN it came from.
    struct Input
    {
        juce::File file;
        juce::String relativeFolder;
    };
    static Failure findInputs (const RenderOptions& options, std::vector<Input>& inputs);
    // A file as given, or a folder's audio files; their folders under DIR start with `prefix`.
    static Failure addInputs (const RenderOptions& options, const juce::File& path, const juce::String& prefix,
                              std::vector<Input>& inputs);

    // Numbers the units in the order they first appear.
    void assignUnits (const RenderOptions& options);

    // Creates DIR and the mirrored subfolders.
    Failure createFolders() const;

    juce::File outputDirectory;
};

// The picture written beside an output.
juce::File plotFileFor (const juce::File& output);
} // namespace krel
