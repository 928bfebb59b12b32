#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

namespace krel
{
// What one run of krel-render gave back.
struct ToolResult
{
    int status = -1;
    std::string out, err;
};

enum class Display { inherited, none };

// Runs the built krel-render with these arguments, capturing stdout and stderr apart. Display::none
// removes DISPLAY and WAYLAND_DISPLAY from its environment: the tests run under Xvfb, which would hide
// a dependence on a display.
ToolResult runRender (const std::vector<std::string>& arguments, Display display = Display::inherited);

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();

    const juce::File& get() const   { return folder; }
    juce::File operator/ (const char* name) const   { return folder.getChildFile (name); }

private:
    juce::File folder;
};

// Every file in a folder, hidden ones too, with its bytes: two snapshots are equal when nothing
// was added, removed or changed.
std::map<juce::String, juce::MemoryBlock> snapshotOf (const juce::File& folder);

inline std::string pathOf (const juce::File& f)   { return f.getFullPathName().toStdString(); }
} // namespace krel
