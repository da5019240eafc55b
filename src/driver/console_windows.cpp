// On Windows: a console that only trovek.exe is attached to closes with it.
#include "driver/console.h"

#include <conio.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "driver/messages.h"
#include "textio/stop_request.h"

namespace trovek {
namespace {

bool isConsole(DWORD stream) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(stream), &mode) != 0;
}

// A program that started trovek.exe in its own console (cmd, PowerShell, a
// terminal) is attached to it too, and keeps it open.
bool aloneInConsole() {
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

}  // namespace

void keepOwnConsoleOpen(int status) {
    if (status == 0 && !anythingSaid()) return;
    if (!aloneInConsole() || !isConsole(STD_INPUT_HANDLE) || !isConsole(STD_OUTPUT_HANDLE) ||
        !isConsole(STD_ERROR_HANDLE))
        return;
    reportFailure("press a key to close this window");
    // A key pressed while the run went on does not close the window unread.
    FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
    const SafePoint waiting;
    _getch();
}

}  // namespace trovek
