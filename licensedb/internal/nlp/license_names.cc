/*
 * Cuts text into lower-case words and numbers and looks for filed license phrases among them.
 * `nameWords` refines the raw runs into canonical words that keep their byte offsets into the
 * input. `add` and `find` both go through it, so a phrase and its spelling variants meet under one
 * space-joined key. `add` must file the phrases first: it puts whole keys in `entries_` and their
 * leading parts in `prefixes_`, which tells `find` when to stop growing a candidate.
 */
#include "licensedb/internal/nlp/license_names.h"

#include <algorithm>

namespace licensedb::internal::nlp {
namespace {

// ASCII only, whatever the locale: the bytes of a multi-byte UTF-8 character pass none of these
// tests and so split words.
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Dropping "only" gives "GPL-3.0-only" and "GPL-3.0" the same key, "gpl 3". Words must arrive
// lower-cased, as `runs` leaves them.
bool isFiller(std::string_view w) {
  return w == "license" || w == "licence" || w == "licenses" || w == "licences" || w == "version" ||
         w == "the" || w == "only" || w == "v" || w == "ver" || w == "of" || w == "either";
}

bool isLaterWord(std::string_view w) {
  return w == "later" || w == "newer" || w == "greater" || w == "higher" || w == "above";
}

// The raw runs of `text`: letters, numbers with inner dots, and "+".
std::vector<NameWord> runs(std::string_view text) {
  std::vector<NameWord> out;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (isLetter(c)) {
      size_t j = i;
      std::string w;
      while (j < text.size() && isLetter(text[j])) w += lower(text[j++]);
      // "gplv3": the "v" belongs to the number that follows.
      if (w.size() > 1 && w.back() == 'v' && j < text.size() && isDigit(text[j])) {
        // Only the value loses the "v"; `j` stays past it, so the byte range still includes it. A
        // lone "v" is kept, which leaves no value empty, and falls to `isFiller` later.
        w.pop_back();
      }
      out.push_back({std::move(w), i, j});
      i = j;
    } else if (isDigit(c)) {
      size_t j = i;
      while (j < text.size() && (isDigit(text[j]) || (text[j] == '.' && j + 1 < text.size() &&
                                                      isDigit(text[j + 1]) && j > i))) {
        ++j;
      }
      std::string w(text.substr(i, j - i));
      while (w.size() > 2 && w.ends_with(".0")) w.resize(w.size() - 2);
      out.push_back({std::move(w), i, j});
      i = j;
    } else if (c == '+') {
      out.push_back({"+", i, i + 1});
      ++i;
    } else {
      ++i;
    }
  }
  return out;
}

}  // namespace

std::vector<NameWord> nameWords(std::string_view text) {
  std::vector<NameWord> raw = runs(text);
  std::vector<NameWord> out;
  out.reserve(raw.size());
  const auto is = [&](size_t k, std::string_view w) { return k < raw.size() && raw[k].value == w; };
  for (size_t i = 0; i < raw.size(); ++i) {
    // "as published by the Free Software Foundation" stands inside the names of the GNU notices.
    if (is(i, "as") && is(i + 1, "published") && is(i + 2, "by")) {
      size_t j = i + 3;
      if (is(j, "the")) ++j;
      if (is(j, "free") && is(j + 1, "software") && is(j + 2, "foundation")) {
        i = j + 2;
        continue;
      }
    }
    // "or later", "or (at your option) any later version", "and later": one "+".
    if (raw[i].value == "or" || raw[i].value == "and") {
      size_t j = i + 1;
      if (is(j, "at") && is(j + 1, "your") && is(j + 2, "option")) j += 3;
      if (is(j, "any") || is(j, "a")) ++j;
      if (j < raw.size() && isLaterWord(raw[j].value)) {
        // The "+" covers the whole wording, up to a closing "version" if there is one. `find`
        // passes this end to `onlyOf`, which would fail on a leftover "version".
        const size_t end = is(j + 1, "version") || is(j + 1, "versions") ? j + 1 : j;
        out.push_back({"+", raw[i].begin, raw[end].end});
        i = end;
        continue;
      }
    }
    if (isFiller(raw[i].value)) continue;
    out.push_back(std::move(raw[i]));
  }
  return out;
}

void LicenseNames::add(std::string_view phrase, const std::string& id, Source source) {
  const std::vector<NameWord> words = nameWords(phrase);
  if (std::none_of(words.begin(), words.end(),
                   [](const NameWord& w) { return isLetter(w.value.front()); })) {
    return;
  }
  std::string key;
  for (const NameWord& w : words) {
    if (!key.empty()) {
      prefixes_.insert(key);
      key += ' ';
    }
    key += w.value;
  }
  auto [it, inserted] = entries_.try_emplace(key, Entry{id, source});
  if (!inserted) {
    Entry& e = it->second;
    // Sources compare by their order in the enum, lowest best. A better source replaces the whole
    // entry and so also clears `ambiguous`; the same id from the same source changes nothing.
    if (source < e.source) {
      e = Entry{id, source};
    } else if (source == e.source && e.id != id) {
      e.ambiguous = true;
    }
  }
}

const std::string* LicenseNames::lookup(const std::string& words) const {
  // Null covers both an unknown key and an ambiguous one. A pointer to an empty string is a hit on
  // a phrase that names no license, so callers must tell the two apart.
  auto it = entries_.find(words);
  if (it == entries_.end() || it->second.ambiguous) return nullptr;
  return &it->second.id;
}

namespace {

bool isNumber(const NameWord& w) { return isDigit(w.value.front()); }

// Whether the text before byte `pos` ends with the word "version" and white space.
bool afterVersionWord(std::string_view text, size_t pos) {
  while (pos > 0 && (text[pos - 1] == ' ' || text[pos - 1] == '\t' || text[pos - 1] == '\n')) {
    --pos;
  }
  if (pos < 7) return false;
  std::string word;
  for (char c : text.substr(pos - 7, 7)) word += lower(c);
  // The letter test rejects longer words such as "subversion 3"; with `pos` at 7 the word opens
  // the text and no byte stands before it.
  return word == "version" && (pos == 7 || !isLetter(text[pos - 8]));
}

// Whether only white space and "of" stand in text[begin, end): "version 3 of the GPL".
bool onlyOf(std::string_view text, size_t begin, size_t end) {
  std::string words;
  for (char c : text.substr(begin, end - begin)) {
    if (isLetter(c))
      words += lower(c);
    else if (c != ' ' && c != '\t' && c != '\n')
      return false;
    else if (!words.empty() && words.back() != ' ')
      words += ' ';
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  return words == "of" || words == "of the";
}

}  // namespace

std::vector<NameMatch> LicenseNames::find(std::string_view text) const {
  const std::vector<NameWord> words = nameWords(text);
  std::vector<NameMatch> found;
  size_t i = 0;
  std::string key;
  while (i < words.size()) {
    size_t taken = 0;
    const std::string* id = nullptr;
    key.clear();
    for (size_t k = i; k < words.size(); ++k) {
      if (k > i) key += ' ';
      key += words[k].value;
      // A hit does not end the search: "gpl 3" is kept while "gpl 3 +" is tried, and stands if the
      // longer key fails.
      if (const std::string* hit = lookup(key)) {
        id = hit;
        taken = k - i + 1;
      }
      if (!prefixes_.contains(key)) break;
    }
    // "version 3 of the GPL", "version 2 or later of the GNU General Public License": the name
    // after "of" with the version put after it.
    if (id == nullptr && isNumber(words[i]) && afterVersionWord(text, words[i].begin)) {
      std::string version = words[i].value;
      size_t from = i + 1;
      if (from < words.size() && words[from].value == "+") version += " " + words[from++].value;
      // `nameWords` has already dropped "of" and "the", so the raw text between the two words is
      // checked instead.
      if (from < words.size() && onlyOf(text, words[from - 1].end, words[from].begin)) {
        key.clear();
        // For "version 3 of the GNU GPL" the words are "3 gnu gpl"; the keys tried are "gnu 3" and
        // "gnu gpl 3", and a hit on the second takes three words, the number included.
        for (size_t k = from; k < words.size(); ++k) {
          if (k > from) key += ' ';
          key += words[k].value;
          if (const std::string* hit = lookup(key + " " + version)) {
            id = hit;
            taken = k - i + 1;
            // "version 2 of the GPL, or any later version"
            if (version.find('+') == std::string::npos && k + 1 < words.size() &&
                words[k + 1].value == "+") {
              if (const std::string* later = lookup(key + " " + version + " +")) {
                id = later;
                taken = k - i + 2;
              }
            }
          }
          if (!prefixes_.contains(key)) break;
        }
      }
    }
    if (id == nullptr) {
      ++i;
      continue;
    }
    if (!id->empty()) found.push_back({*id, words[i].begin, words[i + taken - 1].end});
    i += taken;
  }
  return found;
}

}  // namespace licensedb::internal::nlp
