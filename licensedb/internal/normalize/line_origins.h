// Where the lines of a normalized text come from in the raw text. Normalization never joins or
// splits the lines that it keeps (it drops empty lines and some whole lines: copyright notices,
// "all rights reserved", a lone "license"), so each line of LicenseText(raw, 1) is the
// normalized form of one raw line. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace licensedb::internal::normalize {

// The line of `raw` (from 1) that each line of `normalized`, LicenseText(raw, 1), comes from; 0
// for a line that comes from none (the empty line that a license heading leaves). Raw lines end
// at "\n", "\r\n" or a lone "\r", as normalization reads them. Each normalized line is matched,
// in order, with the next raw line whose normalized form it is (searched a bounded way ahead); a
// line that matches none takes the next raw line that normalization keeps anything of.
std::vector<int32_t> LineOrigins(std::string_view raw, std::string_view normalized);

}  // namespace licensedb::internal::normalize
