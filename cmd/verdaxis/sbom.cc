/*
 * Provides the parts from which SBOM documents are built: checked creation times, reproducible
 * UUIDs, identifiers, license terms, cleaned strings and indented JSON. Times go to seconds and
 * back by integer calendar arithmetic in UTC, so no time zone takes part. SHA-1 digests serve both
 * the UUIDs and the suffixes that keep altered identifiers apart, and TermOf builds reference
 * identifiers on IdString. UniqueIds and JSONWriter keep state between calls; a JSONWriter is
 * finished by Take.
 */
#include "cmd/verdaxis/sbom.h"

#include <nettle/sha1.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "cmd/verdaxis/json.h"
#include "licensedb/api/decimal.h"
#include "licensedb/api/text.h"
#include "licensedb/internal/declared/expression.h"

namespace verdaxis::cli {
namespace {

using licensedb::api::Fail;

// 9999-12-31T23:59:59Z.
constexpr std::int64_t kLatest = 253402300799;

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day ends its year and shifts no later month.
  // 1970-01-01 becomes year 1969: era 4, year 369 of the era, day 306, hence day 135080 of the
  // era, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // From March on, five months make 153 days, which the division spreads as 31, 30, 31, 30, 31.
  // The -3 wraps in unsigned arithmetic and the sum still comes out right.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool LeapYear(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::array<std::uint8_t, SHA1_DIGEST_SIZE> Digest(std::string_view data) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()));
  std::array<std::uint8_t, SHA1_DIGEST_SIZE> digest{};
  sha1_digest(&ctx, digest.size(), digest.data());
  return digest;
}

constexpr char kHex[] = "0123456789abcdef";

bool IdByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

// Appends `field` so that no two lists of fields give the same bytes: its length, ":", itself.
void AppendField(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

}  // namespace

licensedb::api::Expected<std::int64_t> ParseCreated(std::string_view text) {
  auto invalid = [&] {
    return Fail("invalid time " + licensedb::api::Quote(text, '"') +
                ": want YYYY-MM-DDThh:mm:ssZ (UTC)");
  };
  // "2027-01-03T00:00:00Z": digits at every place but these.
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
  // The length is checked first so that the loop can index text by the shape's positions.
  if (text.size() != kShape.size()) return invalid();
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    if (kShape[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != kShape[i]) {
      return invalid();
    }
  }
  // The shape check guarantees digits here, so the result of from_chars needs no look.
  auto number = [&](std::size_t at, std::size_t n) {
    unsigned v = 0;
    std::from_chars(text.data() + at, text.data() + at + n, v);
    return v;
  };
  const unsigned year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const unsigned hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before the day, because kDays[month - 1] would read outside the table for
  // month 0 or 13. Second 60 is refused, so a leap second cannot be given.
  if (year < 1970 || month < 1 || month > 12 || day < 1 ||
      day > kDays[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0) || hour > 23 || minute > 59 ||
      second > 59) {
    return invalid();
  }
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

licensedb::api::Expected<std::int64_t> ParseSourceDateEpoch(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first byte that does not fit, so "1e9" would pass as 1 without the
  // test of end. Too many digits set ec, and a minus sign is read as part of the number.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0 ||
      value > kLatest) {
    return Fail("invalid SOURCE_DATE_EPOCH " + licensedb::api::Quote(text, '"') +
                ": want the seconds since 1970-01-01T00:00:00Z");
  }
  return value;
}

std::string FormatCreated(std::int64_t seconds) {
  // Out-of-range values move to the nearest end instead of failing, which keeps the year at four
  // digits and the arithmetic below non-negative.
  seconds = std::clamp<std::int64_t>(seconds, 0, kLatest);
  // The civil date of a day count, the inverse of DaysFromCivil.
  const std::int64_t z = seconds / 86400 + 719468;
  const std::int64_t era = z / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out the leap days before dividing by 365. For seconds = 0, doe is 135080,
  // so yoe is (135080 - 92 + 3) / 365 = 369 and doy is 306.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March, so 10 is January, which belongs to the next civil year: 369 +
  // 1600 + 1 = 1970.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
  const std::int64_t rest = seconds % 86400;
  char buf[96];  // room for any 64-bit year, as the compiler counts it
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ",
                static_cast<long long>(y), m, d, static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return buf;
}

std::string DocumentUUID(std::string_view kind, const std::vector<licensedb::Result>& results,
                         const SBOMSettings& settings) {
  std::string inputs;
  // The lengths keep boundaries: arguments "ab", "c" add 2:ab1:c, but "a", "bc" add 1:a2:bc.
  // Changing the fields or their order changes the UUIDs that the same inputs give.
  AppendField(inputs, kind);
  AppendField(inputs, std::to_string(settings.created));
  AppendField(inputs, settings.toolVersion);
  for (const licensedb::Result& result : results) AppendField(inputs, result.Arg);
  auto digest = Digest(inputs);
  digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0F) | 0x50);  // version 5
  digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  std::string uuid;
  // A UUID has 16 bytes, so the last 4 of the 20 digest bytes are dropped.
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) uuid += '-';
    uuid += kHex[digest[i] >> 4];
    uuid += kHex[digest[i] & 0xF];
  }
  return uuid;
}

std::string IdString(std::string_view text) {
  constexpr std::size_t kLongest = 64;
  std::string id;
  bool changed = false;
  for (char c : text) {
    if (IdByte(c)) {
      id += c;
    } else {
      changed = true;
      // Looking at the last byte collapses a run, so "a//b" gives "a-b".
      if (id.empty() || id.back() != '-') id += '-';
    }
  }
  if (id.size() > kLongest) {
    id.resize(kLongest);
    changed = true;
  }
  if (!changed && !id.empty()) return id;
  // The digest covers the original text, not the reduced id, so "a/b" and "a_b", both "a-b" by
  // now, get different endings. Empty text becomes the 8 digits alone.
  const auto digest = Digest(text);
  if (!id.empty() && id.back() != '-') id += '-';
  for (std::size_t i = 0; i < 4; ++i) {
    id += kHex[digest[i] >> 4];
    id += kHex[digest[i] & 0xF];
  }
  return id;
}

std::string UniqueIds::Take(std::string id) {
  auto taken = [&](const std::string& s) {
    return std::binary_search(taken_.begin(), taken_.end(), s);
  };
  std::string chosen = id;
  // The numbered name is looked up too, since "x-2" may have been handed out as a name of its own.
  for (std::size_t n = 2; taken(chosen); ++n) chosen = id + "-" + std::to_string(n);
  // Inserting at the upper bound keeps taken_ sorted, as binary_search needs.
  taken_.insert(std::upper_bound(taken_.begin(), taken_.end(), chosen), chosen);
  return chosen;
}

LicenseTerm TermOf(const licensedb::Match& match, const ListedIdentifiers& listed) {
  namespace declared = licensedb::internal::declared;
  LicenseTerm term;
  // A license of a declared expression stands for the expression ("MIT OR Apache-2.0"), which
  // the terms of its other licenses repeat and the documents write once.
  const bool ofExpression =
      match.Kind == licensedb::Evidence::Declared && !match.Expression.empty();
  term.text = ofExpression ? match.Expression : match.License;
  // This is a view into term.text, which must therefore stay unchanged from here on.
  std::string_view id = term.text;
  // A null predicate counts as a list that holds nothing.
  auto isLicense = [&](std::string_view s) { return listed.license && listed.license(s); };
  auto isException = [&](std::string_view s) { return listed.exception && listed.exception(s); };
  // The 11-byte prefix goes only if the rest is listed, so "deprecated_Unknown" stays whole.
  // term.text keeps the prefix either way.
  if (id.starts_with("deprecated_") && isLicense(id.substr(11))) id.remove_prefix(11);
  if (isLicense(id)) {
    term.kind = LicenseTerm::Kind::Listed;
    term.id = id;
    term.licenses = {term.id};
    return term;
  }
  if (isException(id)) {
    term.kind = LicenseTerm::Kind::Exception;
    term.id = id;
    term.licenses = {term.id};
    return term;
  }
  // A declared expression stands as written where every identifier in it is the list's.
  if (auto expression = declared::parseExpression(id);
      expression && !declared::isProse(*expression) &&
      std::all_of(expression->licenses.begin(), expression->licenses.end(), isLicense) &&
      std::all_of(expression->exceptions.begin(), expression->exceptions.end(), isException)) {
    using Node = declared::ExpressionNode::Kind;
    const Node root = expression->nodes[expression->root].kind;
    term.kind = LicenseTerm::Kind::Expression;
    term.id = expression->text;
    term.licenses = expression->licenses;
    // WITH binds tighter than AND, so an expression with WITH at its root needs no parentheses.
    term.compound = root == Node::And || root == Node::Or;
    return term;
  }
  term.kind = LicenseTerm::Kind::Reference;
  // A reference the declaration named keeps its name where it is a valid one.
  if (id.starts_with("LicenseRef-") && declared::isIdString(id.substr(11))) {
    term.id = id;
  } else {
    term.id = "LicenseRef-" + IdString(id);
  }
  term.licenses = {term.id};
  return term;
}

std::string URIText(std::string_view url) {
  std::string out;
  for (char ch : url) {
    // Unsigned, so that bytes from 0x80 compare as large where char is signed. "%" passes through,
    // so escapes already in the URL are not encoded twice.
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7f ||
        std::string_view("<>\"{}|\\^`").find(ch) != std::string_view::npos) {
      out += '%';
      out += "0123456789ABCDEF"[c >> 4];
      out += "0123456789ABCDEF"[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string ValidUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = licensedb::api::ValidSequenceLength(text.substr(i));
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      out += text[i++];
    } else if (n == 0) {
      // One bad byte gives one U+FFFD, and reading resumes at the next byte, so valid text after
      // it survives.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

void JSONWriter::Value() {
  // A value after a key stays on the key's line; Key has already written the comma and the line
  // break.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!empty_.empty()) {
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
    out_ += '\n';
    out_.append(empty_.size(), '\t');
  }
}

void JSONWriter::BeginObject() {
  Value();
  out_ += '{';
  empty_.push_back(true);
}

void JSONWriter::BeginArray() {
  Value();
  out_ += '[';
  empty_.push_back(true);
}

void JSONWriter::Close(char bracket) {
  // Needs an open container. Popping before indenting puts the bracket at the parent's level; an
  // empty container closes on the same line.
  const bool wasEmpty = empty_.back();
  empty_.pop_back();
  if (!wasEmpty) {
    out_ += '\n';
    out_.append(empty_.size(), '\t');
  }
  out_ += bracket;
}

void JSONWriter::EndObject() { Close('}'); }
void JSONWriter::EndArray() { Close(']'); }

void JSONWriter::Key(std::string_view name) {
  Value();
  AppendJSONString(out_, name);
  out_ += ": ";
  afterKey_ = true;
}

void JSONWriter::String(std::string_view value) {
  Value();
  AppendJSONString(out_, value);
}

void JSONWriter::Bool(bool value) {
  Value();
  out_ += value ? "true" : "false";
}

void JSONWriter::Int(std::int64_t value) {
  Value();
  out_ += std::to_string(value);
}

licensedb::api::Expected<void> JSONWriter::Float(float value) {
  std::string number;
  // The conversion comes before Value(), which would already write a comma and clear afterKey_; a
  // failure thus leaves the writer as it was.
  if (auto ok = licensedb::api::AppendShortestDecimal(number, value); !ok) return ok;
  Value();
  out_ += number;
  return {};
}

std::string JSONWriter::Take() {
  out_ += '\n';
  return std::move(out_);
}

}  // namespace verdaxis::cli
