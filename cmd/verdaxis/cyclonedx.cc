/*
 * Turns the results into one CycloneDX BOM by driving a single JSONWriter from start to end.
 * CycloneDX writes the head of the document, then calls WriteComponent for each result in order,
 * passing the same UniqueIds along. WriteComponent maps each match to a LicenseTerm once and
 * writes the licenses and evidence from the matches and terms side by side. A confidence that
 * cannot be written as a decimal stops the run, and the text written so far is not returned.
 */
#include "cmd/verdaxis/cyclonedx.h"

#include <algorithm>
#include <map>

#include "cmd/verdaxis/json.h"
#include "licensedb/api/decimal.h"

namespace verdaxis::cli {
namespace {

using licensedb::Evidence;
using licensedb::Match;
using licensedb::Result;

// One license object: an identifier the list holds, or a name.
void WriteLicense(JSONWriter& w, const LicenseTerm& term, const char* acknowledgement) {
  w.BeginObject();
  w.Key("license");
  w.BeginObject();
  // An exception standing alone still goes out as an "id" here, unlike in Operand, where it cannot
  // be part of an expression by itself.
  const bool listed =
      term.kind == LicenseTerm::Kind::Listed || term.kind == LicenseTerm::Kind::Exception;
  w.Key(listed ? "id" : "name");
  w.String(listed ? term.id : ValidUTF8(term.text));
  if (acknowledgement != nullptr) {
    w.Key("acknowledgement");
    w.String(acknowledgement);
  }
  w.EndObject();
  w.EndObject();
}

// The term as an operand of an expression joined with AND.
std::string Operand(const LicenseTerm& term) {
  switch (term.kind) {
    case LicenseTerm::Kind::Listed:
    case LicenseTerm::Kind::Reference:
      return term.id;
    case LicenseTerm::Kind::Expression:
      // Without the brackets AND would bind tighter than an OR inside: MIT joined with "Apache-2.0
      // OR ISC" must read "MIT AND (Apache-2.0 OR ISC)".
      return term.compound ? "(" + term.id + ")" : term.id;
    case LicenseTerm::Kind::Exception:
      break;
  }
  // An exception without its license is no expression: it is referred to by name.
  return "LicenseRef-" + IdString(term.id);
}

licensedb::api::Expected<void> WriteComponent(JSONWriter& w, const Result& result,
                                              std::size_t index, const SBOMSettings& settings,
                                              UniqueIds& refs) {
  w.BeginObject();
  w.Key("type");
  w.String("application");
  w.Key("bom-ref");
  // A bom-ref must be unique within the BOM, so refs is shared by all components. The position
  // counts from 1: the first project gets "project-1-" and its argument in identifier form, or "-"
  // in place of an empty argument.
  w.String(refs.Take("project-" + std::to_string(index + 1) + "-" +
                     IdString(result.Arg.empty() ? "-" : result.Arg)));
  w.Key("name");
  w.String(result.Arg.empty() ? "(empty argument)" : result.Arg);

  const std::vector<Match>& matches = result.Matches;
  std::vector<LicenseTerm> terms;
  // terms[i] belongs to matches[i], and the loops below index both with one i, so no match may be
  // left out or reordered here.
  for (const Match& m : matches) terms.push_back(TermOf(m, settings.listed));
  if (!terms.empty()) {
    w.Key("licenses");
    w.BeginArray();
    // CycloneDX allows either a list of license objects or a single expression, not a mix, so one
    // expression among the terms turns all of them into operands.
    const bool expression = std::any_of(terms.begin(), terms.end(), [](const LicenseTerm& t) {
      return t.kind == LicenseTerm::Kind::Expression;
    });
    if (expression) {
      std::vector<std::string> operands;
      std::string joined;
      for (const LicenseTerm& t : terms) {
        std::string operand = Operand(t);
        // Several matches may give the same operand; it is joined once, at its first place. MIT,
        // ISC, MIT gives "MIT AND ISC".
        if (std::find(operands.begin(), operands.end(), operand) != operands.end()) continue;
        if (!joined.empty()) joined += " AND ";
        joined += operand;
        operands.push_back(std::move(operand));
      }
      // The joined expression has room for one acknowledgement only, so a single match that was
      // not declared makes the whole "concluded".
      const bool allDeclared = std::all_of(matches.begin(), matches.end(), [](const Match& m) {
        return m.Kind == Evidence::Declared;
      });
      w.BeginObject();
      w.Key("expression");
      w.String(joined);
      w.Key("acknowledgement");
      w.String(allDeclared ? "declared" : "concluded");
      w.EndObject();
    } else {
      for (std::size_t i = 0; i < terms.size(); ++i) {
        WriteLicense(w, terms[i], matches[i].Kind == Evidence::Declared ? "declared" : "concluded");
      }
    }
    w.EndArray();
  }
  // The copyright statements of the evidence files, a line each, each once.
  std::vector<std::string> statements;
  for (const Match& m : matches) {
    for (const licensedb::Copyright& c : m.Copyrights) {
      if (std::find(statements.begin(), statements.end(), c.Statement) == statements.end()) {
        statements.push_back(c.Statement);
      }
    }
  }
  if (!statements.empty()) {
    std::string text;
    for (const std::string& st : statements) text += (text.empty() ? "" : "\n") + st;
    w.Key("copyright");
    w.String(text);
  }
  // The repository test may be unset, so it is checked before the call. An argument without "://",
  // such as the short form "git@host:path", gets no reference even when the test accepts it.
  if (settings.repository && settings.repository(result.Arg) &&
      result.Arg.find("://") != std::string::npos) {
    w.Key("externalReferences");
    w.BeginArray();
    w.BeginObject();
    w.Key("type");
    w.String("vcs");
    w.Key("url");
    w.String(URIText(result.Arg));
    w.EndObject();
    w.EndArray();
  }

  // The files that showed each license, in the order the matches first name them, with what
  // each showed.
  std::vector<std::string> order;
  std::map<std::string, std::string> context;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    // A copy, so that a match without a file list can be given its single File and Confidence
    // while the caller's results stay as they are.
    std::vector<licensedb::FileMatch> files = matches[i].Files;
    if (files.empty() && !matches[i].File.empty()) {
      files.push_back({matches[i].File, matches[i].Confidence});
    }
    for (const licensedb::FileMatch& f : files) {
      // The map finds a file again when a later match names it, while order keeps the sequence
      // that the sorted map would lose. A file that showed MIT at 0.5 and ISC at 0.25 ends up with
      // "MIT (confidence 0.5); ISC (confidence 0.25)".
      auto [it, added] = context.try_emplace(f.File);
      if (added) order.push_back(f.File);
      std::string& said = it->second;
      if (!said.empty()) said += "; ";
      said += ValidUTF8(matches[i].License) + " (confidence ";
      // Objects are still open in the writer at this point, so the caller must give up the
      // document after a failure.
      if (auto ok = licensedb::api::AppendShortestDecimal(said, f.Confidence); !ok) {
        if (result.Arg.empty()) return ok;
        return licensedb::api::Fail(licensedb::api::Error::Wrap(result.Arg, ok.error()));
      }
      said += ")";
    }
  }
  const bool textEvidence = std::any_of(
      matches.begin(), matches.end(), [](const Match& m) { return m.Kind != Evidence::Declared; });
  // A project with neither gets no "evidence" key instead of an empty object.
  if (textEvidence || !order.empty()) {
    w.Key("evidence");
    w.BeginObject();
    if (textEvidence) {
      w.Key("licenses");
      w.BeginArray();
      for (std::size_t i = 0; i < terms.size(); ++i) {
        // No acknowledgement here: the evidence only lists what texts showed, and declared matches
        // are left out.
        if (matches[i].Kind != Evidence::Declared) WriteLicense(w, terms[i], nullptr);
      }
      w.EndArray();
    }
    if (!order.empty()) {
      w.Key("occurrences");
      w.BeginArray();
      for (const std::string& file : order) {
        w.BeginObject();
        w.Key("location");
        w.String(file);
        w.Key("additionalContext");
        w.String(context[file]);
        w.EndObject();
      }
      w.EndArray();
    }
    w.EndObject();
  }
  // An error does not replace the rest: licenses found before it are written above as usual.
  if (!result.ErrStr.empty()) {
    w.Key("properties");
    w.BeginArray();
    w.BeginObject();
    w.Key("name");
    w.String("verdaxis:error");
    w.Key("value");
    w.String(result.ErrStr);
    w.EndObject();
    w.EndArray();
  }
  w.EndObject();
  return {};
}

}  // namespace

licensedb::api::Expected<std::string> CycloneDX(const std::vector<Result>& results,
                                                const SBOMSettings& settings) {
  JSONWriter w;
  w.BeginObject();
  w.Key("$schema");
  w.String("http://cyclonedx.org/schema/bom-1.6.schema.json");
  w.Key("bomFormat");
  w.String("CycloneDX");
  w.Key("specVersion");
  w.String("1.6");
  w.Key("serialNumber");
  w.String("urn:uuid:" + DocumentUUID("cyclonedx", results, settings));
  w.Key("version");
  w.Int(1);
  w.Key("metadata");
  w.BeginObject();
  w.Key("timestamp");
  w.String(FormatCreated(settings.created));
  w.Key("tools");
  w.BeginObject();
  w.Key("components");
  w.BeginArray();
  w.BeginObject();
  w.Key("type");
  w.String("application");
  w.Key("name");
  w.String("verdaxis");
  w.Key("version");
  w.String(settings.toolVersion);
  w.EndObject();
  w.EndArray();
  w.EndObject();
  w.EndObject();
  w.Key("components");
  w.BeginArray();
  UniqueIds refs;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (auto ok = WriteComponent(w, results[i], i, settings, refs); !ok) {
      return licensedb::api::Fail(ok.error());
    }
  }
  w.EndArray();
  w.EndObject();
  return w.Take();
}

}  // namespace verdaxis::cli
