/*
 * Converts a language model to and from one flat byte string, and holds the process-wide copy
 * parsed from the embedded asset. Writer appends raw values and Reader takes them back with bounds
 * checks, so the serializer and the parser must handle the same fields in the same order with the
 * same widths. The parser first reads the whole layout, then checks how the tables relate, and
 * gives out a model only when both steps pass.
 */
#include "tools/language/model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "licensedb/api/log.h"
#include "tools/assets/assets.h"

namespace licensedb::internal::nlp {
namespace {

// Numbers are copied as they lie in memory, without byte swapping, so a big-endian machine would
// misread them.
static_assert(std::endian::native == std::endian::little, "the model is stored little-endian");

constexpr std::string_view kMagic = "VDXLM002";
// Weights are 16-bit multiples of 2^exponent, with the exponent in this range.
constexpr int kMinExponent = -60;
constexpr int kMaxExponent = 60;

// Whether a string's length fits the 16-bit length field. Longer types are no real words and
// are left out of the file rather than written with a wrong length.
bool fits(std::string_view s) { return s.size() <= 0xFFFF; }

class Writer {
 public:
  void bytes(const void* data, size_t n) { out_.append(static_cast<const char*>(data), n); }
  template <typename T>
  void value(T v) {
    bytes(&v, sizeof v);
  }
  // Writes the elements alone. The reader gets the length from a count written earlier, which
  // parallel arrays such as tagdictWords and tagdictClasses share.
  template <typename T>
  void array(const std::vector<T>& v) {
    if (!v.empty()) bytes(v.data(), v.size() * sizeof(T));
  }
  void string(std::string_view s) {
    value(static_cast<std::uint16_t>(s.size()));
    bytes(s.data(), s.size());
  }
  template <typename Set>
  void strings(const Set& set) {
    std::vector<std::string> sorted;
    for (const auto& s : set) {
      if (fits(s)) sorted.push_back(s);
    }
    std::sort(sorted.begin(), sorted.end());
    // The count is taken after overlong strings are dropped, so it matches what follows.
    value(static_cast<std::uint32_t>(sorted.size()));
    for (const auto& s : sorted) string(s);
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Reads from the front of a byte view. pos_ never passes in_.size(), so in_.size() - pos_ cannot
// wrap; a read that does not fit returns false.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  bool bytes(void* out, size_t n) {
    if (n > in_.size() - pos_) return false;
    if (n > 0) std::memcpy(out, in_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  template <typename T>
  bool value(T& v) {
    return bytes(&v, sizeof v);
  }
  template <typename T>
  bool array(std::vector<T>& v, size_t n) {
    // Dividing the bytes left avoids an overflowing product, and checking before resize() keeps a
    // damaged count such as 0xFFFFFFFF from allocating gigabytes.
    if (n > (in_.size() - pos_) / sizeof(T)) return false;
    v.resize(n);
    return bytes(v.data(), n * sizeof(T));
  }
  bool string(std::string& s) {
    std::uint16_t n = 0;
    if (!value(n) || n > in_.size() - pos_) return false;
    s.assign(in_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  bool count(std::uint32_t& n) { return value(n); }
  bool atEnd() const { return pos_ == in_.size(); }

 private:
  std::string_view in_;
  size_t pos_ = 0;
};

api::Error damaged(const std::string& what) { return api::Error("language model: " + what); }

template <typename Set>
bool readStrings(Reader& r, Set& set) {
  std::uint32_t n = 0;
  if (!r.count(n)) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::string s;
    if (!r.string(s)) return false;
    set.insert(std::move(s));
  }
  return true;
}

// Looks for neighbours where the left is not below the right: {5, 7, 7} fails on the two sevens,
// so duplicates are rejected too. Empty tables pass.
bool strictlyAscending(const std::vector<std::uint64_t>& v) {
  return std::adjacent_find(v.begin(), v.end(), std::greater_equal<>()) == v.end();
}

}  // namespace

std::string serializeLanguageModel(const LanguageModel& model) {
  Writer w;
  w.bytes(kMagic.data(), kMagic.size());
  const TaggerModel& t = model.tagger;
  w.value(static_cast<std::uint32_t>(t.classes.size()));
  for (const auto& c : t.classes) w.string(c);
  w.value(static_cast<std::uint32_t>(t.tagdictWords.size()));
  w.array(t.tagdictWords);
  w.array(t.tagdictClasses);
  w.value(static_cast<std::uint32_t>(t.features.size()));
  w.array(t.features);
  // Without features the parser still expects one offset, n + 1 with n = 0, so a missing list is
  // written as a single zero.
  if (t.featureOffsets.empty()) {
    w.value(std::uint32_t{0});
  } else {
    w.array(t.featureOffsets);
  }
  w.value(static_cast<std::uint32_t>(t.entryClasses.size()));
  w.array(t.entryClasses);
  const int exponent = weightExponent(t.entryWeights);
  w.value(static_cast<std::int8_t>(exponent));
  for (float weight : t.entryWeights) {
    // With exponent -13, 3.0 becomes 24576 and -1.25 becomes -10240. The clamp keeps larger values
    // from going out of range in the 16-bit cast.
    const float q = std::clamp(std::nearbyint(std::ldexp(weight, -exponent)), -32767.0F, 32767.0F);
    w.value(static_cast<std::int16_t>(q));
  }
  const PunktParameters& p = model.punkt;
  w.strings(p.abbreviations);
  w.strings(p.collocations);
  w.strings(p.sentenceStarters);
  std::vector<std::pair<std::string, std::uint8_t>> ortho;
  for (const auto& entry : p.orthoContext) {
    if (fits(entry.first)) ortho.push_back(entry);
  }
  std::sort(ortho.begin(), ortho.end());
  w.value(static_cast<std::uint32_t>(ortho.size()));
  for (const auto& [type, flags] : ortho) {
    w.string(type);
    w.value(flags);
  }
  return w.take();
}

api::Expected<LanguageModel> parseLanguageModel(std::string_view bytes) {
  Reader r(bytes);
  std::string magic(kMagic.size(), '\0');
  if (!r.bytes(magic.data(), magic.size()) || magic != kMagic) {
    return api::Fail(damaged("not a model file"));
  }
  LanguageModel model;
  TaggerModel& t = model.tagger;
  const auto truncated = [] { return api::Fail(damaged("truncated")); };
  std::uint32_t n = 0;
  if (!r.count(n)) return truncated();
  // Tag indexes are stored in one byte each, which limits how many tags can be told apart.
  if (n == 0 || n > 255) return api::Fail(damaged("bad number of tags"));
  t.classes.resize(n);
  for (auto& c : t.classes) {
    if (!r.string(c)) return truncated();
  }
  if (!r.count(n) || !r.array(t.tagdictWords, n) || !r.array(t.tagdictClasses, n)) {
    return truncated();
  }
  // Widening n first keeps n + 1 from wrapping to 0 when the count is 0xFFFFFFFF.
  if (!r.count(n) || !r.array(t.features, n) || !r.array(t.featureOffsets, size_t{n} + 1)) {
    return truncated();
  }
  std::int8_t exponent = 0;
  std::vector<std::int16_t> quantized;
  if (!r.count(n) || !r.array(t.entryClasses, n) || !r.value(exponent) || !r.array(quantized, n)) {
    return truncated();
  }
  if (exponent < kMinExponent || exponent > kMaxExponent) {
    return api::Fail(damaged("bad weight exponent"));
  }
  const float step = std::ldexp(1.0F, exponent);  // a power of two: products are exact
  t.entryWeights.resize(quantized.size());
  for (size_t i = 0; i < quantized.size(); ++i) t.entryWeights[i] = float(quantized[i]) * step;
  PunktParameters& p = model.punkt;
  if (!readStrings(r, p.abbreviations) || !readStrings(r, p.collocations) ||
      !readStrings(r, p.sentenceStarters)) {
    return truncated();
  }
  if (!r.count(n)) return truncated();
  // An entry takes at least three bytes, two for the length and one for the flags, so a false
  // count cannot reserve more than the input could hold.
  p.orthoContext.reserve(std::min<size_t>(n, bytes.size() / 3));
  for (std::uint32_t i = 0; i < n; ++i) {
    std::string type;
    std::uint8_t flags = 0;
    if (!r.string(type) || !r.value(flags)) return truncated();
    p.orthoContext[std::move(type)] = flags;
  }
  if (!r.atEnd()) return api::Fail(damaged("trailing bytes"));

  const auto nclasses = t.classes.size();
  const auto badClass = [&](std::uint8_t c) { return c >= nclasses; };
  if (std::any_of(t.tagdictClasses.begin(), t.tagdictClasses.end(), badClass) ||
      std::any_of(t.entryClasses.begin(), t.entryClasses.end(), badClass)) {
    return api::Fail(damaged("tag index out of range"));
  }
  if (!strictlyAscending(t.tagdictWords) || !strictlyAscending(t.features)) {
    return api::Fail(damaged("tables out of order"));
  }
  // The entries of feature i lie between offsets i and i + 1: {0, 2, 3, 4} gives the second
  // feature entry 2 alone. Starting at 0, never falling and ending at the entry count keeps these
  // ranges inside the entry arrays. front() is valid because at least one offset was read.
  if (t.featureOffsets.front() != 0 || t.featureOffsets.back() != t.entryClasses.size() ||
      !std::is_sorted(t.featureOffsets.begin(), t.featureOffsets.end())) {
    return api::Fail(damaged("bad feature offsets"));
  }
  return model;
}

const LanguageModel& languageModel() {
  static std::once_flag once;
  static const LanguageModel* shared = nullptr;
  // Never freed, like the license database: no destructor may race a task still tagging.
  std::call_once(once, [] {
    auto bytes = assets::Asset("tagger.model");
    if (!bytes) api::Fatal("failed to load the embedded language model: " + bytes.error().Text());
    auto model = parseLanguageModel(*bytes);
    if (!model) api::Fatal("failed to load the embedded language model: " + model.error().Text());
    shared = new LanguageModel(std::move(*model));
  });
  // call_once makes the pointer written by the loading thread visible to the callers that return
  // from it, so this read needs no lock.
  return *shared;
}

}  // namespace licensedb::internal::nlp
