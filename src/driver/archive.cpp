#include "driver/archive.h"

namespace trovek {

int convertArchive(InputFile&, const std::string&) { return 1; }

}  // namespace trovek
