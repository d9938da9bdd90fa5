#include <string>

#include <benchmark/benchmark.h>

#include "licensedb/internal/copyright/copyright.h"
