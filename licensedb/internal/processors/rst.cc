// A compact reStructuredText renderer: a block parser over indentation-stripped lines that emits a
// list of events, then an inline pass that renders text runs once all targets are known, into a
// sink that either builds the HTML or hands its tokens straight to the text writer. The renderer
// keeps all of its state per call, so RestructuredText() needs no lock and runs in parallel. Its
// pieces: rst_lines.cc, rst_blocks.cc, rst_tables.cc, rst_inline.cc and rst_sinks.cc.
#include "licensedb/internal/processors/rst.h"

#include <exception>
#include <string>
#include <string_view>

#include "licensedb/internal/processors/html2text_internal.h"
#include "licensedb/internal/processors/markup.h"
#include "licensedb/internal/processors/rst_internal.h"

namespace licensedb::internal::processors {

using rst::Document;
using rst::HtmlSink;
using rst::TextSink;

std::string renderRestructuredText(std::string_view source) {
  Document doc(source);
  doc.Parse(source);
  HtmlSink out(source.size() + source.size() / 4 + 64);
  doc.Emit(out);
  return out.Take();
}

std::string restructuredTextDirect(std::string_view source) {
  Document doc(source);
  doc.Parse(source);
  TextWriter writer(source.size());
  TextSink out(writer);
  doc.Emit(out);
  out.Finish();
  return writer.Take();
}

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
