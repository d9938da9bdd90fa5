/*
 * Turns archives of license texts, and the XML templates found for them, into a spans file and one
 * report per text. Generate reads the archives, sorts the texts by key and lets worker threads
 * claim them by index; processText then normalizes a text, aligns it with its template and fills
 * the span and report slots of that index. The workers change nothing in common but the index
 * counter, and the spans file is formatted once they have joined. FormatReport works from the
 * finished reports alone.
 */
#include "tools/templates/generator.h"
#include "licensedb/internal/db/word_index.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "licensedb/internal/normalize/normalize.h"
#include "tools/templates/archive.h"
#include "tools/templates/placement.h"
#include "tools/templates/spans_file.h"
#include "tools/templates/template.h"

namespace verdaxis::tools::templates {
namespace {

namespace api = licensedb::api;

// Header lines come after the text's own spans of equal range.
constexpr int64_t kHeaderOrder = int64_t{1} << 40;

bool readFile(const std::filesystem::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The XML of `id`: DIR/ID.xml, or DIR/exceptions/ID.xml for an exception.
std::filesystem::path xmlPathOf(const std::string& dir, const std::string& id) {
  const std::filesystem::path base(dir);
  for (const std::filesystem::path& p :
       {base / (id + ".xml"), base / "exceptions" / (id + ".xml")}) {
    // With an error_code a failed lookup counts as no file instead of throwing; an exception that
    // left a worker thread would end the process.
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  return {};
}

// Trouble with the XML becomes a note, not an error, so one bad file does not stop the run. Dump
// files are named by key, which Generate keeps unique, so calls on different threads write
// different files.
void processText(const GenerateOptions& options, const ArchiveText& text, TextSpans& spans,
                 TextReport& report) {
  const std::string normalized = licensedb::internal::normalize::LicenseText(text.raw, 1);
  // Set before the XML is looked for, so that each early return below leaves a complete entry with
  // an empty span list. Length and hash are those of the normalized text, whose byte offsets the
  // spans use.
  spans = {text.key,
           static_cast<int64_t>(normalized.size()),
           licensedb::internal::db::HashWord(normalized),
           {}};
  report.key = text.key;
  if (!options.dumpDir.empty()) {
    std::ofstream(std::filesystem::path(options.dumpDir) / (text.key + ".txt"), std::ios::binary)
        << normalized;
  }
  // Looked up by id, not key: the text with key deprecated_Acme-1.0 and id Acme-1.0 reads
  // Acme-1.0.xml.
  const std::filesystem::path path = xmlPathOf(options.xmlDir, text.id);
  if (path.empty()) return;
  std::string xml;
  if (!readFile(path, xml)) {
    report.notes.push_back("cannot read " + path.string());
    return;
  }
  auto parsed = ReadLicenseTemplate(xml);
  if (!parsed) {
    report.notes.push_back(path.string() + ": " + parsed.error().Text());
    return;
  }
  // Set only once the XML has parsed. FormatReport lists a text whose XML failed among those
  // without XML, and its note tells the difference.
  report.xml = path.lexically_relative(options.xmlDir).string();
  if (!options.dumpDir.empty()) {
    std::ofstream dump(std::filesystem::path(options.dumpDir) / (text.key + ".template"),
                       std::ios::binary);
    dump << DescribeTemplate(parsed->text) << "\n";
    if (parsed->header) dump << "\nheader:\n" << DescribeTemplate(*parsed->header) << "\n";
  }
  if (parsed->id != text.id) report.notes.push_back("its XML names " + parsed->id);
  if (text.key != text.id && !parsed->deprecated) {
    report.notes.push_back("deprecated in the archive, not in its XML");
  }
  for (const std::string& note : parsed->text.notes) report.notes.push_back("text: " + note);

  Placement placed = PlaceTemplate(parsed->text, normalized);
  report.requiredWords = placed.requiredWords;
  report.matchedRequired = placed.matchedRequired;
  report.unplaced = std::move(placed.unplaced);
  for (std::string& note : placed.notes) report.notes.push_back(std::move(note));
  for (const TemplateSpan& s : parsed->text.spans)
    report.insideHeaders += s.kind == SpanKind::kHeader;
  spans.spans = std::move(placed.spans);

  if (parsed->header) {
    report.outsideHeader = true;
    for (const std::string& note : parsed->header->notes) report.notes.push_back("header: " + note);
    HeaderPlacement header = PlaceHeader(*parsed->header, normalized, kHeaderOrder);
    report.outsideExpressed = header.expressed;
    report.headerReason = header.reason;
    for (PlacedSpan& s : header.spans) spans.spans.push_back(std::move(s));
    // Both lists come sorted, but appending one to the other breaks the order. For equal ranges
    // the text's spans stay first, since header orders start at 2^40.
    SortSpans(spans.spans);
  }
  for (const PlacedSpan& s : spans.spans) report.spanKinds.push_back(s.kind);
}

std::string percent(double share) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", 100.0 * share);
  return buf;
}

}  // namespace

api::Expected<Generated> Generate(const GenerateOptions& options) {
  std::vector<ArchiveText> texts;
  std::set<std::string> keys;
  for (const std::string& archive : options.archives) {
    auto read = ReadTextArchive(archive);
    if (!read) return api::Fail(read.error());
    for (ArchiveText& t : *read) {
      // The set covers all archives, so a key repeated within one archive fails as well as one
      // found in two. No thread runs yet, so returning here leaves nothing to join.
      if (!keys.insert(t.key).second) return api::Fail(archive + ": " + t.key + " twice");
      texts.push_back(std::move(t));
    }
  }
  // Makes the result independent of the archives' order; with unique keys there are no ties for
  // std::sort to order freely.
  std::sort(texts.begin(), texts.end(),
            [](const ArchiveText& a, const ArchiveText& b) { return a.key < b.key; });

  // Sized before any thread starts: the slots do not move, and each is written by the one worker
  // that claimed its index.
  std::vector<TextSpans> spans(texts.size());
  Generated out;
  out.reports.resize(texts.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    // Each fetch_add hands out an index once. A worker stops at its first index past the end, so 3
    // texts and 2 workers leave the counter at 5.
    for (size_t k; (k = next.fetch_add(1)) < texts.size();) {
      processText(options, texts[k], spans[k], out.reports[k]);
    }
  };
  // hardware_concurrency may return 0, which becomes 1. The calling thread is a worker too, so a
  // value of 8 starts 7 threads.
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
  std::vector<std::thread> pool;
  for (unsigned w = 1; w < workers; ++w) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  out.file = FormatSpansFile(spans, options.release);
  return out;
}

std::string FormatReport(const Generated& g) {
  std::string out = "Alignment (share of the template's required words matched):\n";
  for (const TextReport& r : g.reports) {
    out += "  " + r.key + "\t";
    if (r.xml.empty()) {
      out += "no XML\n";
      continue;
    }
    out += percent(r.Share()) + " (" + std::to_string(r.matchedRequired) + "/" +
           std::to_string(r.requiredWords) + ")\t" + std::to_string(r.spanKinds.size()) + " spans";
    if (!r.unplaced.empty()) out += ", " + std::to_string(r.unplaced.size()) + " not placed";
    out += "\n";
  }

  std::vector<const TextReport*> withXml;
  std::map<std::string, int64_t> byKind, unplacedByKind;
  int64_t insideTexts = 0, insideSpans = 0, outside = 0, expressed = 0;
  int64_t required = 0, matched = 0;
  out += "\nTexts without XML:";
  for (const TextReport& r : g.reports) {
    if (r.xml.empty()) {
      out += " " + r.key;
      continue;
    }
    withXml.push_back(&r);
    for (const std::string& k : r.spanKinds) ++byKind[k];
    // An entry starts with its kind, so "optional at word 40 ..." counts under "optional".
    for (const std::string& u : r.unplaced) ++unplacedByKind[u.substr(0, u.find(' '))];
    if (r.insideHeaders > 0) {
      ++insideTexts;
      insideSpans += r.insideHeaders;
    }
    outside += r.outsideHeader;
    expressed += r.outsideExpressed;
    required += r.requiredWords;
    matched += r.matchedRequired;
  }
  out += "\n\nXML spans that could not be placed:\n";
  for (const TextReport& r : g.reports) {
    for (const std::string& u : r.unplaced) out += "  " + r.key + ": " + u + "\n";
  }
  out += "\nHeaders outside the text that could not be expressed:\n";
  for (const TextReport& r : g.reports) {
    if (r.outsideHeader && !r.outsideExpressed) out += "  " + r.key + ": " + r.headerReason + "\n";
  }
  out += "\nNotes:\n";
  for (const TextReport& r : g.reports) {
    for (const std::string& n : r.notes) out += "  " + r.key + ": " + n + "\n";
  }

  // Pointers into g.reports, lowest share first; the stable sort keeps texts with equal shares in
  // key order.
  std::vector<const TextReport*> worst = withXml;
  std::stable_sort(worst.begin(), worst.end(), [](const TextReport* a, const TextReport* b) {
    return a->Share() < b->Share();
  });
  // Kinds alt 7 and title 2 give "9 (alt 7 title 2)", an empty map just "0"; substr(1) drops the
  // leading space.
  auto counts = [](const std::map<std::string, int64_t>& m) {
    int64_t total = 0;
    std::string list;
    for (const auto& [kind, count] : m) {
      total += count;
      list += " " + kind + " " + std::to_string(count);
    }
    return std::to_string(total) + (list.empty() ? "" : " (" + list.substr(1) + ")");
  };
  // The overall share is taken over all words, so long texts weigh more than in a mean of shares.
  // The placed count takes the kind "header" alone; spans of outside headers are headerpart and
  // headeralt.
  out += "\nSummary: " + std::to_string(g.reports.size()) + " texts, " +
         std::to_string(withXml.size()) + " with XML\n  span lines: " + counts(byKind) +
         "\n  required words matched: " + std::to_string(matched) + " of " +
         std::to_string(required) + " (" +
         percent(required == 0 ? 1.0 : static_cast<double>(matched) / required) + ")" +
         "\n  template spans not placed: " + counts(unplacedByKind) +
         "\n  headers inside the text: " + std::to_string(insideSpans) + " in " +
         std::to_string(insideTexts) + " texts, " +
         std::to_string(byKind.contains("header") ? byKind.at("header") : 0) +
         " placed; outside it: " + std::to_string(outside) + ", " + std::to_string(expressed) +
         " expressed, " + std::to_string(outside - expressed) + " not\n  worst aligned:";
  for (size_t k = 0; k < worst.size() && k < 10; ++k) {
    out += " " + worst[k]->key + " " + percent(worst[k]->Share());
  }
  out += "\n";
  return out;
}

}  // namespace verdaxis::tools::templates
