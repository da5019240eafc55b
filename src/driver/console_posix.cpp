// On POSIX a program's terminal belongs to whoever started it, and stays.
#include "driver/console.h"

namespace trovek {

void keepOwnConsoleOpen(int) {}

}  // namespace trovek
