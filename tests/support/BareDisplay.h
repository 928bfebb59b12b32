#pragma once

namespace krel
{
// On Linux: gives a display without a window manager (Xvfb) the window-manager protocol atoms
// that every desktop has. JUCE 7.0.5 reads them once and then uses WM_PROTOCOLS and WM_STATE on each
// new window without checking that they exist; Xlib ends the process on the error. Must run before
// JUCE opens the display.
// Does nothing elsewhere.
void createWindowManagerAtoms();
} // namespace krel
