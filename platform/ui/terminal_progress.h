// The terminal progress window: the component's progress window drawn on
// standard error, when that is a terminal (nothing is written otherwise).
// OpenProgress prints its title on a line of its own; each percent update
// redraws, in place, a bar and the last text exactly as given (its line
// feeds kept); CloseProgress leaves the last state on the screen.
#ifndef DOVETAIL_PLATFORM_UI_TERMINAL_PROGRESS_H_
#define DOVETAIL_PLATFORM_UI_TERMINAL_PROGRESS_H_

#include "platform/automation/unknown.h"

namespace dovetail {

// {E113F938-71A9-4CA8-B212-85A71217CBF2}
constexpr CLSID CLSID_TerminalProgress = {
    0xE113F938, 0x71A9, 0x4CA8, {0xB2, 0x12, 0x85, 0xA7, 0x12, 0x17, 0xCB, 0xF2}};

// Creates a window drawing on `fd` when it is a terminal, and asks it for
// `riid` (IID_IDispatch or IID_IUnknown).
HRESULT CreateTerminalProgress(int fd, REFIID riid, void** object);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_UI_TERMINAL_PROGRESS_H_
