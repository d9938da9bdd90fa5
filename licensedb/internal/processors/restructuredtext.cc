// RestructuredText(): renders the document to HTML and takes the text of that HTML.
// The renderer keeps all of its state per call, so conversions need no lock and run in parallel.
#include "licensedb/internal/processors/html2text.h"
#include "licensedb/internal/processors/markup.h"
#include "licensedb/internal/processors/rst.h"

namespace licensedb::internal::processors {

std::string RestructuredText(std::string_view source) {
  return HTML(RenderRestructuredText(source));
}

}  // namespace licensedb::internal::processors
