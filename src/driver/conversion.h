// The engine's headers moved to src/engine; this name stays until every include
// names the new folder.
#pragma once
#include "engine/conversion.h"
