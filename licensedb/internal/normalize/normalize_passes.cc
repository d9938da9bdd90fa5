// The fast normalization: each step (or run of steps that commute) as one hand-written pass over
// the bytes. The regular-expression form in testing/normalize_reference.cc defines what every pass
// must produce; the equivalence test holds the two to byte-identical output.
#include <utf8proc.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "licensedb/internal/normalize/copyright_line.h"
#include "licensedb/internal/normalize/normalize_internal.h"

namespace licensedb::internal::normalize::detail {
namespace {

using Bytes = const unsigned char*;

// A growable byte buffer whose appends inline to a bounds check and a store; the passes write
// into it and the last one's content becomes the result string.
class Buffer {
 public:
  static constexpr size_t npos = std::string_view::npos;

  void clear() { size_ = 0; }
  void reserve(size_t n) {
    if (n > cap_) grow(n - size_);
  }
  void push_back(char c) {
    if (size_ == cap_) grow(1);
    data_[size_++] = c;
  }
  void append(const char* p, size_t n) {
    if (n == 0) return;  // also keeps a null pointer away from memcpy
    if (cap_ - size_ < n) grow(n);
    std::memcpy(data_.get() + size_, p, n);
    size_ += n;
  }
  void append(std::string_view v) { append(v.data(), v.size()); }
  void append(std::string_view v, size_t pos, size_t n = npos) { append(v.substr(pos, n)); }
  std::string_view view() const {
    return size_ == 0 ? std::string_view() : std::string_view(data_.get(), size_);
  }
  // Room for `n` more bytes at the returned pointer; Commit(end) then takes what was written.
  char* Tail(size_t n) {
    if (cap_ - size_ < n) grow(n);
    return data_.get() + size_;
  }
  void Commit(const char* end) { size_ = static_cast<size_t>(end - data_.get()); }
  size_t capacity() const { return cap_; }
  void Release() { *this = Buffer(); }
  void Swap(Buffer& other) {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(cap_, other.cap_);
  }

 private:
  [[gnu::noinline]] void grow(size_t extra) {
    const size_t cap = std::max(size_ + extra, cap_ * 2 + 64);
    auto data = std::make_unique_for_overwrite<char[]>(cap);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    cap_ = cap;
  }

  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t cap_ = 0;
};

inline uint32_t load4(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Whether `lit` (at least 4 bytes) starts at text[i]; the first four bytes are compared in a
// register before the library compares the rest.
inline bool startsWithAt(std::string_view text, size_t i, std::string_view lit) {
  return text.size() - i >= lit.size() && load4(text.data() + i) == load4(lit.data()) &&
         std::memcmp(text.data() + i + 4, lit.data() + 4, lit.size() - 4) == 0;
}

// The working buffers of one thread, kept from call to call: fresh buffers for every text would
// cost more in page faults than the passes cost. Only the calling thread ever touches them, and
// buffers grown beyond kKeep by a very large text are given back after the call.
struct Scratch {
  static constexpr size_t kKeep = size_t{1} << 20;
  Buffer a, b;
  void Trim() {
    if (a.capacity() > kKeep) a.Release();
    if (b.capacity() > kKeep) b.Release();
  }
};

Scratch& threadScratch() {
  thread_local Scratch scratch;
  return scratch;
}

// The first occurrence of `needle` in `text` at or after `from`, or npos. With SSE2, sixteen
// positions at a time are tested for the needle's first and last byte, and only those that have
// both are compared in full; the needles here are rare, so most blocks are passed over at once.
size_t findText(std::string_view text, std::string_view needle, size_t from) {
  const size_t n = text.size();
  const size_t m = needle.size();
  if (from > n || n - from < m) return std::string_view::npos;
  if (m == 0) return from;
  const char* t = text.data();
  size_t i = from;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(needle[0]);
  const __m128i last = _mm_set1_epi8(needle[m - 1]);
  for (; i + m - 1 + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + m - 1));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    while (mask != 0) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      if (std::memcmp(t + at, needle.data(), m) == 0) return at;
      mask &= mask - 1;
    }
  }
#endif
  for (; i + m <= n; ++i) {
    if (t[i] == needle[0] && std::memcmp(t + i, needle.data(), m) == 0) return i;
  }
  return std::string_view::npos;
}

// Writes `c` as UTF-8 at `w`; returns the position behind it.
char* encodeUtf8(char* w, char32_t c) {
  if (c < 0x80) {
    *w++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *w++ = static_cast<char>(0xC0 | (c >> 6));
    *w++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *w++ = static_cast<char>(0xE0 | (c >> 12));
    *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *w++ = static_cast<char>(0xF0 | (c >> 18));
    *w++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return w;
}

// Decodes the character at text[i] of a text known to be valid UTF-8; returns its length.
inline int decodeValid(std::string_view text, size_t i, char32_t& cp) {
  const int n = DecodeUtf8(reinterpret_cast<Bytes>(text.data()) + i, text.size() - i, cp);
  if (n == 0) {  // not reached for valid text; decode as the replacement character anyway
    cp = 0xFFFD;
    return 1;
  }
  return n;
}

bool inWhitespaceSet(char32_t c) {
  return c == ' ' || c == '\t' || c == '\f' || c == '\r' || (c >= 0x2000 && c <= 0x200B) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

bool inDashSet(char32_t c) {
  switch (c) {
    case 0x002D:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2015:
    case 0x2053:
    case 0x2E3A:
    case 0x2E3B:
    case 0x007E:
    case 0x02D7:
    case 0x2010:
    case 0x2011:
    case 0x2043:
    case 0x207B:
    case 0x208B:
    case 0x2212:
    case 0x223C:
    case 0x23AF:
    case 0x23E4:
    case 0x2500:
    case 0x2796:
    case 0x10191:
    case 0x058A:
    case 0xFE58:
    case 0xFE63:
    case 0xFF0D:
      return true;
    default:
      return false;
  }
}

bool inQuoteSet(char32_t c) {
  switch (c) {
    case 0x0022:
    case 0x0027:
    case 0x201C:
    case 0x201D:
    case 0x2018:
    case 0x2019:
    case 0x201E:
    case 0x201A:
    case 0x00AB:
    case 0x00BB:
    case 0x2039:
    case 0x203A:
    case 0x275B:
    case 0x275C:
    case 0x275D:
    case 0x275E:
    case 0x0060:
      return true;
    default:
      return false;
  }
}

bool isListBullet(char32_t c) {
  switch (c) {
    case 0x002D:
    case 0x002A:
    case 0x2731:
    case 0xFE61:
    case 0x2022:
    case 0x25CF:
    case 0x26AB:
    case 0x23FA:
    case 0x1F784:
    case 0x2219:
    case 0x22C5:
      return true;
    default:
      return false;
  }
}

struct AsciiAlnum {
  std::array<bool, 256> of{};
  constexpr AsciiAlnum() {
    for (int c = 0; c < 128; ++c) {
      of[static_cast<size_t>(c)] =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
  }
  bool operator[](unsigned char c) const { return of[c]; }
};
constexpr AsciiAlnum kAsciiAlnum;

bool isLetterOrDigit(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
      return true;
    default:
      return false;
  }
}

// Byte classes of the first pass for ASCII other than CR: a space, a tab and a form feed are
// whitespace (written as a space), a line feed ends a line, "-" and "~" are dashes (written as
// "-"), '"', "'" and "`" are quotes (written as '"'), upper-case letters are lowered.
enum FoldKind : uint8_t { kOther, kSpace, kLineFeed, kDash, kQuote };
struct FoldClasses {
  std::array<uint8_t, 128> kind{};
  std::array<char, 128> lower{};
  constexpr FoldClasses() {
    for (size_t c = 0; c < 128; ++c) lower[c] = static_cast<char>(c);
    for (size_t c = 'A'; c <= 'Z'; ++c) lower[c] = static_cast<char>(c + ('a' - 'A'));
    auto set = [&](char c, FoldKind k, char as) {
      kind[static_cast<size_t>(c)] = k;
      lower[static_cast<size_t>(c)] = as;
    };
    for (char c : {' ', '\t', '\f'}) set(c, kSpace, ' ');
    set('\n', kLineFeed, '\n');
    for (char c : {'-', '~'}) set(c, kDash, '-');
    for (char c : {'"', '\'', '`'}) set(c, kQuote, '"');
  }
};
constexpr FoldClasses kFold;

#if defined(__SSE2__)
inline __m128i bytesEqual(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
// Bytes of `v` in [lo, hi], both ASCII; bytes from 0x80 up compare as negative and are outside.
inline __m128i bytesIn(__m128i v, char lo, char hi) {
  return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 1))),
                       _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(hi + 1))));
}
#endif

// Steps 1 to 4, 7 and 8 in one pass: CR LF and lone CR to LF; simple lowercase, each invalid byte
// to U+FFFD; runs of the whitespace set to one space; no space before a line end or at the end;
// runs of the dash set to "-" and of the quote set to one '"'. Lowercasing never makes or removes
// whitespace, dashes or quotes, and after step 3 every whitespace run is one space, so step 4
// only takes back a space that a line feed or the end follows. Steps 5 and 6, which the dash and
// quote runs would pass through first, neither join nor split such runs: what they remove always
// follows a line feed, and what they insert starts with one. So these steps may run first.
void foldText(std::string_view in, Buffer& out) {
  out.clear();
  const auto* p = reinterpret_cast<Bytes>(in.data());
  const size_t n = in.size();
  // Room is kept for one output byte per input byte still to come, plus 16 for a block store:
  // ASCII never grows. A non-ASCII character grows by at most two bytes (an invalid byte becomes
  // U+FFFD, lowercasing adds at most one), so room is topped up before each one.
  constexpr size_t kSlack = 16;
  char* w = out.Tail(n + kSlack);
  char* end = w + n + kSlack;
  // The kind of the last byte written: a further whitespace, dash or quote of the same kind is
  // not written, and a line feed (or the end) takes back a space.
  uint8_t last = kLineFeed;
  for (size_t i = 0; i < n;) {
#if defined(__SSE2__)
    if (i + 17 <= n) {
      // The leading bytes of a block of 16 that need no decision (ASCII, not CR, tab, form feed,
      // dash or quote, and no space that another space or a line feed follows) are lowered and
      // stored at once.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
      __m128i special = _mm_cmplt_epi8(v, _mm_setzero_si128());
      for (char c : {'\r', '\t', '\f', '-', '~', '"', '\'', '`'}) {
        special = _mm_or_si128(special, bytesEqual(v, c));
      }
      const __m128i spaceBeforeBreak = _mm_and_si128(
          bytesEqual(v, ' '), _mm_or_si128(bytesEqual(next, ' '), bytesEqual(next, '\n')));
      special = _mm_or_si128(special, spaceBeforeBreak);
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special)) | 0x10000u;
      size_t plain = static_cast<size_t>(__builtin_ctz(mask));
      if (last == kSpace && (p[i] == ' ' || p[i] == '\n')) plain = 0;
      if (plain > 0) {
        const __m128i upper = _mm_and_si128(bytesIn(v, 'A', 'Z'), _mm_set1_epi8(0x20));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_add_epi8(v, upper));
        w += plain;
        i += plain;
        last = p[i - 1] == ' ' ? kSpace : kOther;
        if (i >= n) break;
      }
    }
#endif
    const unsigned char c = p[i];
    if (c < 0x80 && c != '\r') {
      // Without branches: write the byte, advance unless it continues a run.
      const uint8_t kind = kFold.kind[c];
      w -= (kind == kLineFeed) & (last == kSpace);
      *w = kFold.lower[c];
      w += !(kind == last && kind != kOther && kind != kLineFeed);
      last = kind;
      ++i;
      continue;
    }
    if (c == '\r') {
      w -= last == kSpace;
      *w++ = '\n';
      last = kLineFeed;
      i += i + 1 < n && p[i + 1] == '\n' ? 2 : 1;
      continue;
    }
    if (static_cast<size_t>(end - w) < n - i + kSlack + 4) {
      out.Commit(w);
      w = out.Tail(2 * (n - i) + kSlack + 4);
      end = w + 2 * (n - i) + kSlack + 4;
    }
    char32_t cp;
    int len = DecodeUtf8(p + i, n - i, cp);
    if (len == 0) {
      cp = 0xFFFD;
      len = 1;
    }
    i += static_cast<size_t>(len);
    const uint8_t kind = inWhitespaceSet(cp) ? kSpace
                         : inDashSet(cp)     ? kDash
                         : inQuoteSet(cp)    ? kQuote
                                             : kOther;
    if (kind != kOther) {
      if (kind != last) *w++ = kind == kSpace ? ' ' : kind == kDash ? '-' : '"';
      last = kind;
      continue;
    }
    const char32_t lower =
        static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
    if (lower == cp && cp != 0xFFFD) {
      std::memcpy(w, p + i - len, static_cast<size_t>(len));
      w += len;
    } else {
      w = encodeUtf8(w, lower);
    }
    last = kOther;
  }
  w -= last == kSpace;
  out.Commit(w);
}

// Step 5: "(licen[cs]e)\.?\n\n" becomes the word, a line feed, the placeholder and a line feed.
void markHeadings(std::string_view in, Buffer& out) {
  out.clear();
  size_t copied = 0;
  for (size_t k = findText(in, "licen", 0); k != std::string_view::npos;
       k = findText(in, "licen", k + 1)) {
    const size_t j = k + 5;
    if (j + 1 >= in.size() || (in[j] != 'c' && in[j] != 's') || in[j + 1] != 'e') continue;
    size_t q = j + 2;
    if (q < in.size() && in[q] == '.') ++q;
    if (q + 1 >= in.size() || in[q] != '\n' || in[q + 1] != '\n') continue;
    out.append(in, copied, j + 2 - copied);
    out.push_back('\n');
    out.append(kPlaceholder);
    out.push_back('\n');
    copied = q + 2;
    k = q + 1;  // the search resumes behind the match
  }
  out.append(in, copied);
}

// "(?m)^(( \n?)|\n)" removed: at each line start a space (with the line feed right after it) or
// a line feed is dropped; a line start is position 0 or the position after any input line feed.
void removeEmptyLines(std::string_view in, Buffer& out) {
  out.clear();
  const size_t n = in.size();
  size_t i = 0;
  while (i < n) {
    // At a line start.
    if (in[i] == '\n') {
      ++i;
      continue;
    }
    if (in[i] == ' ') {
      ++i;
      if (i < n && in[i] == '\n') {
        ++i;
        continue;
      }
    }
    const size_t nl = in.find('\n', i);
    if (nl == std::string_view::npos) {
      out.append(in, i);
      break;
    }
    out.append(in, i, nl + 1 - i);
    i = nl + 1;
  }
}

bool isCloser(char c) { return c == '.' || c == ')' || c == ']' || c == '}'; }

// The length of the list marker at line start `i`, or 0. Alternatives in order: one bullet;
// [(\[{]? \d+ [.)\]}] " "?; [(\[{]? [a-z] [.)\]}] " "?; [(\[{]? i+ [.)\]} ] " "?. Each is
// deterministic: a failed optional opener cannot help, as the next part never matches an opener.
size_t listMarkerLength(std::string_view in, size_t i) {
  const size_t n = in.size();
  const unsigned char c = static_cast<unsigned char>(in[i]);
  if (c == '-' || c == '*') return 1;
  if (c >= 0x80) {
    char32_t cp;
    const int len = decodeValid(in, i, cp);
    return isListBullet(cp) ? static_cast<size_t>(len) : 0;
  }
  size_t j = i;
  if (c == '(' || c == '[' || c == '{') ++j;
  auto withSpace = [&](size_t end) { return (end < n && in[end] == ' ' ? end + 1 : end) - i; };
  size_t k = j;
  while (k < n && in[k] >= '0' && in[k] <= '9') ++k;
  if (k > j) return k < n && isCloser(in[k]) ? withSpace(k + 1) : 0;
  if (j < n && in[j] >= 'a' && in[j] <= 'z' && j + 1 < n && isCloser(in[j + 1])) {
    return withSpace(j + 2);
  }
  while (k < n && in[k] == 'i') ++k;
  if (k > j && k < n && (isCloser(in[k]) || in[k] == ' ')) return withSpace(k + 1);
  return 0;
}

// Step 9: one list marker removed from the start of each line.
void stripListMarkers(std::string_view in, Buffer& out) {
  out.clear();
  for (size_t i = 0; i < in.size();) {
    i += listMarkerLength(in, i);
    const size_t nl = in.find('\n', i);
    if (nl == std::string_view::npos) {
      out.append(in, i);
      break;
    }
    out.append(in, i, nl + 1 - i);
    i = nl + 1;
  }
}

// A filter on the first four bytes of the old texts: a bit per hash of four bytes, so that most
// positions are rejected with one load and one lookup; the spellings are then tried in order.
struct SpellingIndex {
  static constexpr int kBits = 16;
  std::array<uint64_t, (1 << kBits) / 64> heads{};
  // For each hash that some old text has: the spellings with that hash, in table order, as the
  // range [first[h], first[h] + count[h]) of `order`.
  std::array<uint8_t, 1 << kBits> first{};
  std::array<uint8_t, 1 << kBits> count{};
  std::array<uint8_t, kSpellings.size()> order{};
  size_t shortest = 64;

  static uint32_t hash(uint32_t head) { return (head * 0x9E3779B1u) >> (32 - kBits); }

  // A skip table over the shortest old text's length m (Wu and Manber): for the pair of bytes
  // that ends the window [i, i + m), how far the window may move without passing a position
  // where an old text starts. Pairs hash to kPairBuckets entries; each keeps the smallest skip.
  static constexpr size_t kPairBuckets = 4096;
  std::array<uint8_t, kPairBuckets> skip{};
  static size_t pairHash(const char* p) {
    const uint32_t v = static_cast<unsigned char>(p[0]) |
                       static_cast<unsigned>(static_cast<unsigned char>(p[1]) << 8);
    return ((v * 40503u) >> 4) & (kPairBuckets - 1);
  }

  SpellingIndex() {
    std::array<uint32_t, kSpellings.size()> hashes{};
    for (size_t k = 0; k < kSpellings.size(); ++k) {
      hashes[k] = hash(load4(kSpellings[k].from.data()));
      heads[hashes[k] / 64] |= uint64_t{1} << (hashes[k] % 64);
      shortest = std::min(shortest, kSpellings[k].from.size());
    }
    // A pair absent from the first m bytes of every old text lets the window move by m - 1.
    skip.fill(static_cast<uint8_t>(shortest - 1));
    for (const Spelling& sp : kSpellings) {
      for (size_t q = 1; q < shortest; ++q) {  // the pair ends at byte q of the old text
        uint8_t& entry = skip[pairHash(sp.from.data() + q - 1)];
        entry = std::min(entry, static_cast<uint8_t>(shortest - 1 - q));
      }
    }
    size_t filled = 0;
    for (size_t k = 0; k < kSpellings.size(); ++k) {
      const uint32_t h = hashes[k];
      if (count[h] > 0) continue;  // listed with the first spelling of this hash
      first[h] = static_cast<uint8_t>(filled);
      for (size_t m = k; m < kSpellings.size(); ++m) {
        if (hashes[m] == h) {
          order[filled++] = static_cast<uint8_t>(m);
          ++count[h];
        }
      }
    }
  }
  bool mayStart(const char* p) const {
    const uint32_t h = hash(load4(p));
    return (heads[h / 64] >> (h % 64)) & 1;
  }
  // The spellings that may start at p, in table order.
  std::span<const uint8_t> candidates(const char* p) const {
    const uint32_t h = hash(load4(p));
    return {order.data() + first[h], count[h]};
  }
};

const SpellingIndex& spellingIndex() {
  static const SpellingIndex index;
  return index;
}
// Step 10: one left-to-right scan; at each position the first spelling whose old text starts
// there is replaced and the scan resumes behind it, otherwise one byte is copied.
void applySpellings(std::string_view in, Buffer& out) {
  out.clear();
  const SpellingIndex& index = spellingIndex();
  size_t copied = 0;
  const size_t n = in.size();
  const size_t last = n < index.shortest ? 0 : n - index.shortest + 1;  // no match starts later
  const size_t m = index.shortest;
  for (size_t i = 0; i < last;) {
    const size_t by = index.skip[SpellingIndex::pairHash(in.data() + i + m - 2)];
    if (by > 0) {
      i += by;
      continue;
    }
    if (!index.mayStart(in.data() + i)) {
      ++i;
      continue;
    }
    size_t matched = 0;
    for (const uint8_t k : index.candidates(in.data() + i)) {
      const Spelling& s = kSpellings[k];
      if (startsWithAt(in, i, s.from)) {
        out.append(in, copied, i - copied);
        out.append(s.to);
        matched = s.from.size();
        break;
      }
    }
    if (matched == 0) {
      ++i;
    } else {
      i += matched;
      copied = i;
    }
  }
  out.append(in, copied);
}

// Steps 11 to 13: "copyright" and "(c)" to "©", "trademark", "trademarks" and "(tm)" to "™",
// "http s ://" to "https://". No match of one can overlap a match of another except at the last
// "t" of "copyright" (as the "t" of "trademark" or of "http s ://"), which a scan from the left
// gives to "copyright" just as the steps in order do, and no replacement makes a new match; so
// one scan gives the result of the three.
void replaceSymbols(std::string_view in, Buffer& out) {
  struct Symbol {
    std::string_view text;
    std::string_view with;
  };
  static constexpr Symbol kSymbols[] = {
      {"copyright", "©"},         {"(c)", "©"}, {"trademark", "™"}, {"(tm)", "™"},
      {"http s ://", "https://"},
  };
  constexpr size_t kCount = std::size(kSymbols);
  out.clear();
  // The next occurrence of each text; no two texts start at the same position, so the nearest
  // one is the match that a scan from the left meets first.
  size_t next[kCount];
  for (size_t k = 0; k < kCount; ++k) next[k] = findText(in, kSymbols[k].text, 0);
  size_t copied = 0;
  for (;;) {
    size_t k = 0;
    for (size_t m = 1; m < kCount; ++m) k = next[m] < next[k] ? m : k;
    const size_t i = next[k];
    if (i == std::string_view::npos) break;
    size_t len = kSymbols[k].text.size();
    if (k == 2 && i + len < in.size() && in[i + len] == 's') ++len;  // "trademarks"
    out.append(in, copied, i - copied);
    out.append(kSymbols[k].with);
    copied = i + len;
    for (size_t m = 0; m < kCount; ++m) {
      if (next[m] < copied) next[m] = findText(in, kSymbols[m].text, copied);
    }
  }
  out.append(in, copied);
}

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Step 14: "[<(](http(s?)://[^\s]+)[)>]" becomes the URL: from an opening "<" or "(" that a
// scheme follows, the greedy run of non-space characters backs off to its last ")" or ">", which
// needs at least one character between it and "://".
void unbracketUrls(std::string_view in, Buffer& out) {
  out.clear();
  size_t copied = 0;
  // Candidates in text order: every "http" right behind an opening character.
  for (size_t h = findText(in, "http", 1); h != std::string_view::npos;
       h = findText(in, "http", h + 1)) {
    const size_t k = h - 1;
    if (k < copied || (in[k] != '<' && in[k] != '(')) continue;
    const std::string_view rest = in.substr(h);
    size_t scheme = 0;
    if (rest.starts_with("http://")) {
      scheme = 7;
    } else if (rest.starts_with("https://")) {
      scheme = 8;
    } else {
      continue;
    }
    const size_t body = h + scheme;
    size_t end = body;
    while (end < in.size() && !isAsciiSpace(in[end])) ++end;
    size_t close = end;
    while (close > body + 1 && in[close - 1] != ')' && in[close - 1] != '>') --close;
    if (close <= body + 1) continue;
    --close;  // the position of the closing character
    out.append(in, copied, k - copied);
    out.append(in, h, close - h);
    copied = close + 1;
    h = close;
  }
  out.append(in, copied);
}

// Step 15, and at level 1 and 2 the full-stop removal that opens step 16: a character that is
// neither a letter nor a decimal digit is dropped when it equals the input character before it.
// The decisions depend on the input only, so dropping full stops from what is kept is exactly
// removing them from the result.
void collapseRuns(std::string_view in, Buffer& out, bool dropFullStops) {
  out.clear();
  const auto* p = reinterpret_cast<Bytes>(in.data());
  const size_t n = in.size();
  char* w = out.Tail(n + 16);  // never longer than the input, and room for a block store
  const unsigned char dot = dropFullStops ? '.' : 0x80;  // 0x80 never compares equal below
  char32_t prev = 0;
  for (size_t i = 0; i < n;) {
#if defined(__SSE2__)
    if (i > 0 && i + 16 <= n) {
      // The leading bytes of a block of 16 that are kept for sure (ASCII, and a letter or a digit
      // or unlike the byte before) are stored at once. An ASCII byte equals the character before
      // it exactly when it equals the byte before it.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
      const __m128i alnum = _mm_or_si128(bytesIn(v, '0', '9'),
                                         _mm_or_si128(bytesIn(v, 'a', 'z'), bytesIn(v, 'A', 'Z')));
      __m128i drop = _mm_andnot_si128(alnum, _mm_cmpeq_epi8(v, before));
      drop = _mm_or_si128(drop, _mm_cmplt_epi8(v, _mm_setzero_si128()));
      if (dropFullStops) drop = _mm_or_si128(drop, bytesEqual(v, '.'));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(drop)) | 0x10000u;
      const size_t kept = static_cast<size_t>(__builtin_ctz(mask));
      if (kept > 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
        w += kept;
        i += kept;
        prev = p[i - 1];
        if (i >= n) break;
      }
    }
#endif
    const unsigned char c = p[i];
    if (c < 0x80) {
      // Without branches: write the byte, advance only if it is kept.

      *w = static_cast<char>(c);
      w += (kAsciiAlnum[c] | (c != prev)) & (c != dot);
      prev = c;
      ++i;
      continue;
    }
    char32_t cp;
    const int len = decodeValid(in, i, cp);
    if (cp != prev || isLetterOrDigit(cp)) {
      std::memcpy(w, in.data() + i, static_cast<size_t>(len));
      w += len;
    }
    prev = cp;
    i += static_cast<size_t>(len);
  }
  out.Commit(w);
}

// The rest of step 16: every line (with its line feed) removed that states a copyright (starts
// with "©", unless it goes on a sentence: see StatesCopyright) or reads exactly "all rights
// reserved", "all rights reserved." or one of the four spellings of "license".
void removeBoilerplateLines(std::string_view in, Buffer& out) {
  out.clear();
  for (size_t i = 0; i < in.size();) {
    const size_t nl = in.find('\n', i);
    if (nl == std::string_view::npos) {
      out.append(in, i);
      break;
    }
    const std::string_view line = in.substr(i, nl - i);
    const bool license = line.size() == 7 && line.starts_with("li") && line[3] == 'e' &&
                         line[4] == 'n' && line[6] == 'e' && (line[2] == 'c' || line[2] == 's') &&
                         (line[5] == 'c' || line[5] == 's');
    const bool drop = StatesCopyright(line) || line == "all rights reserved" ||
                      line == "all rights reserved." || license;
    if (!drop) out.append(in, i, nl + 1 - i);
    i = nl + 1;
  }
}

// Step 19: every placeholder word removed.
void removePlaceholder(std::string_view in, Buffer& out) {
  out.clear();
  size_t copied = 0;
  for (size_t k = findText(in, kPlaceholder, 0); k != std::string_view::npos;
       k = findText(in, kPlaceholder, copied)) {
    out.append(in, copied, k - copied);
    copied = k + kPlaceholder.size();
  }
  out.append(in, copied);
}

bool keptByRelax(char32_t c) {
  return c == '-' || c == ' ' || c == '\n' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Steps 5 and 6 of Relax as a stream: "(?m)^(( \n?)|\n)" removed, then every pair of spaces in
// the result made one space (so a run of n spaces leaves (n + 1) / 2).
class RelaxTail {
 public:
  explicit RelaxTail(Buffer& out) : out_(out) {}

  void feed(char c) {
    switch (state_) {
      case kLineStart:
        if (c == ' ') {
          state_ = kAfterLeadingSpace;
          return;
        }
        if (c == '\n') return;
        break;
      case kAfterLeadingSpace:
        if (c == '\n') {
          state_ = kLineStart;
          return;
        }
        break;
      case kInLine:
        break;
    }
    state_ = c == '\n' ? kLineStart : kInLine;
    if (c == ' ') {
      if (spaces_++ % 2 == 0) out_.push_back(' ');
      return;
    }
    spaces_ = 0;
    out_.push_back(c);
  }

  // Kept characters other than space and line feed were appended directly.
  void KeptRun() {
    state_ = kInLine;
    spaces_ = 0;
  }

  // Characters within a line, none a second space in a row, were appended directly; the last
  // was a space or not.
  void KeptBlock(bool endsWithSpace) {
    state_ = kInLine;
    spaces_ = endsWithSpace ? 1 : 0;
  }
  bool InLine() const { return state_ == kInLine; }
  bool AfterSpace() const { return spaces_ > 0; }

 private:
  enum State { kLineStart, kAfterLeadingSpace, kInLine };
  Buffer& out_;
  State state_ = kLineStart;
  size_t spaces_ = 0;
};

void report(const StepTrace* trace, int step, std::string_view text) {
  if (trace != nullptr) (*trace)(step, text);
}

}  // namespace

namespace {

// Byte classes of Relax: 0 kept and neither space nor line feed, 1 dropped ASCII, 2 space or
// line feed, 3 non-ASCII.
struct RelaxClasses {
  std::array<uint8_t, 256> of{};
  constexpr RelaxClasses() {
    for (size_t c = 0; c < 256; ++c) {
      of[c] = c >= 0x80                                                      ? 3
              : c == ' ' || c == '\n'                                        ? 2
              : c == '-' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? 0
                                                                             : 1;
    }
  }
};
constexpr RelaxClasses kRelax;

void relaxInto(std::string_view text, Buffer& out) {
  out.clear();
  out.reserve(text.size());
  RelaxTail tail(out);
  const auto* p = reinterpret_cast<Bytes>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
#if defined(__SSE2__)
    if (i > 0 && i + 16 <= n && tail.InLine()) {
      // Inside a line, the leading bytes of a block of 16 that are kept as they are (letters,
      // digits, "-", and spaces that follow no space) are stored at once.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
      const __m128i space = bytesEqual(v, ' ');
      const __m128i kept = _mm_or_si128(_mm_or_si128(bytesIn(v, 'a', 'z'), bytesIn(v, '0', '9')),
                                        _mm_or_si128(bytesEqual(v, '-'), space));
      const unsigned other = static_cast<unsigned>(_mm_movemask_epi8(kept)) ^ 0xFFFFu;
      // The byte before the block's first may have been dropped; the state knows what came last.
      const unsigned secondSpace =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(space, bytesEqual(before, ' ')))) &
          ~1u;
      unsigned mask = other | secondSpace | 0x10000u;
      if (p[i] == ' ' && tail.AfterSpace()) mask |= 1;
      const size_t plain = static_cast<size_t>(__builtin_ctz(mask));
      if (plain > 0) {
        char* w = out.Tail(16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
        out.Commit(w + plain);
        i += plain;
        tail.KeptBlock(p[i - 1] == ' ');
        if (i >= n) break;
      }
    }
#endif
    // A run of kept characters that are not spaces, and of dropped ASCII, in one go.
    size_t j = i;
    while (j < n && kRelax.of[p[j]] < 2) ++j;
    if (j > i) {
      char* w = out.Tail(j - i);
      char* const start = w;
      for (size_t k = i; k < j; ++k) {
        *w = static_cast<char>(p[k]);
        w += kRelax.of[p[k]] == 0;
      }
      if (w != start) tail.KeptRun();
      out.Commit(w);
      if (j == n) break;
      i = j;
    }
    if (p[i] < 0x80) {
      tail.feed(static_cast<char>(p[i]));
      ++i;
      continue;
    }
    // Decomposition, the removal of nonspacing marks and recomposition leave, of all that the
    // ASCII filter keeps, exactly the ASCII characters of the canonical decomposition: no ASCII
    // character composes with a character other than a nonspacing mark, and a composite is never
    // ASCII. Invalid bytes stand for U+FFFD, which the filter drops.
    char32_t cp;
    int len = DecodeUtf8(p + i, n - i, cp);
    i += static_cast<size_t>(len == 0 ? 1 : len);
    if (len == 0) continue;
    utf8proc_int32_t parts[8];
    int boundclass = 0;
    const utf8proc_ssize_t count = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(cp), parts,
                                                           8, UTF8PROC_DECOMPOSE, &boundclass);
    for (utf8proc_ssize_t k = 0; k < count && k < 8; ++k) {
      if (parts[k] < 0x80 && keptByRelax(static_cast<char32_t>(parts[k]))) {
        tail.feed(static_cast<char>(parts[k]));
      }
    }
  }
}

}  // namespace

std::string FastRelax(std::string_view text, const StepTrace* trace) {
  Scratch& scratch = threadScratch();
  relaxInto(text, scratch.a);
  report(trace, 6, scratch.a.view());
  std::string result(scratch.a.view());
  scratch.Trim();
  return result;
}

namespace {

// Steps 1 to 15 (with the full-stop removal of step 16 when `dropFullStops`), the result in
// `scratch.a`: the text as the lines are judged in.
void foldThroughRuns(std::string_view text, bool dropFullStops, const StepTrace* trace,
                     Scratch& scratch) {
  Buffer& a = scratch.a;
  Buffer& b = scratch.b;
  foldText(text, b);  // steps 1 to 4, 7 and 8
  markHeadings(b.view(), a);
  removeEmptyLines(a.view(), b);
  report(trace, 8, b.view());
  stripListMarkers(b.view(), a);
  report(trace, 9, a.view());
  applySpellings(a.view(), b);
  report(trace, 10, b.view());
  replaceSymbols(b.view(), a);
  report(trace, 13, a.view());
  unbracketUrls(a.view(), b);
  report(trace, 14, b.view());
  collapseRuns(b.view(), a, dropFullStops);
}

}  // namespace

std::string FastLicenseText(std::string_view text, int level, const StepTrace* trace) {
  level = std::clamp(level, 0, 2);
  Scratch& scratch = threadScratch();
  Buffer& a = scratch.a;
  Buffer& b = scratch.b;
  foldThroughRuns(text, level >= 1, trace, scratch);
  if (level == 0) {
    report(trace, 15, a.view());
  } else {
    removeBoilerplateLines(a.view(), b);
    report(trace, 16, b.view());
    if (level == 2) {
      relaxInto(b.view(), a);
      report(trace, 17, a.view());
      std::string result(a.view());
      scratch.Trim();
      return result;
    }
    a.Swap(b);
  }
  removeEmptyLines(a.view(), b);
  report(trace, 18, b.view());
  removePlaceholder(b.view(), a);
  report(trace, 19, a.view());
  std::string result(a.view());
  scratch.Trim();
  return result;
}

}  // namespace licensedb::internal::normalize::detail

namespace licensedb::internal::normalize {

std::string FoldLine(std::string_view line) {
  detail::Scratch& scratch = detail::threadScratch();
  detail::foldThroughRuns(line, true, nullptr, scratch);
  std::string result(scratch.a.view());
  scratch.Trim();
  return result;
}

bool StatesCopyright(std::string_view foldedLine) {
  constexpr std::string_view kSign = "©";
  if (!foldedLine.starts_with(kSign)) return false;
  const std::string_view rest = foldedLine.substr(kSign.size());
  if (rest.starts_with(',') || rest.starts_with(';')) return false;
  if (!rest.starts_with(' ')) return true;
  size_t end = 1;
  while (end < rest.size() && rest[end] >= 'a' && rest[end] <= 'z') ++end;
  const std::string_view word = rest.substr(1, end - 1);
  for (std::string_view w : detail::kSentenceWordsAfterCopyright) {
    if (word == w) return false;
  }
  return true;
}

}  // namespace licensedb::internal::normalize
