#include "BareDisplay.h"

// This file talks to the X server directly, through the framework's X11 symbols.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

namespace krel
{
void createWindowManagerAtoms()
{
   #if JUCE_LINUX
    auto* x11 = juce::X11Symbols::getInstance();
    if (! x11->loadAllSymbols())
        return;
    // The framework unloads libX11 when it shuts down. Kept mapped to the end, so the leak checker can
    // still name the library that holds the open connection below (tests/lsan.supp).
    dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    // The connection stays open until the process ends: an X server that loses its last client
    // resets itself and forgets every atom.
    if (auto* display = x11->xOpenDisplay (nullptr))
        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            x11->xInternAtom (display, name, False);
   #endif
}
} // namespace krel
