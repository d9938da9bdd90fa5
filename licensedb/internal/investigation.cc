// Candidate selection by name, pointer files, conversion and the merge of per-file answers.

#include "licensedb/internal/investigation.h"

#include <algorithm>
#include <array>

#include "licensedb/api/text.h"
#include "licensedb/internal/db/differences_internal.h"
#include "licensedb/internal/db/readme_internal.h"
#include "licensedb/internal/declared/manifest.h"
#include "licensedb/internal/investigation_internal.h"
#include "licensedb/internal/nlp/readme.h"
#include "licensedb/internal/normalize/normalize.h"
#include "licensedb/internal/processors/html2text.h"
#include "licensedb/internal/processors/markup.h"
#include "licensedb/internal/shared_database.h"

#include <memory>
#include <optional>

namespace licensedb::internal {

namespace {

std::string joinAlternatives(const std::vector<std::string>& alternatives) {
  std::string joined;
  for (size_t i = 0; i < alternatives.size(); ++i) {
    if (i > 0) joined += '|';
    joined += alternatives[i];
  }
  return joined;
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
    s.replace(pos, from.size(), to);
  }
  return s;
}

std::string format(std::string_view tmpl, const std::string& arg) {
  return replaceAll(std::string(tmpl), "%s", arg);
}

// The name patterns, read-only once made. Each is compiled on its first use, so that a run
// compiles only those it needs (most need only the license file name).
struct Patterns {
  std::vector<std::string> alternatives = {
      R"(li[cs]en[cs]e(s?))",
      "legal",
      R"(copy(left|right|ing))",
      "unlicense",
      R"(l?gpl([-_ v]?)(\d\.?\d)?)",
      "bsd",
      "mit",
      "apache",
  };
  std::vector<std::string> readmeExtensions = {"", ".md", ".rst", ".html", ".txt"};
  std::string referenceText =
      format(R"((?i)[^\s]+/[^/\s]*(%s)[^\s]*)", joinAlternatives(alternatives));
};

// Extensions of files that hold code or data (or a document that is not text), never a license
// text that can be read, whatever their name says ("mit.py", "license.json").
constexpr std::string_view kCodeExtensions[] = {
    ".a",     ".bash", ".bat", ".c",    ".cc",    ".cfg",  ".cjs",  ".class", ".clj",
    ".cmake", ".conf", ".cpp", ".cs",   ".css",   ".cxx",  ".dart", ".dll",   ".erl",
    ".exe",   ".ex",   ".exs", ".gif",  ".go",    ".gz",   ".h",    ".hh",    ".hpp",
    ".hs",    ".ico",  ".ini", ".jar",  ".java",  ".jl",   ".jpeg", ".jpg",   ".js",
    ".json",  ".jsx",  ".kt",  ".lock", ".lua",   ".m",    ".mjs",  ".ml",    ".o",
    ".pdf",   ".php",  ".pl",  ".pm",   ".png",   ".py",   ".pyc",  ".rb",    ".rs",
    ".scala", ".sh",   ".so",  ".svg",  ".swift", ".toml", ".ts",   ".yaml",  ".yml",
};

// Extensions that a license text comes with, dropped before a name is compared with identifiers.
constexpr std::string_view kTextExtensions[] = {".txt", ".md", ".rst", ".html", ".htm", ".text"};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

const RE2& licenseFileNamePattern() {
  static const RE2 re(
      format(R"(^(|.*[-_. ])(%s)(|[-_. ].*)$)", joinAlternatives(patterns().alternatives)));
  return re;
}

const RE2& licenseDirectoryPattern() {
  static const RE2 re(format(R"(^(%s)$)", joinAlternatives(patterns().alternatives)));
  return re;
}

// Short forms that name a license alone, once a text extension is dropped.
const RE2& shortFormPattern() {
  static const RE2 re(
      R"(^(?:(?:a|l)?gpl|ofl|mpl|epl|cddl|apache|artistic)(?:[-_ ]?v?\d+(?:\.\d+)*)?)"
      R"((?:\+|-only|-or-later)?$)");
  return re;
}

const RE2& readmeFileNamePattern() {
  static const RE2 re(replaceAll(
      format(R"(^(readme|guidelines)(%s)$)", joinAlternatives(patterns().readmeExtensions)), ".",
      R"(\.)"));
  return re;
}

// The last path element once trailing "/" are dropped: "." for the empty path, "/" for "/".
std::string_view baseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return path;
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The text from the last "." of the last element to the end; empty when it has none.
std::string_view extension(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (path[i - 1] == '/') break;
    if (path[i - 1] == '.') return path.substr(i - 1);
  }
  return {};
}

std::string convert(std::string content, std::string_view path, const ConverterTable& converters) {
  auto it = converters.find(std::string(extension(path)));
  if (it == converters.end()) return content;
  return it->second(content);
}

// Files this short may hold nothing but the path of the real license file.
constexpr size_t kPointerFileLimit = 128;

std::string cutMessage(const std::string& path, size_t limit) {
  return path + ": cut at " + std::to_string(limit) +
         " bytes; only that start of the file is examined";
}

// The first filer::kReadLimit bytes of `path`, or nothing when it cannot be read. A failure other
// than finding nothing there goes to `warn`, after `context`; so does a cut.
std::optional<std::string> readCandidate(const filer::Filer& filer, const std::string& path,
                                         const WarningSink& warn, std::string_view context = {}) {
  auto content = filer.ReadFile(path, filer::kReadLimit);
  if (!content) {
    if (warn && !filer::IsMissing(content.error())) {
      warn(std::string(context) + content.error().Text());
    }
    return std::nullopt;
  }
  if (content->Cut && warn) warn(cutMessage(path, filer::kReadLimit));
  return std::move(content->Data);
}

}  // namespace

std::string toLower(std::string_view s) { return api::LowerCase(s, api::InvalidByte::Replacement); }

std::string_view trimSpace(std::string_view s) {
  auto spaceAt = [](std::string_view t, size_t i, bool fromEnd) -> size_t {
    // Returns the byte length of the white-space character starting (or ending) at i, or 0.
    static constexpr std::string_view kMultiByte[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
        "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
        "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
    };
    unsigned char c = static_cast<unsigned char>(fromEnd ? t[i - 1] : t[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    for (std::string_view m : kMultiByte) {
      if (fromEnd ? (i >= m.size() && t.substr(i - m.size(), m.size()) == m)
                  : t.substr(i, m.size()) == m) {
        return m.size();
      }
    }
    return 0;
  };
  while (!s.empty()) {
    size_t n = spaceAt(s, 0, false);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    size_t n = spaceAt(s, s.size(), true);
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

const std::vector<std::string>& licenseNameAlternatives() { return patterns().alternatives; }
const std::string& licenseReferencePatternText() { return patterns().referenceText; }
const re2::RE2& licenseReferencePattern() {
  static const RE2 re(patterns().referenceText);
  return re;
}

bool IsLicenseDirectory(std::string_view name) {
  return RE2::PartialMatch(toLower(name), licenseDirectoryPattern());
}

const std::unordered_map<std::string, std::string>& lowerCaseIdentifiers() {
  static const std::unordered_map<std::string, std::string> ids = [] {
    std::unordered_map<std::string, std::string> out;
    for (const auto& [key, text] : sharedDatabase().licenseTexts) {
      std::string_view id = key;
      if (id.starts_with("deprecated_")) id.remove_prefix(std::string_view("deprecated_").size());
      out.emplace(toLower(id), std::string(id));
    }
    return out;
  }();
  return ids;
}

bool isLicenseFileName(std::string_view path) {
  const std::string name = toLower(baseName(path));
  const std::string_view ext = extension(name);
  const bool code = std::ranges::find(kCodeExtensions, ext) != std::end(kCodeExtensions);
  if (code) return false;
  if (RE2::PartialMatch(name, licenseFileNamePattern())) return true;
  // A license's identifier or short form, with or without a text extension.
  if (name.find_first_of("\n/") != std::string::npos) return false;
  const auto named = [](std::string_view stem) {
    if (stem.empty()) return false;
    if (RE2::FullMatch(stem, shortFormPattern())) return true;
    const auto& ids = lowerCaseIdentifiers();
    auto it = ids.find(std::string(stem));
    // Identifiers that the list spells in lower case only are names of programs ("curl",
    // "lsof") as often as of licenses.
    return it != ids.end() && it->second != stem;
  };
  if (named(name)) return true;
  const bool text = std::ranges::find(kTextExtensions, ext) != std::end(kTextExtensions);
  return text && named(std::string_view(name).substr(0, name.size() - ext.size()));
}

bool isLicenseFilePath(std::string_view path) {
  // debian/copyright names licenses but is read as the manifest it is.
  if (declared::isManifestName(path)) return false;
  if (isLicenseFileName(path)) return true;
  // REUSE keeps every license text of a project in LICENSES/, each named after its identifier.
  const size_t slash = path.find('/');
  if (slash == std::string_view::npos || slash + 1 >= path.size()) return false;
  if (path.find('/', slash + 1) != std::string_view::npos) return false;
  return toLower(path.substr(0, slash)) == "licenses";
}

bool isReadmeFileName(std::string_view path) {
  return RE2::PartialMatch(toLower(path), readmeFileNamePattern());
}

std::optional<std::pair<std::string, std::string>> ReadLicenseFile(const std::string& candidate,
                                                                   const filer::Filer& filer,
                                                                   const ConverterTable& converters,
                                                                   const WarningSink& warn) {
  // Listed candidates are there; of them only a link that leads nowhere or to a directory
  // counts as missing, and says nothing.
  auto content = readCandidate(filer, candidate, warn);
  // A failed read drops the candidate: a pointer it might hold could not have been read.
  if (!content) return std::nullopt;
  std::string path = candidate;
  if (content->size() < kPointerFileLimit) {
    std::string target(trimSpace(*content));
    // The pointer is a path from the project root, followed once. Most short files are no
    // pointer at all, so a target that is not there is no warning.
    if (auto pointed = readCandidate(filer, target, warn, "pointer file " + candidate + ": ")) {
      path = std::move(target);
      *content = std::move(*pointed);
    }
  }
  std::string text = convert(std::move(*content), path, converters);
  return std::pair{std::move(path), std::move(text)};
}

std::unordered_map<std::string, std::string> ExtractLicenseFiles(
    const std::vector<std::string>& candidates, const filer::Filer& filer,
    const ConverterTable& converters, const WarningSink& warn) {
  std::unordered_map<std::string, std::string> files;
  for (const auto& candidate : candidates) {
    if (!isLicenseFilePath(candidate)) continue;
    if (auto read = ReadLicenseFile(candidate, filer, converters, warn)) {
      files[read->first] = std::move(read->second);
    }
  }
  return files;
}

std::unordered_map<std::string, std::string> ExtractReadmeFiles(
    const std::vector<std::string>& candidates, const filer::Filer& filer,
    const ConverterTable& converters, const WarningSink& warn) {
  std::unordered_map<std::string, std::string> files;
  for (const auto& candidate : candidates) {
    if (!isReadmeFileName(candidate)) continue;
    auto content = readCandidate(filer, candidate, warn);
    if (!content) continue;
    // Converted markup keeps its badges as lines of their own: the text drops images.
    std::string badges =
        converters.contains(std::string(extension(candidate))) ? nlp::badgeLines(*content) : "";
    std::string text = convert(std::move(*content), candidate, converters);
    if (!badges.empty()) text += "\n" + badges;
    files[candidate] = std::move(text);
  }
  return files;
}

api::Expected<filer::Content> WarningFiler::ReadFile(const std::string& path, size_t limit) const {
  auto content = inner_.ReadFile(path, limit);
  const bool worth = content ? content->Cut : !filer::IsMissing(content.error());
  if (worth && warn_ && warned_.insert(path).second) {
    warn_(content ? cutMessage(path, limit) : content.error().Text());
  }
  return content;
}

void mergeFileAnswer(std::unordered_map<std::string, api::LicenseEvidence>& matches,
                     const std::string& path, const FileAnswer& answer) {
  for (const auto& [license, confidence] : answer.confidences) {
    api::LicenseEvidence& match = matches[license];
    match.Files[path] = confidence;
    if (confidence > match.Confidence) {
      match.Confidence = confidence;
      match.File = path;
      auto place = answer.places.find(license);
      match.Place = place == answer.places.end() ? api::kUnknownPlace : place->second;
      auto departure = answer.departures.find(license);
      match.Modified = departure != answer.departures.end() && departure->second.modified;
      match.Differences = departure == answer.departures.end() ? std::vector<Difference>{}
                                                               : departure->second.differences;
      match.Kind = answer.notices.contains(license) ? api::Evidence::Notice : api::Evidence::Text;
    }
  }
}

void investigateInto(std::unordered_map<std::string, api::LicenseEvidence>& matches,
                     const std::unordered_map<std::string, std::string>& candidates,
                     const Investigator& investigator) {
  for (const auto& [path, content] : candidates) {
    mergeFileAnswer(matches, path, investigator(content));
  }
}

std::string noKnownLicenseMessage(const std::string& path) {
  return path + ": no known license text";
}

std::unordered_map<std::string, api::LicenseEvidence> investigateCandidates(
    const std::unordered_map<std::string, std::string>& candidates,
    const Investigator& investigator) {
  std::unordered_map<std::string, api::LicenseEvidence> matches;
  investigateInto(matches, candidates, investigator);
  return matches;
}

std::unordered_map<std::string, api::LicenseEvidence> InvestigateReadmeTexts(
    const std::unordered_map<std::string, std::string>& candidates, const filer::Filer& filer,
    const ReadmeInvestigator& investigator) {
  auto matches = investigateCandidates(
      candidates, [&](const std::string& content) { return investigator(content, filer); });
  for (auto& [license, match] : matches) match.Kind = api::Evidence::Readme;
  return matches;
}

const ConverterTable& converterByExtension() {
  static const ConverterTable table = {
      {".md", processors::Markdown},
      {".rst", processors::RestructuredText},
      {".html", processors::HTML},
  };
  return table;
}

namespace {

// A notice counts only at this confidence or above (as in the text query).
constexpr float kNoticeConfidence = 0.9f;

// The licenses of `answer` that its file shows by their official notice: those that have one,
// found at the notice's confidence, in a region of the file (from where the license was found to
// where the next one was, or the end) shorter than half the license's own text, which could not
// hold that text at such a confidence.
void markNotices(const db::database& db, const std::string& content, FileAnswer& answer) {
  std::optional<size_t> length;  // of the file's normalized text, computed when needed
  for (const auto& [license, confidence] : answer.confidences) {
    if (confidence < kNoticeConfidence || !db.notices.contains(license)) continue;
    auto text = db.licenseTexts.find(license);
    if (text == db.licenseTexts.end()) continue;
    const size_t half = text->second.size() / 2;
    size_t start = 0, end = std::string::npos;
    if (auto place = answer.places.find(license); place != answer.places.end()) {
      start = place->second;
      for (const auto& [other, at] : answer.places) {
        if (at > start) end = std::min(end, at);
      }
    }
    if (end == std::string::npos) {
      if (!length) length = normalize::LicenseText(content, 1).size();
      end = std::max(*length, start);
    }
    if (end - start < half) answer.notices.insert(license);
  }
}

}  // namespace

FileAnswer InvestigateLicenseText(const std::string& content, bool all, bool differences) {
  const db::database& db = sharedDatabase();
  FileAnswer answer;
  db::Findings findings;
  findings.differences = differences;
  // Every candidate, as --all gives them, stands in the order of confidences alone.
  answer.confidences = db.QueryLicenseText(content, all, all ? nullptr : &answer.places, &findings);
  for (auto& [license, finding] : findings.licenses) {
    if (!finding.modified && finding.differences.empty()) continue;
    answer.departures[license] = {finding.modified, std::move(finding.differences)};
  }
  if (!answer.confidences.empty()) {
    markNotices(db, content, answer);
    return answer;
  }
  // A license file that holds no license text may still say which license applies ("Licensed
  // under the Apache License, Version 2.0"): the README search's statements, not its paragraph.
  answer = FileAnswer(nlp::statedLicenses(content, db::sharedLicenseNames(db)));
  for (const auto& [license, confidence] : answer.confidences) answer.notices.insert(license);
  return answer;
}

Confidences InvestigateReadmeText(const std::string& content, const filer::Filer& filer, bool all) {
  // The files a README names are read here and converted by their extension, as license files
  // are: the database reads no files.
  const auto read = [&](const std::string& path) -> std::optional<std::string> {
    auto file = filer.ReadFile(path);
    if (!file) return std::nullopt;
    return convert(std::move(*file), path, converterByExtension());
  };
  return sharedDatabase().QueryReadmeText(content, {licenseReferencePattern(), read}, all);
}

}  // namespace licensedb::internal
