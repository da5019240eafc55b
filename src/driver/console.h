// A console of trovek.exe's own. Started by a double-click, or by a file
// dropped on it, trovek.exe is the only process of a console that Windows
// closes as the process ends, taking every message with it.
#pragma once

namespace trovek {

// Called last, as the process is about to end with `status`. Where trovek is
// the only process of its console and its standard input, output and error
// are all that console, and something was said (a message, an answer, the
// usage text, or a failure's status): says in one line that a key closes
// the window, and waits for one; a stop signal meanwhile ends the process.
// Nothing anywhere else: started from a console or a script, with a stream
// redirected, or on POSIX.
void keepOwnConsoleOpen(int status);

}  // namespace trovek
