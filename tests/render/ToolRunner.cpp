/*
 * Gives the render tests their working pieces. ScratchFolder makes a folder with a unique name
 * under the temporary folder when it is built and deletes it with everything in it when it goes.
 * snapshotOf maps each file's relative path to its bytes. runRender starts a RenderProcess and
 * returns what its wait gives.
 */
#include "render/ToolRunner.h"

#include "render/RenderProcess.h"

namespace krel
{
using namespace juce;

// A unique name: CTest runs several test processes at once.
ScratchFolder::ScratchFolder()
    : folder (File::getSpecialLocation (File::tempDirectory).getChildFile ("krel-render-test-" + Uuid().toString()))
{
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    folder.deleteRecursively();
}

std::map<String, MemoryBlock> snapshotOf (const File& folder)
{
    std::map<String, MemoryBlock> files;
    for (const auto& f : folder.findChildFiles (File::findFilesAndDirectories, true))
    {
        MemoryBlock bytes;
        if (f.existsAsFile())
            f.loadFileAsData (bytes);
        // Directories are entered with an empty block, so a folder added with nothing in it still
        // changes the snapshot.
        files[f.getRelativePathFrom (folder)] = bytes;
    }
    return files;
}

ToolResult runRender (const std::vector<std::string>& arguments, Display display)
{
    RenderProcess process (arguments, display);
    return process.wait();
}
} // namespace krel
