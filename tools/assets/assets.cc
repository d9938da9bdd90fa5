/*
 * Serves data files linked into the program by name, inflating those stored as gzip. Asset hands
 * the fixed table from embeddedFiles to assetFrom, which finds the row and either copies its bytes
 * or passes them to decompress. There the length in the gzip trailer only suggests the first
 * buffer size; the caller's limit is what bounds the output. Failures travel back as error values,
 * with assetFrom putting the asset's name before the reason that decompress gave.
 */
#include "tools/assets/assets.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "licensedb/api/text.h"
#include "tools/assets/assets_internal.h"

// Defined by assets_data.S.
extern "C" {
// The arrays are declared without a bound, so each one needs its _size symbol to form a span.
extern const unsigned char verdaxis_asset_licenses_tar[];
extern const std::uint64_t verdaxis_asset_licenses_tar_size;
extern const unsigned char verdaxis_asset_exceptions_tar[];
extern const std::uint64_t verdaxis_asset_exceptions_tar_size;
extern const unsigned char verdaxis_asset_urls_csv[];
extern const std::uint64_t verdaxis_asset_urls_csv_size;
extern const unsigned char verdaxis_asset_names_csv[];
extern const std::uint64_t verdaxis_asset_names_csv_size;
extern const unsigned char verdaxis_asset_spans_tsv[];
extern const std::uint64_t verdaxis_asset_spans_tsv_size;
}

namespace verdaxis::tools::assets {

namespace api = licensedb::api;
namespace {

// Deflate expands at most about 1032:1, so a size claim above that is not to be believed.
constexpr std::size_t maxDeflateRatio = 1032;

// Closes the inflate stream on every path.
class Inflater {
 public:
  Inflater() { ok_ = inflateInit2(&stream_, 15 + 16) == Z_OK; }  // 16: gzip wrapper only
  // inflateEnd may only follow a successful inflateInit2, which ok_ records.
  ~Inflater() {
    if (ok_) inflateEnd(&stream_);
  }
  // A copy would share zlib's internal state, and both destructors would then free it.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ok() const { return ok_; }
  z_stream& stream() { return stream_; }

 private:
  // The zeroed allocator fields make zlib use its default allocator; inflateInit2 reads them.
  z_stream stream_{};
  bool ok_ = false;
};

// msg holds the specific reason, such as "incorrect header check"; zlib may leave it null, and
// then the general text for the code is used.
std::string zlibMessage(const z_stream& stream, int code) {
  if (stream.msg != nullptr) return stream.msg;
  return zError(code);
}

// The length that the gzip trailer claims, as a first guess at the buffer size.
std::size_t sizeHint(std::span<const unsigned char> stored, std::size_t limit) {
  // A gzip member has at least a 10-byte header and an 8-byte trailer.
  if (stored.size() < 18) return 0;
  const unsigned char* t = stored.data() + stored.size() - 4;
  // The last four bytes are little-endian: 00 10 00 00 gives 4096. Widening before the shift keeps
  // a high t[3] from overflowing int.
  std::size_t claimed = std::size_t{t[0]} | std::size_t{t[1]} << 8 | std::size_t{t[2]} << 16 |
                        std::size_t{t[3]} << 24;
  return std::min({claimed, limit, stored.size() * maxDeflateRatio});
}

}  // namespace

api::Expected<std::string> decompress(std::string_view name, std::span<const unsigned char> stored,
                                      std::size_t limit) {
  auto fail = [&](const std::string& reason) {
    return api::Fail("Read " + api::Quote(name, '"') + ": " + reason);
  };
  // avail_in is a uInt, so the cast below would silently shorten a larger input.
  if (stored.size() > std::numeric_limits<uInt>::max()) return fail("compressed data too large");
  Inflater inflater;
  if (!inflater.ok()) return fail("cannot start the decompressor");
  z_stream& zs = inflater.stream();
  zs.next_in = const_cast<Bytef*>(stored.data());  // zlib's API is not const-correct
  zs.avail_in = static_cast<uInt>(stored.size());

  std::string out(std::min(limit, std::max<std::size_t>(sizeHint(stored, limit), 4096)), '\0');
  for (;;) {
    // The call that fills the buffer can also reach the end of the stream, so output of exactly
    // `limit` bytes passes. Being here with a full buffer means the stream has not ended.
    if (zs.total_out == out.size()) {
      if (out.size() >= limit) {
        return fail("decompressed data exceeds " + std::to_string(limit) + " bytes");
      }
      out.resize(std::min(std::max<std::size_t>(out.size() * 2, 4096), limit));
    }
    const std::size_t room =
        std::min<std::size_t>(out.size() - zs.total_out, std::numeric_limits<uInt>::max());
    // Worked out anew on each pass, because resize may have moved the buffer.
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + zs.total_out);
    zs.avail_out = static_cast<uInt>(room);
    const int code = inflate(&zs, Z_NO_FLUSH);
    if (code == Z_STREAM_END) break;
    if (code == Z_OK) continue;
    if (code == Z_BUF_ERROR && zs.avail_out == 0) continue;  // needs more room
    if (code == Z_BUF_ERROR) return fail("unexpected EOF");  // input ended inside the stream
    return fail(zlibMessage(zs, code));
  }
  // inflate stops after one member, so a second member shows up here as unread input.
  if (zs.avail_in != 0) return fail("trailing data after the gzip member");
  out.resize(zs.total_out);
  return out;
}

// The array is built on the first call and lives until exit, so the returned span stays valid.
std::span<const storedFile> embeddedFiles() {
  static const std::array<storedFile, 5> files = {{
      {"licenses.tar", {verdaxis_asset_licenses_tar, verdaxis_asset_licenses_tar_size}},
      // The SPDX license exceptions' texts, made by tools/exceptions/generate.py.
      {"exceptions.tar", {verdaxis_asset_exceptions_tar, verdaxis_asset_exceptions_tar_size}},
      {"urls.csv", {verdaxis_asset_urls_csv, verdaxis_asset_urls_csv_size}},
      {"names.csv", {verdaxis_asset_names_csv, verdaxis_asset_names_csv_size}},
      // The matching markup of the license texts, made by tools/templates; stored as it is, so
      // that a change of it reads as one in the repository.
      {"spans.tsv", {verdaxis_asset_spans_tsv, verdaxis_asset_spans_tsv_size}, false},
  }};
  return files;
}

api::Expected<std::string> assetFrom(std::span<const storedFile> table, std::string_view name) {
  std::string key(name);
  std::replace(key.begin(), key.end(), '\\', '/');
  const auto it =
      std::find_if(table.begin(), table.end(), [&](const storedFile& f) { return f.name == key; });
  // The message uses `name` as the caller wrote it, not the key with its slashes changed.
  if (it == table.end()) return api::Fail("Asset " + std::string(name) + " not found");
  if (!it->compressed) return std::string(it->bytes.begin(), it->bytes.end());
  auto data = decompress(it->name, it->bytes);
  if (!data) {
    return api::Fail(
        api::Error::Wrap("Asset " + std::string(name) + " can't read by error", data.error()));
  }
  return data;
}

api::Expected<std::string> Asset(std::string_view name) { return assetFrom(embeddedFiles(), name); }

}  // namespace verdaxis::tools::assets
