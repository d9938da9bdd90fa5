#include "cmd/verdaxis/spdx.h"

#include <nettle/sha1.h>

#include <algorithm>
#include <map>

namespace verdaxis::cli {
namespace {

using licensedb::Evidence;
using licensedb::Match;
using licensedb::Result;

// An evidence file of one package. The sha1 is never empty, because MakePackage skips files
// without one.
struct File {
  std::string id, name, sha1;
  std::vector<std::string> licenses;    // LicenseInfoInFile
  std::vector<std::string> copyrights;  // the file's copyright statements, each once
};

// Copyright statements as a copyright text: a line each, or NOASSERTION where none is known.
std::string CopyrightText(const std::vector<std::string>& statements) {
  std::string text;
  for (const std::string& s : statements) {
    if (!text.empty()) text += '\n';
    text += s;
  }
  return text.empty() ? "NOASSERTION" : text;
}

// The fields verificationCode and files go together: MakePackage sets the code exactly when there
// is at least one file, and the writers test the code to decide FilesAnalyzed.
struct Package {
  std::string id, name, download;
  std::string verificationCode;  // empty: FilesAnalyzed false
  std::string concluded, declared;
  std::vector<std::string> fromFiles;   // PackageLicenseInfoFromFiles
  std::string comment;                  // the error that ended the project's analysis
  std::vector<std::string> copyrights;  // the statements of its evidence files, each once
  std::vector<File> files;
};

// A license given by its text under a LicenseRef- id. For a lone exception the name is the
// exception's identifier; for other references the name and the text are the same string.
struct Extracted {
  std::string name, text;
};

// Packages keep the order of the results. The extracted map spans all packages, so a reference
// used by several projects is written once, and its entries come out sorted by id.
struct Document {
  std::string name, ns, created, creator;
  std::vector<Package> packages;
  std::map<std::string, Extracted> extracted;  // by LicenseRef id
};

// High nibble first, in lower case: the byte 0xA9 gives "a9".
std::string Hex(const std::uint8_t* digest, std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < n; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

// The SHA-1 of the files' SHA-1s in hex, sorted and concatenated.
std::string VerificationCode(std::vector<std::string> digests) {
  // Sorting makes the code independent of the order in which the matches name the files.
  std::sort(digests.begin(), digests.end());
  sha1_ctx ctx;
  sha1_init(&ctx);
  for (const std::string& d : digests) {
    // The hex characters are hashed, not the raw digest bytes, so a file contributes 40 bytes
    // rather than 20.
    sha1_update(&ctx, d.size(), reinterpret_cast<const std::uint8_t*>(d.data()));
  }
  std::uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&ctx, sizeof digest, digest);
  return Hex(digest, sizeof digest);
}

// Where a repository argument can be downloaded from, in SPDX's VCS form; NOASSERTION for a
// directory, or for text no location can be made of.
std::string DownloadLocation(const std::string& shown, const SBOMSettings& settings) {
  constexpr std::string_view kNone = "NOASSERTION";
  // The callback may be unset; then nothing counts as a repository.
  if (!settings.repository || !settings.repository(shown)) return std::string(kNone);
  const std::string arg = URIText(shown);
  // URLs must be handled before the search for a colon below, which would otherwise take the
  // scheme for a host name.
  if (arg.find("://") != std::string::npos) {
    return arg.starts_with("git+") ? arg : "git+" + arg;
  }
  // The short SSH form, "[user@]host:path".
  const std::size_t colon = arg.find(':');
  if (colon == std::string::npos) return std::string(kNone);
  std::string path = arg.substr(colon + 1);
  if (!path.starts_with('/')) path.insert(0, "/");
  return "git+ssh://" + arg.substr(0, colon) + path;
}

// AND binds tighter than OR, so a compound term needs its own parentheses once joined: "MIT OR
// Apache-2.0" and "ISC" must give "(MIT OR Apache-2.0) AND ISC".
std::string Parenthesised(const LicenseTerm& term) {
  return term.compound ? "(" + term.id + ")" : term.id;
}

std::string JoinAnd(const std::vector<std::string>& terms) {
  if (terms.empty()) return "NOASSERTION";
  std::string out;
  for (const std::string& t : terms) {
    if (!out.empty()) out += " AND ";
    out += t;
  }
  return out;
}

// The linear search keeps the order of first appearance, which a set would lose.
void AddOnce(std::vector<std::string>& list, const std::string& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// Turns one result into a package: license terms first, then exceptions joined to their licenses,
// then the package's expressions, and last its files, which need the joined terms. The index
// counts from zero and only serves the file ids; ids and extracted are shared with the document's
// other packages and are added to here.
Package MakePackage(const Result& result, std::size_t index, const SBOMSettings& settings,
                    UniqueIds& ids, std::map<std::string, Extracted>& extracted) {
  Package package;
  package.name = result.Arg.empty() ? "(empty argument)" : ValidUTF8(result.Arg);
  package.id = ids.Take("SPDXRef-Package-" + IdString(result.Arg.empty() ? "-" : result.Arg));
  package.download = DownloadLocation(result.Arg, settings);
  package.comment = ValidUTF8(result.ErrStr);

  const std::vector<Match>& matches = result.Matches;
  std::vector<LicenseTerm> terms;
  // From here on terms[i] belongs to matches[i], as do merged, paired and owner, so no entry may
  // be removed or reordered.
  for (const Match& match : matches) terms.push_back(TermOf(match, settings.listed));
  // An exception follows the one license found at its confidence in its file; one without such a
  // license, or a second exception of it, stands alone as a LicenseRef-.
  std::vector<bool> merged(terms.size(), false), paired(terms.size(), false);
  // The index of the term that speaks for match i: its own, or the license's once an exception has
  // been merged into it.
  std::vector<std::size_t> owner(terms.size());
  for (std::size_t i = 0; i < terms.size(); ++i) owner[i] = i;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (terms[i].kind != LicenseTerm::Kind::Exception) continue;
    // The starting value of found is out of range; it is used as an index only after count == 1
    // has shown that the loop set it.
    std::size_t found = terms.size(), count = 0;
    for (std::size_t j = 0; j < terms.size(); ++j) {
      if (terms[j].kind == LicenseTerm::Kind::Listed && matches[j].File == matches[i].File) {
        found = j;
        ++count;
      }
    }
    // Two licenses in the file leave it open which one the exception modifies, so with MIT, ISC
    // and LLVM-exception in LICENSE the count is 2 and the exception stands alone. The paired test
    // stops a second exception from producing "X WITH Y WITH Z", which is not a valid expression;
    // the license keeps its Listed kind after merging, so the count alone would not.
    if (count == 1 && !paired[found]) {
      paired[found] = true;
      merged[i] = true;
      owner[i] = found;
      terms[found].id += " WITH " + terms[i].id;
      // Replaces the bare identifier, so the package and its files list the joined expression too.
      terms[found].licenses = {terms[found].id};
      continue;
    }
    LicenseTerm alone;
    alone.kind = LicenseTerm::Kind::Reference;
    alone.id = "LicenseRef-" + IdString(terms[i].id);
    alone.text = "The license exception " + terms[i].id + " of the SPDX License List, found in " +
                 ValidUTF8(matches[i].File) + " without the license it applies to.";
    alone.licenses = {alone.id};
    // Added now, while terms[i] still holds the exception's identifier to use as the name. The
    // loop below finds the id present and leaves the entry alone. If an earlier package already
    // added this id, that entry and the file name in its text stay.
    extracted.try_emplace(alone.id, Extracted{terms[i].id, alone.text});
    terms[i] = std::move(alone);
  }

  std::vector<std::string> concluded, declared;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    // The license's term already contains this exception. Whether the joined expression counts as
    // declared thus depends on the license's match alone.
    if (merged[i]) continue;
    const LicenseTerm& term = terms[i];
    // An id already in the map keeps its first name and text, whichever package added it.
    if (term.kind == LicenseTerm::Kind::Reference && !extracted.contains(term.id)) {
      extracted.emplace(term.id, Extracted{ValidUTF8(term.text), ValidUTF8(term.text)});
    }
    AddOnce(concluded, Parenthesised(term));
    if (matches[i].Kind == Evidence::Declared) AddOnce(declared, Parenthesised(term));
    for (const std::string& l : term.licenses) AddOnce(package.fromFiles, l);
  }
  package.concluded = JoinAnd(concluded);
  package.declared = JoinAnd(declared);

  // Takes in every match, merged exceptions included, and does not depend on a file having a
  // SHA-1.
  for (const Match& match : matches) {
    for (const licensedb::Copyright& c : match.Copyrights) {
      AddOnce(package.copyrights, ValidUTF8(c.Statement));
    }
  }

  // Each evidence file once, in the order the matches first name it.
  std::map<std::string, std::size_t> fileAt;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    // A file that showed only a merged exception gets the whole expression, such as "MIT WITH
    // LLVM-exception", through its owner.
    const LicenseTerm& term = terms[owner[i]];
    for (const licensedb::FileMatch& f : matches[i].Files) {
      // Without a digest a file could have neither a checksum nor a part in the verification code.
      // A package with only such files ends up with FilesAnalyzed false.
      if (f.SHA1.empty()) continue;
      // The size before the push is the index the new file will get. Positions are stored rather
      // than pointers, since the vector may move its elements as it grows.
      auto [it, added] = fileAt.try_emplace(f.File, package.files.size());
      if (added) {
        File file;
        file.name = "./" + ValidUTF8(f.File);
        file.id = ids.Take("SPDXRef-File-" + std::to_string(index + 1) + "-" + IdString(f.File));
        file.sha1 = f.SHA1;
        package.files.push_back(std::move(file));
      }
      // Looked up after the push above, which could have invalidated an earlier reference.
      File& file = package.files[it->second];
      for (const std::string& l : term.licenses) AddOnce(file.licenses, l);
      for (const licensedb::Copyright& c : matches[i].Copyrights) {
        // A match may carry statements from several files; each file keeps only its own.
        if (c.File == f.File) AddOnce(file.copyrights, ValidUTF8(c.Statement));
      }
    }
  }
  if (!package.files.empty()) {
    std::vector<std::string> digests;
    for (const File& f : package.files) digests.push_back(f.sha1);
    package.verificationCode = VerificationCode(std::move(digests));
  }
  return package;
}

Document MakeDocument(const std::vector<Result>& results, const SBOMSettings& settings) {
  Document doc;
  // Only a single result with a non-empty argument gives its name to the document; no results at
  // all gives "verdaxis report of 0 projects".
  doc.name = results.size() == 1 && !results[0].Arg.empty()
                 ? "verdaxis " + ValidUTF8(results[0].Arg)
                 : "verdaxis report of " + std::to_string(results.size()) + " projects";
  doc.ns = "https://spdx.org/spdxdocs/verdaxis-" + DocumentUUID("spdx", results, settings);
  doc.created = FormatCreated(settings.created);
  doc.creator = "Tool: verdaxis-" + settings.toolVersion;
  UniqueIds ids;
  // Taken before any package or file id, because both writers spell this id out literally instead
  // of using what Take returns.
  ids.Take("SPDXRef-DOCUMENT");
  for (std::size_t i = 0; i < results.size(); ++i) {
    doc.packages.push_back(MakePackage(results[i], i, settings, ids, doc.extracted));
  }
  return doc;
}

// A tag's line: the value as it stands when it is one line, else in <text>...</text>, which no
// "</text>" inside may end early.
void Tag(std::string& out, std::string_view tag, std::string_view value, bool text = false) {
  out += tag;
  out += ": ";
  // A one-line value that itself begins with "<text>" is wrapped as well, since a reader would
  // otherwise take it for the opening mark.
  if (!text && value.find_first_of("\r\n") == std::string_view::npos &&
      !value.starts_with("<text>")) {
    out += value;
  } else {
    std::string v(value);
    // The added space breaks the mark, so the next search from the same position moves past it and
    // the loop ends: "a</text>b" is written as "<text>a</ text>b</text>".
    for (std::size_t at = 0; (at = v.find("</text>", at)) != std::string::npos;) {
      v.replace(at, 7, "</ text>");
    }
    out += "<text>" + v + "</text>";
  }
  out += '\n';
}

}  // namespace

// Order carries meaning in this form: a tag belongs to the latest PackageName, FileName or
// LicenseID above it. All of a package's own tags must therefore come before its first file, and
// its files before the next package.
std::string SPDXTagValue(const std::vector<Result>& results, const SBOMSettings& settings) {
  const Document doc = MakeDocument(results, settings);
  std::string out;
  Tag(out, "SPDXVersion", "SPDX-2.3");
  Tag(out, "DataLicense", "CC0-1.0");
  Tag(out, "SPDXID", "SPDXRef-DOCUMENT");
  Tag(out, "DocumentName", doc.name);
  Tag(out, "DocumentNamespace", doc.ns);
  Tag(out, "Creator", doc.creator);
  Tag(out, "Created", doc.created);
  for (const Package& p : doc.packages) {
    Tag(out, "Relationship", "SPDXRef-DOCUMENT DESCRIBES " + p.id);
  }
  for (const Package& p : doc.packages) {
    out += '\n';
    Tag(out, "PackageName", p.name);
    Tag(out, "SPDXID", p.id);
    Tag(out, "PackageDownloadLocation", p.download);
    Tag(out, "FilesAnalyzed", p.verificationCode.empty() ? "false" : "true");
    if (!p.verificationCode.empty()) Tag(out, "PackageVerificationCode", p.verificationCode);
    Tag(out, "PackageLicenseConcluded", p.concluded);
    // Only a package whose files were analysed says what they hold.
    if (!p.verificationCode.empty()) {
      for (const std::string& l : p.fromFiles) Tag(out, "PackageLicenseInfoFromFiles", l);
    }
    Tag(out, "PackageLicenseDeclared", p.declared);
    Tag(out, "PackageCopyrightText", CopyrightText(p.copyrights), !p.copyrights.empty());
    if (!p.comment.empty()) Tag(out, "PackageComment", p.comment, true);
    for (const File& f : p.files) {
      out += '\n';
      Tag(out, "FileName", f.name);
      Tag(out, "SPDXID", f.id);
      Tag(out, "FileChecksum", "SHA1: " + f.sha1);
      // The analysis gives evidence for a file, listed below, but no conclusion is drawn per file.
      Tag(out, "LicenseConcluded", "NOASSERTION");
      for (const std::string& l : f.licenses) Tag(out, "LicenseInfoInFile", l);
      Tag(out, "FileCopyrightText", CopyrightText(f.copyrights), !f.copyrights.empty());
      Tag(out, "Relationship", p.id + " CONTAINS " + f.id);
    }
  }
  for (const auto& [id, e] : doc.extracted) {
    out += '\n';
    Tag(out, "LicenseID", id);
    Tag(out, "ExtractedText", e.text, true);
    Tag(out, "LicenseName", e.name);
  }
  return out;
}

// Unlike the tag-value form, files are not nested under their package: they share one top-level
// array, and hasFiles and the CONTAINS relationships tie them to packages by id.
std::string SPDXJSON(const std::vector<Result>& results, const SBOMSettings& settings) {
  const Document doc = MakeDocument(results, settings);
  JSONWriter w;
  w.BeginObject();
  w.Key("spdxVersion");
  w.String("SPDX-2.3");
  w.Key("dataLicense");
  w.String("CC0-1.0");
  w.Key("SPDXID");
  w.String("SPDXRef-DOCUMENT");
  w.Key("name");
  w.String(doc.name);
  w.Key("documentNamespace");
  w.String(doc.ns);
  w.Key("creationInfo");
  w.BeginObject();
  w.Key("created");
  w.String(doc.created);
  w.Key("creators");
  w.BeginArray();
  w.String(doc.creator);
  w.EndArray();
  w.EndObject();
  w.Key("packages");
  w.BeginArray();
  for (const Package& p : doc.packages) {
    w.BeginObject();
    w.Key("SPDXID");
    w.String(p.id);
    w.Key("name");
    w.String(p.name);
    w.Key("downloadLocation");
    w.String(p.download);
    w.Key("filesAnalyzed");
    w.Bool(!p.verificationCode.empty());
    if (!p.verificationCode.empty()) {
      w.Key("packageVerificationCode");
      w.BeginObject();
      w.Key("packageVerificationCodeValue");
      w.String(p.verificationCode);
      w.EndObject();
    }
    w.Key("licenseConcluded");
    w.String(p.concluded);
    if (!p.verificationCode.empty()) {
      w.Key("licenseInfoFromFiles");
      w.BeginArray();
      for (const std::string& l : p.fromFiles) w.String(l);
      w.EndArray();
    }
    w.Key("licenseDeclared");
    w.String(p.declared);
    w.Key("copyrightText");
    // The <text> marks belong to tag-value syntax only, so the statements go in as they are,
    // joined by newlines.
    w.String(CopyrightText(p.copyrights));
    if (!p.comment.empty()) {
      w.Key("comment");
      w.String(p.comment);
    }
    if (!p.files.empty()) {
      w.Key("hasFiles");
      w.BeginArray();
      for (const File& f : p.files) w.String(f.id);
      w.EndArray();
    }
    w.EndObject();
  }
  w.EndArray();
  // Found out beforehand so that the "files" key is left out altogether when no package has a
  // file.
  bool anyFile = false;
  for (const Package& p : doc.packages) anyFile = anyFile || !p.files.empty();
  if (anyFile) {
    w.Key("files");
    w.BeginArray();
    for (const Package& p : doc.packages) {
      for (const File& f : p.files) {
        w.BeginObject();
        w.Key("SPDXID");
        w.String(f.id);
        w.Key("fileName");
        w.String(f.name);
        w.Key("checksums");
        w.BeginArray();
        w.BeginObject();
        w.Key("algorithm");
        w.String("SHA1");
        w.Key("checksumValue");
        w.String(f.sha1);
        w.EndObject();
        w.EndArray();
        w.Key("licenseConcluded");
        w.String("NOASSERTION");
        w.Key("licenseInfoInFiles");
        w.BeginArray();
        for (const std::string& l : f.licenses) w.String(l);
        w.EndArray();
        w.Key("copyrightText");
        w.String(CopyrightText(f.copyrights));
        w.EndObject();
      }
    }
    w.EndArray();
  }
  if (!doc.extracted.empty()) {
    w.Key("hasExtractedLicensingInfos");
    w.BeginArray();
    for (const auto& [id, e] : doc.extracted) {
      w.BeginObject();
      w.Key("licenseId");
      w.String(id);
      w.Key("extractedText");
      w.String(e.text);
      w.Key("name");
      w.String(e.name);
      w.EndObject();
    }
    w.EndArray();
  }
  w.Key("relationships");
  w.BeginArray();
  // Writes one element of the relationships array, so it may be called only between that array's
  // begin and end.
  auto relationship = [&](const std::string& from, std::string_view type, const std::string& to) {
    w.BeginObject();
    w.Key("spdxElementId");
    w.String(from);
    w.Key("relationshipType");
    w.String(type);
    w.Key("relatedSpdxElement");
    w.String(to);
    w.EndObject();
  };
  // The same links as in the tag-value form, but grouped: first the document's packages, then each
  // package's files.
  for (const Package& p : doc.packages) relationship("SPDXRef-DOCUMENT", "DESCRIBES", p.id);
  for (const Package& p : doc.packages) {
    for (const File& f : p.files) relationship(p.id, "CONTAINS", f.id);
  }
  w.EndArray();
  w.EndObject();
  return w.Take();
}

}  // namespace verdaxis::cli
