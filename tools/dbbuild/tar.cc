/*
 * Walks a ustar archive held in memory, one header per call to TarReader::Next. Each call tests
 * the 512-byte block at pos_, first for the end marker, then for magic, checksum and size, and
 * returns an entry whose data is a view into the archive. It then moves pos_ to the next header.
 * The end, an error or truncated data sets done_, after which calls give std::nullopt.
 */
#include "tools/dbbuild/tar.h"

#include <algorithm>
#include <cstring>

namespace verdaxis::tools::dbbuild {

namespace {

constexpr size_t kBlock = 512;

// Header field offsets and lengths of the ustar format.
constexpr size_t kNameOff = 0, kNameLen = 100;
constexpr size_t kSizeOff = 124, kSizeLen = 12;
constexpr size_t kChksumOff = 148, kChksumLen = 8;
constexpr size_t kMagicOff = 257;
constexpr size_t kPrefixOff = 345, kPrefixLen = 155;

bool isZeroBlock(std::string_view block) {
  return std::all_of(block.begin(), block.end(), [](char c) { return c == 0; });
}

// A NUL-terminated string field (the whole field when it has no NUL).
std::string_view cString(std::string_view header, size_t off, size_t len) {
  std::string_view field = header.substr(off, len);
  return field.substr(0, std::min(field.find('\0'), field.size()));
}

// An octal number field: optional leading spaces, octal digits, then NULs or spaces to the end.
std::optional<uint64_t> octal(std::string_view header, size_t off, size_t len) {
  std::string_view field = header.substr(off, len);
  size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  uint64_t value = 0;
  size_t digits = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i, ++digits) {
    // Up to UINT64_MAX >> 3, value * 8 + 7 still fits in 64 bits, so the next step cannot wrap.
    if (value > (UINT64_MAX >> 3)) return std::nullopt;
    value = value * 8 + static_cast<uint64_t>(field[i] - '0');
  }
  for (; i < field.size(); ++i) {
    if (field[i] != '\0' && field[i] != ' ') return std::nullopt;
  }
  // A blank or all-NUL field counts as malformed, not as zero.
  if (digits == 0) return std::nullopt;
  return value;
}

bool checksumMatches(std::string_view header) {
  const std::optional<uint64_t> stored = octal(header, kChksumOff, kChksumLen);
  if (!stored) return false;
  // Writers differ on whether header bytes are summed as signed or unsigned; accept both.
  int64_t sumUnsigned = 0, sumSigned = 0;
  for (size_t i = 0; i < kBlock; ++i) {
    const bool inChksum = i >= kChksumOff && i < kChksumOff + kChksumLen;
    // The checksum is defined with its own field read as eight spaces.
    const char c = inChksum ? ' ' : header[i];
    sumUnsigned += static_cast<unsigned char>(c);
    sumSigned += static_cast<signed char>(c);
  }
  return static_cast<int64_t>(*stored) == sumUnsigned || static_cast<int64_t>(*stored) == sumSigned;
}

}  // namespace

api::Expected<std::optional<TarEntry>> TarReader::Next() {
  if (done_) return std::nullopt;
  auto fail = [this](std::string message) {
    done_ = true;
    return api::Fail(std::move(message));
  };
  if (pos_ == archive_.size()) {  // the data ends at a block boundary
    done_ = true;
    return std::nullopt;
  }
  if (archive_.size() - pos_ < kBlock) return fail("unexpected end of tar archive");
  std::string_view header = archive_.substr(pos_, kBlock);
  if (isZeroBlock(header)) {
    const size_t next = pos_ + kBlock;
    // One zero block is enough when the archive stops there; otherwise a second must follow.
    // Whatever comes after the second is ignored.
    if (next == archive_.size() ||
        (archive_.size() - next >= kBlock && isZeroBlock(archive_.substr(next, kBlock)))) {
      done_ = true;
      return std::nullopt;
    }
    return fail("invalid tar header");
  }
  // The length is given because the literal holds a NUL, and the literal is split so that \0 and
  // the zeros after it are not read as one octal escape.
  if (header.substr(kMagicOff, 8) != std::string_view("ustar\0"
                                                      "00",
                                                      8)) {
    return fail("invalid tar header: not a ustar archive");
  }
  if (!checksumMatches(header)) return fail("invalid tar header: checksum mismatch");
  const std::optional<uint64_t> size = octal(header, kSizeOff, kSizeLen);
  if (!size) return fail("invalid tar header: bad size field");

  TarEntry entry;
  const std::string_view prefix = cString(header, kPrefixOff, kPrefixLen);
  const std::string_view name = cString(header, kNameOff, kNameLen);
  if (!prefix.empty()) {
    entry.name.append(prefix).append("/");
  }
  entry.name.append(name);
  entry.size = *size;

  const size_t dataStart = pos_ + kBlock;
  const size_t available = archive_.size() - dataStart;
  // Compared before the cast to size_t; it also bounds *size, so the rounding below cannot
  // overflow.
  if (*size > available) {
    entry.data = archive_.substr(dataStart);
    done_ = true;
    return entry;
  }
  entry.data = archive_.substr(dataStart, static_cast<size_t>(*size));
  const uint64_t padded = (*size + kBlock - 1) / kBlock * kBlock;
  // Size 1300 rounds up to 1536, three blocks. When the last entry's padding is missing, pos_
  // stops at the end of the archive and the next call ends cleanly.
  pos_ = padded > available ? archive_.size() : dataStart + static_cast<size_t>(padded);
  return entry;
}

}  // namespace verdaxis::tools::dbbuild
