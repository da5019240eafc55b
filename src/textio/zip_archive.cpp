#include "textio/zip_archive.h"
