#include "PluginHost.h"

namespace krel
{
using namespace juce;

namespace
{
    // A VST3 may be named by its bundle or by any file inside it.
    File enclosingBundle (File f, const String& extension)
    {
        for (auto candidate = f; candidate.getParentDirectory() != candidate; candidate = candidate.getParentDirectory())
            if (candidate.hasFileExtension (extension))
                return candidate;
        return f;
    }
}

PluginHost::PluginHost (Kind k, const File& bundleToLoad, const String& uri)
    : kind (k),
      bundle (enclosingBundle (bundleToLoad, k == Kind::vst3 ? "vst3" : "lv2")),
      lv2Uri (uri)
{
    if (kind == Kind::vst3)
        format = std::make_unique<VST3PluginFormat>();
   #if JUCE_PLUGINHOST_LV2
    else
        format = std::make_unique<LV2PluginFormat>();
   #endif
}

Result PluginHost::findLv2Shadow() const
{
    // The LV2 host reads the usual folders (~/.lv2 and the system's) first, and the first bundle
    // it finds for a URI wins: an installed copy would be tested in place of the built one.
    const auto quotedUri = "<" + lv2Uri + ">";

    for (int i = 0; i < format->getDefaultLocationsToSearch().getNumPaths(); ++i)
    {
        const auto folder = format->getDefaultLocationsToSearch()[i];
        for (const auto& other : folder.findChildFiles (File::findDirectories, false, "*.lv2"))
            if (other != bundle && other.getChildFile ("manifest.ttl").loadFileAsString().contains (quotedUri))
                return Result::fail ("another bundle for " + lv2Uri + " at " + other.getFullPathName()
                                     + " would be loaded instead of " + bundle.getFullPathName()
                                     + "; run with HOME set to a folder without it");
    }

    return Result::ok();
}

Result PluginHost::load()
{
    if (format == nullptr)
        return Result::fail ("this build hosts no " + getKindName() + " plug-ins");

    if (! bundle.exists())
        return Result::fail ("no plug-in at " + bundle.getFullPathName());

    OwnedArray<PluginDescription> found;

    if (kind == Kind::vst3)
        format->findAllTypesForFile (found, bundle.getFullPathName());
    else
    {
        if (auto shadow = findLv2Shadow(); shadow.failed())
            return shadow;

        // The usual folders are read already; reading one again makes the LV2 library warn about
        // every plug-in in it.
        const auto folder = bundle.getParentDirectory();
        const auto usual = format->getDefaultLocationsToSearch();
        bool known = false;
        for (int i = 0; i < usual.getNumPaths(); ++i)
            known = known || usual[i] == folder;
        if (! known)
            format->searchPathsForPlugins (FileSearchPath (folder.getFullPathName()), false, false);
        format->findAllTypesForFile (found, lv2Uri);
    }

    if (found.isEmpty())
        return Result::fail ("the " + getKindName() + " host finds no plug-in in " + bundle.getFullPathName());

    description = *found.getFirst();
    return Result::ok();
}

std::unique_ptr<AudioPluginInstance> PluginHost::createInstance (double sampleRate, int blockSize, String& error)
{
    return format->createInstanceFromDescription (description, sampleRate, blockSize, error);
}

void pumpMessages (int milliseconds)
{
    MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = Time::getMillisecondCounter() + (uint32) timeoutMilliseconds;
    while (! condition())
    {
        if (Time::getMillisecondCounter() > end)
            return false;
        pumpMessages (5);
    }
    return true;
}
} // namespace krel
