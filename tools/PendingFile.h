#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

namespace krel
{
// A hidden temporary beside a target (named by TemporaryName), registered with
// PendingFileRegistry from before it exists until it is renamed over the target or deleted, so that
// an interrupt removes it. The target is untouched until publish(), which keeps the owner (where the
// user may set it) and the permissions of a file it replaces.
class PendingFile
{
public:
    explicit PendingFile (const juce::File& target);
    ~PendingFile();   // discard()

    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    // Creates the temporary (replacing one made earlier) and gives its descriptor, open for writing.
    juce::Result create (int& fileDescriptor);

    // Renames the temporary over the target.
    juce::Result publish();

    // Deletes the temporary, if there is one.
    void discard();

    bool exists() const                     { return created; }
    const juce::File& getFile() const       { return temporary; }
    const juce::File& getTarget() const     { return target; }

    // The whole of a small file (a picture, a report) written through a temporary and published.
    static juce::Result write (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContents);

private:
    juce::Result keepTargetOwnerAndPermissions() const;

    juce::File target, temporary;
    std::string temporaryPath;   // registered, so unchanged, while the temporary exists
    bool created = false;
};
} // namespace krel
