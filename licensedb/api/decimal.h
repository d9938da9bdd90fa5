// The shortest decimal of a 32-bit float, as the JSON reports write confidences, for any caller
// that must round a confidence the way a report does. Pure function; safe from any thread.
#pragma once

#include <string>

#include "licensedb/api/error.h"
#include "licensedb/api/export.h"

namespace licensedb::api {

// Appends the shortest decimal that reads back as `value`, in plain notation unless the magnitude
// is below 1e-6 or at least 1e21 (then exponent notation without leading exponent zeros, 1e-7).
// Fails on NaN and infinities ("unsupported value: NaN", "+Inf", "-Inf"), appending nothing.
VERDAXIS_EXPORT Expected<void> AppendShortestDecimal(std::string& out, float value);

}  // namespace licensedb::api
