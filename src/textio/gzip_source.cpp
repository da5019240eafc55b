#include "textio/gzip_source.h"
