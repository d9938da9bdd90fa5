// License names as README text writes them: a canonical cut of text into name words, and an
// index from the license list's full names, identifiers and short forms to identifiers.
// Pure and thread-safe: an index is read-only once built.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace licensedb::internal::nlp {

// A word of a name with the bytes [begin, end) of the text it came from.
struct NameWord {
  std::string value;
  size_t begin = 0;
  size_t end = 0;
};

// The name words of `text`: runs of ASCII letters (lower-cased) and numbers ("2", "2.1"; a
// trailing ".0" is dropped, so "2.0" is "2"), cut where letters meet digits ("GPLv3" is "gpl", "3":
// a "v" before a number is dropped); "+" stands alone; "license", "licence", "version", "the",
// "only" and a lone "v" are left out, and "or later", "or any later version", "or newer" read
// as "+". Everything else only separates words.
std::vector<NameWord> nameWords(std::string_view text);

// A license name found in a text: its identifier and the bytes [begin, end) it covers.
struct NameMatch {
  std::string id;
  size_t begin = 0;
  size_t end = 0;
};

// Name words joined by spaces to the identifier they name.
class LicenseNames {
 public:
  // How sure an entry is: a short form of the table outranks an identifier, which outranks a
  // full name, when their words coincide.
  enum class Source { Alias, Identifier, FullName };

  // Files `phrase` under `id`. A phrase that already holds an entry from a better source keeps
  // it; two different identifiers from one source make the phrase name neither. An empty `id`
  // files a phrase that names no license. Phrases without a letter are not filed.
  void add(std::string_view phrase, const std::string& id, Source source);

  // The names in `text`, left to right: at each word the longest filed phrase wins, and the
  // search goes on after it. Phrases that name no license take their words and give nothing.
  std::vector<NameMatch> find(std::string_view text) const;

  // The identifier filed under exactly these words ("gpl 3"), or nullptr.
  const std::string* lookup(const std::string& words) const;

 private:
  struct Entry {
    std::string id;
    Source source;
    bool ambiguous = false;
  };
  std::unordered_map<std::string, Entry> entries_;
  // Every phrase's leading words, one word or more short of the whole: a search stops growing a
  // phrase as soon as it is no prefix.
  std::unordered_set<std::string> prefixes_;
};

}  // namespace licensedb::internal::nlp
