// The functions are inline in the header; this file gives the library an object of its own.
#include "licensedb/internal/fastlog/fastlog.h"
