// The license database: normalized license texts, vocabulary and document frequencies, the
// MinHash LSH index, the first-line pattern and the name and URL tables, with its queries.
// Read in place from an image (loadLicenses), read-only afterwards: any number of threads may
// call const methods.
#pragma once

#include <re2/re2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "licensedb/api/confidences.h"
#include "licensedb/internal/db/candidate_table.h"
#include "licensedb/internal/db/image_table.h"
#include "licensedb/internal/db/literals.h"
#include "licensedb/internal/db/lsh.h"
#include "licensedb/internal/db/template.h"
#include "licensedb/internal/db/vocabulary.h"
#include "licensedb/internal/wmh/wmh.h"

namespace licensedb::internal::db {

using api::Confidences;

struct Findings;  // differences_internal.h

// A head (a text that firstLineRe matches) to the heads that begin lines inside the licenses
// that it begins, in ascending byte order.
using InnerHeads = TextListMap;

// What the README search takes from candidate selection: the pattern of paths to license files
// that a README mentions, and how to read one of them: its plain text (markup converted), or
// nothing when the path names no file that can be read. The database reads no files itself.
struct ReadmeReferences {
  const RE2& pattern;
  std::function<std::optional<std::string>(const std::string& path)> read;
};

// Stores each confidence of `from` in `into` where it is strictly greater than what `into`
// holds; an absent license counts as 0, so only confidences above 0 are stored.
void mergeConfidences(Confidences& into, const Confidences& from);

// The index key of the notice of license `id`, which no license id can be.
std::string noticeKey(std::string_view id);
// The license of an index key: the key itself, or the license whose notice it names.
std::string_view licenseOfKey(std::string_view key);
// Whether an index key names a notice.
bool isNoticeKey(std::string_view key);

struct database {
  // True when LICENSE_DEBUG has a non-empty value.
  bool debug = false;
  // License id (archive name, "deprecated_" prefix kept) to its normalized text.
  TextMap licenseTexts;
  // Length in bytes of the shortest normalized license text.
  int minLicenseLength = 0;
  // License id to the markup of its normalized text: what a file may leave out, fill with its
  // own words or number its own way. Only licenses with such spans have an entry; read them
  // through templateSpansOf.
  SpanTable templateSpans;
  // License id to its official notice, where the license has one.
  NoticeTable notices;
  // License id to every license (itself included) whose text the matching rules cannot tell
  // from its own: the same words outside what a file may leave out, whatever the layout. Only
  // licenses with such others have an entry.
  TextListMap sameTexts;
  // URL text (scheme cut off) to the license id of the first row of urls.csv that has it.
  TextMap idByURL;
  // License id to its full URLs (scheme then URL text), in file order.
  TextListMap urlsByID;
  // License id to its full name.
  TextMap nameByID;
  // The Aho-Corasick automaton of every URL text: finds any known reference URL.
  LiteralAutomaton urlRe;
  // Finds the places where a license text may begin.
  HeadFinder firstLineRe;
  // The heads that firstLineRe finds inside the stored texts, under the head of each text.
  InnerHeads innerHeads;
  // Each head that begins stored texts (the first match of firstLineRe in them) to their ids.
  TextListMap headLicenses;
  // The vocabulary: word to index, indices in ascending byte order of the words.
  Vocabulary tokens;
  // Document frequency of each word, by vocabulary index.
  std::span<const int32_t> docfreqs;
  // One signature per license, filed under the license id.
  MinHashLSH lsh;
  // The one hasher of the process.
  wmh::WeightedMinHasher hasher;
  // Index key to the candidate data of its stored text, as the image writer made it.
  CandidateTable candidateData;
  // The image that every table above views, where the database owns it (one built at run
  // time); the embedded image needs no owner.
  std::shared_ptr<const std::string> ownedImage;

  // Which licenses the raw content of one file holds, with their confidences: each region of the
  // file read once, as the license that explains it best (and the licenses whose texts the rules
  // cannot tell from that one). With `all`, every license whose text resembles the file's, the
  // other readings of its regions included.
  // With `places`, where in the file's normalized text each license was found goes there; with
  // `findings`, whether the file departs from each license's text (and, where it asks, how).
  Confidences QueryLicenseText(std::string_view text, bool all = false,
                               std::unordered_map<std::string, size_t>* places = nullptr,
                               Findings* findings = nullptr) const;
  // Scores one section produced by normalize::Split.
  Confidences queryLicenseSection(std::string_view section) const;
  // Scores one section already normalized by normalize::LicenseText at level 1, as a whole.
  Confidences queryNormalizedSection(const std::string& normalized) const;
  // Which licenses a README's plain text shows: the license files it names by a path (read
  // through `references.read`), else the paragraph around its license marks and the licenses it
  // states; then the license URLs in it. Texts are queried as QueryLicenseText queries them,
  // with `all` as given. Never fails.
  Confidences QueryReadmeText(std::string_view text, const ReadmeReferences& references,
                              bool all = false) const;
  // Adds the licenses whose reference URLs occur in the raw `text` to `result`.
  void addURLMatches(Confidences& result, std::string_view text) const;
  // The ids of the licenses whose reference URLs occur in `text`.
  std::unordered_set<std::string> scanForURLs(std::string_view text) const;
};

// The complete database, read back from the image made when the program was built. A damaged
// image ends the process with status 1 and a log line.
database loadLicenses();

// Weight of a word occurring `freq` times in a text, given its document frequency `docfreq`
// among `ndocs` licenses: Log(1 + freq) * Log(ndocs / docfreq), clamped at 0.
float tfidf(int freq, int docfreq, int ndocs);

}  // namespace licensedb::internal::db
