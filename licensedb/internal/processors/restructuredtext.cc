// RestructuredText(): renders the document and takes its text, as HTML() would from the HTML.
// The renderer keeps all of its state per call, so conversions need no lock and run in parallel.
#include <exception>

#include "licensedb/internal/processors/markup.h"
#include "licensedb/internal/processors/rst.h"

namespace licensedb::internal::processors {

std::string RestructuredText(std::string_view source) {
  // Nothing in the conversion throws but a failed allocation; that must not cross into the
  // caller, and a converter never fails, so it yields no text.
  try {
    return restructuredTextDirect(source);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace licensedb::internal::processors
