/*
 * Tests asset lookup and decompression, then the contents of the embedded data itself. The
 * AssetTest cases call Asset, or feed assetFrom and decompress with small tables and deliberately
 * damaged bytes, and compare the exact error text. The EmbeddedDataTest cases share one parsed
 * copy of the two CSV files and the two archives, which SetUpTestSuite fills before the first of
 * them runs. The small CSV, UTF-8 and tar readers are strict on purpose of the checks: input
 * outside the expected format is reported as a failure and not skipped over.
 */
#include "tools/assets/assets.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tools/assets/assets_internal.h"

namespace verdaxis::tools::assets {

namespace api = licensedb::api;
namespace {

using Bytes = std::vector<unsigned char>;

// Packs `text` into a single gzip member, the form that decompress accepts; 15 + 16 asks zlib for
// the largest window and a gzip wrapper.
Bytes gzipBytes(std::string_view text) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The bound is taken after deflateInit2 so that it fits these settings. With that much room a
  // single Z_FINISH call completes the stream, which the check for Z_STREAM_END relies on.
  Bytes out(deflateBound(&zs, text.size()) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  // The unused tail must go, or decompress would report it as trailing data.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Returns a copy, because the embedded bytes are const and the callers damage theirs. An unknown
// name fails the test and gives an empty vector.
Bytes storedBytes(std::string_view name) {
  for (const storedFile& f : embeddedFiles()) {
    if (f.name == name) return Bytes(f.bytes.begin(), f.bytes.end());
  }
  ADD_FAILURE() << "no stored file " << name;
  return {};
}

std::string mustAsset(std::string_view name) {
  auto data = Asset(name);
  // The message after << is evaluated only when the check fails, so error() is not called on a
  // successful result.
  EXPECT_TRUE(data.has_value()) << data.error().Text();
  return data.value_or("");
}

// Lookup is exact: case counts, and "./" or a leading "/" is not stripped. The last name is
// searched for as "licenses.tar/", yet the message must still show the backslash.
TEST(AssetTest, UnknownNamesAreReportedAsGiven) {
  for (const char* name : {"Names.csv", "missing.txt", "", "./urls.csv", "/names.csv",
                           "names.csv.gz", "licenses.tar\\"}) {
    auto got = Asset(name);
    ASSERT_FALSE(got.has_value()) << name;
    EXPECT_EQ(got.error().Text(), "Asset " + std::string(name) + " not found");
  }
}

TEST(AssetTest, BackslashesAreLookedUpAsSlashesAndReportedVerbatim) {
  // The table row holds only a span, so this vector has to outlive the table.
  const Bytes hello = gzipBytes("hello\n");
  const storedFile table[] = {{"dir/sub/file.txt", hello}};
  auto found = assetFrom(table, "dir\\sub\\file.txt");
  ASSERT_TRUE(found.has_value()) << found.error().Text();
  EXPECT_EQ(*found, "hello\n");
  EXPECT_EQ(assetFrom(table, "dir/sub/file.txt").value_or(""), "hello\n");

  auto missing = assetFrom(table, "dir\\other.txt");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Text(), "Asset dir\\other.txt not found");
}

TEST(AssetTest, EveryCallReturnsItsOwnBuffer) {
  std::string first = mustAsset("names.csv");
  const std::string second = mustAsset("names.csv");
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(first, second);
  // Both the content and the length of one result are changed, so a buffer shared between calls
  // would show in the next call or in `second`.
  first[0] = '#';
  first.resize(3);
  EXPECT_EQ(mustAsset("names.csv"), second);
  EXPECT_NE(first, second);
}

TEST(AssetTest, DamagedStoredBytesFailWithTheDecompressorsReason) {
  const Bytes good = storedBytes("urls.csv");
  // The offsets below need this: the body damage ends before byte 60, and the 8-byte trailer of a
  // file over 100 bytes starts at 93 or later, so the two never overlap.
  ASSERT_GT(good.size(), 100u);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    std::string reason;  // empty: any reason from the decompressor
  };
  // The offsets follow the gzip layout: a 10-byte header here, then the deflate data, then four
  // checksum bytes from size - 8 and four length bytes from size - 4. Flipping one bit in either
  // trailer field leaves the data decodable, so only that field's check can fail.
  const Case cases[] = {
      {"bad magic", [](Bytes& b) { b[0] = 0; }, "incorrect header check"},
      {"corrupt body", [](Bytes& b) { std::fill(b.begin() + 20, b.begin() + 60, 0xff); }, ""},
      {"bad checksum", [](Bytes& b) { b[b.size() - 8] ^= 1; }, "incorrect data check"},
      {"bad length", [](Bytes& b) { b[b.size() - 4] ^= 1; }, "incorrect length check"},
      {"truncated trailer", [](Bytes& b) { b.resize(b.size() - 3); }, "unexpected EOF"},
      {"truncated body", [](Bytes& b) { b.resize(b.size() / 2); }, "unexpected EOF"},
      {"header only", [](Bytes& b) { b.resize(10); }, "unexpected EOF"},
      {"empty", [](Bytes& b) { b.clear(); }, "unexpected EOF"},
      {"trailing bytes", [](Bytes& b) { b.push_back(0); }, "trailing data after the gzip member"},
      {"second member", [&](Bytes& b) { b.insert(b.end(), good.begin(), good.end()); },
       "trailing data after the gzip member"},
  };
  // Both layers show in the text: assetFrom writes the part up to "error: " and decompress the
  // part from "Read".
  const std::string prefix = "Asset urls.csv can't read by error: Read \"urls.csv\": ";
  for (const Case& c : cases) {
    Bytes damaged = good;
    c.damage(damaged);
    const storedFile table[] = {{"urls.csv", damaged}};
    auto got = assetFrom(table, "urls.csv");
    ASSERT_FALSE(got.has_value()) << c.what;
    const std::string& text = got.error().Text();
    ASSERT_TRUE(text.starts_with(prefix)) << c.what << ": " << text;
    // What overwritten deflate data decodes to depends on the file, so for that case it is enough
    // that some reason follows the prefix.
    if (c.reason.empty()) {
      EXPECT_GT(text.size(), prefix.size()) << c.what;
    } else {
      EXPECT_EQ(text.substr(prefix.size()), c.reason) << c.what;
    }
  }
}

TEST(AssetTest, RandomDamageFailsCleanlyOrChangesNothing) {
  const Bytes good = storedBytes("urls.csv");
  const std::string want = decompress("urls.csv", good).value_or("");
  ASSERT_FALSE(want.empty());
  // The fixed seed and the standard's definition of mt19937 give the same sequence of numbers on
  // every run, so a failing round can be repeated.
  std::mt19937 rng(20220509);
  int failures = 0;
  for (int round = 0; round < 300; ++round) {
    Bytes damaged = good;
    const int flips = 1 + static_cast<int>(rng() % 4);
    // The mask lies between 1 and 255, never 0, so each step changes the byte it hits.
    for (int k = 0; k < flips; ++k) damaged[rng() % damaged.size()] ^= 1 + rng() % 255;
    // Rounds 0, 3, 6 and so on, 100 of the 300, are also cut to a shorter length, possibly to
    // nothing.
    if (round % 3 == 0) damaged.resize(rng() % damaged.size());
    auto got = decompress("urls.csv", damaged);
    if (got.has_value()) {
      EXPECT_EQ(*got, want) << "round " << round;  // only ignored header bytes were hit
    } else {
      ++failures;
      EXPECT_TRUE(got.error().Text().starts_with("Read \"urls.csv\": ")) << got.error().Text();
    }
  }
  // Keeps the test from passing emptily: more than 250 of the 300 rounds must really have been
  // refused.
  EXPECT_GT(failures, 250);
}

TEST(AssetTest, OutputIsBoundedWhateverTheTrailerClaims) {
  constexpr std::size_t limit = 1 << 20;
  // One byte over the limit. With the trailer claiming 1, the buffer starts at 4096 bytes and
  // doubles eight times to 1048576, which is the limit; the stream has still not ended, so
  // decompress gives up there.
  Bytes bomb = gzipBytes(std::string(limit + 1, '\0'));
  bomb[bomb.size() - 4] = 1;  // claim a tiny length
  std::fill(bomb.end() - 3, bomb.end(), 0);
  auto got = decompress("bomb", bomb, limit);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Text(), "Read \"bomb\": decompressed data exceeds 1048576 bytes");
  // Exactly at the limit is fine.
  auto exact = decompress("exact", gzipBytes(std::string(limit, 'x')), limit);
  ASSERT_TRUE(exact.has_value()) << exact.error().Text();
  EXPECT_EQ(exact->size(), limit);

  // A small stream whose trailer claims 4 GiB - 1 bytes is refused by its length check.
  Bytes liar = gzipBytes("tiny");
  // sizeHint caps this claim at 1032 times the stored size, so no huge buffer is allocated before
  // the length check refuses the stream.
  std::fill(liar.end() - 4, liar.end(), 0xff);
  auto small = decompress("liar", liar);
  ASSERT_FALSE(small.has_value());
  EXPECT_EQ(small.error().Text(), "Read \"liar\": incorrect length check");
}

// ---- checks on the embedded data ---------------------------------------------------------------

// A strict RFC 4180 reader: quoted fields may hold commas, quotes (doubled) and line ends; a quote
// in an unquoted field, an unterminated quote or a missing final line end is an error.
bool parseCsv(std::string_view data, std::vector<std::vector<std::string>>& records,
              std::string& error) {
  // Each outer pass reads one record and each inner pass one field, with `i` as the only position.
  // The line a,"b ""c""" gives the fields a and b "c". Empty data is valid and gives no records;
  // after an error, the records already read stay in `records`.
  std::size_t i = 0;
  while (i < data.size()) {
    std::vector<std::string> record;
    for (;;) {
      std::string field;
      if (i < data.size() && data[i] == '"') {
        ++i;
        for (;;) {
          // The comma operator stores the message and then returns false.
          if (i >= data.size()) return error = "unterminated quote", false;
          if (data[i] == '"') {
            if (i + 1 < data.size() && data[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          field += data[i++];
        }
        // Only a separator may follow the closing quote; the end of the data gets past this test
        // and is caught below as a missing line feed.
        if (i < data.size() && data[i] != ',' && data[i] != '\n') {
          return error = "text after closing quote at " + std::to_string(i), false;
        }
      } else {
        while (i < data.size() && data[i] != ',' && data[i] != '\n') {
          // A CR is accepted only inside quotes, so a file with CRLF line ends is refused.
          if (data[i] == '"' || data[i] == '\r') {
            return error = "bare quote or CR at " + std::to_string(i), false;
          }
          field += data[i++];
        }
      }
      record.push_back(std::move(field));
      if (i >= data.size()) return error = "record without final line feed", false;
      // A line feed ends the record, while a comma leads to another field even if nothing follows
      // it: "a," and a line feed gives "a" and an empty field.
      if (data[i++] == '\n') break;
    }
    records.push_back(std::move(record));
  }
  return true;
}

// Well-formed lead and continuation bytes (overlong forms and surrogates are not looked at).
bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The number of continuation bytes that the lead byte calls for; 4 marks a byte that cannot
    // start a character, such as a stray continuation byte. For c3 a9, n is 1 and `i` moves on by
    // 2.
    const std::size_t n = c < 0x80                 ? 0
                          : c >= 0xc2 && c <= 0xdf ? 1
                          : c >= 0xe0 && c <= 0xef ? 2
                          : c >= 0xf0 && c <= 0xf4 ? 3
                                                   : 4;
    // The second test refuses a character cut off by the end of the text, before the loop below
    // reads its bytes.
    if (n > 3 || i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
    }
    i += n + 1;
  }
  return true;
}

// One archive member. `type` is the raw flag character of the header, '0' for a file and '5' for a
// directory, and `mode` holds the permission bits.
struct TarEntry {
  std::string name;
  char type;
  unsigned mode;
  std::string data;
};

// Reads octal digits up to the first other character, usually the NUL or space that ends the
// field, so "0000644" gives 0644. A field without digits gives 0. The caller must keep off + len
// inside the block.
std::uint64_t octalField(std::string_view block, std::size_t off, std::size_t len) {
  std::uint64_t v = 0;
  for (std::size_t i = off; i < off + len && block[i] >= '0' && block[i] <= '7'; ++i) {
    v = v * 8 + static_cast<unsigned>(block[i] - '0');
  }
  return v;
}

// Reads a ustar archive, checking every header field that the generator fixes.
std::vector<TarEntry> readUstar(std::string_view tar) {
  // Header mismatches are recorded with EXPECT and reading goes on, because ASSERT cannot be used
  // in a function that returns a value.
  std::vector<TarEntry> entries;
  EXPECT_EQ(tar.size() % 512, 0u);
  std::size_t off = 0;
  while (off + 512 <= tar.size()) {
    const std::string_view h = tar.substr(off, 512);
    if (h.find_first_not_of('\0') == std::string_view::npos) break;  // end of archive
    // The literal is split because "\0" followed directly by "00" would be read as one octal
    // escape. The length 8 is given since the text contains a NUL.
    EXPECT_EQ(h.substr(257, 8), std::string_view("ustar\0"
                                                 "00",
                                                 8))
        << off;
    unsigned sum = 0;
    for (std::size_t i = 0; i < 512; ++i) {
      // The checksum is defined with its own eight bytes, 148 to 155, counted as spaces.
      sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(h[i]);
    }
    EXPECT_EQ(octalField(h, 148, 8), sum) << off;
    // The user id, group id, time and group name must be the same in every entry, so an archive
    // packed with other settings fails here.
    EXPECT_EQ(octalField(h, 108, 8), 501u);
    EXPECT_EQ(octalField(h, 116, 8), 20u);
    EXPECT_EQ(octalField(h, 136, 12), 1652054978u);  // 2022-05-09 00:09:38 UTC
    EXPECT_EQ(std::string(h.substr(297, 32).data()), "staff");
    // ustar can keep the front part of a long path in this field. It must be empty, as the name is
    // read from the first 100 bytes alone.
    EXPECT_EQ(h[345], '\0') << "no prefix field";
    TarEntry e;
    // A name that fills all 100 bytes has no NUL after it, hence strnlen.
    e.name = std::string(h.substr(0, 100).data(), strnlen(h.data(), 100));
    e.type = h[156];
    e.mode = static_cast<unsigned>(octalField(h, 100, 8));
    const std::size_t size = octalField(h, 124, 12);
    off += 512;
    if (off + size > tar.size()) {
      ADD_FAILURE() << e.name << ": data past the end";
      break;
    }
    e.data = std::string(tar.substr(off, size));
    // Data is padded to whole blocks: 700 bytes take (700 + 511) / 512 = 2 blocks, so `off` moves
    // on by 1024.
    off += (size + 511) / 512 * 512;
    entries.push_back(std::move(e));
  }
  EXPECT_EQ(tar.substr(off).find_first_not_of('\0'), std::string_view::npos);
  // `off` still stands at the first zero block, so both closing blocks count towards the 1024
  // bytes.
  EXPECT_GE(tar.size() - off, 1024u) << "two zero blocks end the archive";
  return entries;
}

// Holds the parsed data for all tests of the suite, which read it and must leave it unchanged for
// one another.
class EmbeddedDataTest : public ::testing::Test {
 protected:
  // Runs once, before the suite's first test. Both parsers copy what they keep into strings, so
  // the temporary results of mustAsset may go at the end of each statement.
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(parseCsv(mustAsset("names.csv"), *names_, error)) << "names.csv: " << error;
    ASSERT_TRUE(parseCsv(mustAsset("urls.csv"), *urls_, error)) << "urls.csv: " << error;
    *tar_ = readUstar(mustAsset("licenses.tar"));
    *exceptions_ = readUstar(mustAsset("exceptions.tar"));
  }
  // Kept through pointers that are never deleted, so no destructor runs for them at exit.
  static inline auto* names_ = new std::vector<std::vector<std::string>>;
  static inline auto* urls_ = new std::vector<std::vector<std::string>>;
  static inline auto* tar_ = new std::vector<TarEntry>;
  static inline auto* exceptions_ = new std::vector<TarEntry>;
};

TEST_F(EmbeddedDataTest, ArchiveHoldsOneTextPerLicense) {
  ASSERT_GT(tar_->size(), 500u);
  const TarEntry& root = tar_->front();
  EXPECT_EQ(root.name, "./");
  EXPECT_EQ(root.type, '5');
  EXPECT_EQ(root.mode, 0755u);
  EXPECT_TRUE(root.data.empty());

  std::set<std::string> plain, deprecated;
  for (std::size_t i = 1; i < tar_->size(); ++i) {
    const TarEntry& e = (*tar_)[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.type, '0');
    EXPECT_EQ(e.mode, 0644u);
    ASSERT_TRUE(e.name.starts_with("./") && e.name.ends_with(".txt"));
    // Drops "./" and ".txt", six characters in all: "./MIT.txt" has 9, which leaves the 3 of
    // "MIT".
    std::string id = e.name.substr(2, e.name.size() - 6);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(id.find('/'), std::string::npos);
    // The set is chosen while the prefix is still there; the next line then removes its 11
    // characters, so both sets hold bare identifiers that can be compared.
    auto& set = id.starts_with("deprecated_") ? deprecated : plain;
    if (id.starts_with("deprecated_")) id = id.substr(11);
    EXPECT_TRUE(set.insert(id).second) << "duplicate";

    ASSERT_FALSE(e.data.empty());
    EXPECT_EQ(e.data.back(), '\n');
    EXPECT_EQ(e.data.find('\r'), std::string::npos);
    EXPECT_TRUE(validUtf8(e.data));
  }
  for (const char* id : {"GPL-2.0", "GPL-2.0+", "LGPL-3.0+", "wxWindows", "Nunit"}) {
    EXPECT_TRUE(deprecated.contains(id)) << id;
  }
  // An identifier is either current or deprecated: with a text of each kind, both would match the
  // same row of names.csv.
  for (const std::string& id : deprecated) EXPECT_FALSE(plain.contains(id)) << id;
  for (const char* id : {"MIT", "GPL-2.0-only", "Apache-2.0", "BSD-2-Clause"}) {
    EXPECT_TRUE(plain.contains(id)) << id;
  }

  // names.csv names exactly the archive's identifiers, without the prefix.
  std::set<std::string> named;
  // r[0] exists in every record, since parseCsv stores at least one field, even for an empty line.
  for (const auto& r : *names_) named.insert(r[0]);
  std::set<std::string> all = plain;
  all.insert(deprecated.begin(), deprecated.end());
  EXPECT_EQ(named, all);
}

TEST_F(EmbeddedDataTest, NamesHaveTwoFieldsAndUniqueIdentifiers) {
  ASSERT_FALSE(names_->empty());
  std::set<std::string> ids;
  std::map<std::string, std::string> byId;
  for (const auto& r : *names_) {
    ASSERT_EQ(r.size(), 2u) << r[0];
    EXPECT_TRUE(ids.insert(r[0]).second) << "duplicate " << r[0];
    EXPECT_FALSE(r[1].empty()) << r[0];
    EXPECT_TRUE(validUtf8(r[1])) << r[0];
    byId[r[0]] = r[1];
  }
  // Quoting round-trips names with commas and double quotes.
  EXPECT_EQ(byId["BSD-2-Clause"], "BSD 2-Clause \"Simplified\" License");
  EXPECT_EQ(byId["MulanPSL-2.0"], "Mulan Permissive Software License, Version 2");
}

TEST_F(EmbeddedDataTest, UrlRowsAreOrderedSoNoTextIsAPrefixOfALaterOne) {
  ASSERT_FALSE(urls_->empty());
  std::set<std::string> named;
  for (const auto& r : *names_) named.insert(r[0]);
  std::vector<std::string> order;  // identifiers of urls.csv in first-appearance order
  for (const auto& r : *urls_) {
    // The fields are the identifier, the URL from "://" on, and the scheme, so the third followed
    // by the second gives the whole URL.
    ASSERT_EQ(r.size(), 3u) << r[0];
    EXPECT_TRUE(named.contains(r[0])) << r[0];
    EXPECT_FALSE(r[0].starts_with("deprecated_")) << r[0];
    EXPECT_TRUE(r[1].starts_with("://") && r[1].size() > 3) << r[1];
    EXPECT_TRUE(r[2] == "http" || r[2] == "https") << r[2];
    // The linear search keeps the order of first appearance, which a set would lose and the last
    // check of this test needs.
    if (std::find(order.begin(), order.end(), r[0]) == order.end()) order.push_back(r[0]);
  }
  // Sorting by text puts every text right before the texts it is a prefix of.
  std::vector<std::size_t> byText(urls_->size());
  // byText holds row numbers, so after sorting by text each entry still tells where its row stands
  // in the file.
  for (std::size_t i = 0; i < byText.size(); ++i) byText[i] = i;
  std::sort(byText.begin(), byText.end(),
            [&](std::size_t a, std::size_t b) { return (*urls_)[a][1] < (*urls_)[b][1]; });
  for (std::size_t i = 0; i < byText.size(); ++i) {
    const std::string& p = (*urls_)[byText[i]][1];
    for (std::size_t j = i + 1; j < byText.size(); ++j) {
      const std::string& q = (*urls_)[byText[j]][1];
      // Texts that start with p stand together in sorted order, so the first one that does not
      // ends the search.
      if (!q.starts_with(p)) break;
      if (q != p) {
        // The longer text needs the smaller row number: "://a.org/x/y" has to stand above
        // "://a.org/x". Equal texts are left to the check on shared texts below.
        EXPECT_GT(byText[i], byText[j]) << p << " is listed before " << q;
      }
    }
  }
  // A URL text shared by several identifiers belongs to the last; a current one wins over
  // deprecated ones.
  std::set<std::string> deprecated;
  for (const TarEntry& e : *tar_) {
    // "./deprecated_" has 13 characters and ".txt" has 4, so "./deprecated_GPL-2.0.txt" with its
    // 24 leaves the 7 of "GPL-2.0".
    if (e.name.starts_with("./deprecated_"))
      deprecated.insert(e.name.substr(13, e.name.size() - 17));
  }
  // With an empty set the ownership check below would pass without testing anything.
  ASSERT_TRUE(deprecated.contains("GPL-2.0"));
  std::map<std::string, std::string> lastHolder;
  std::set<std::string> hasCurrent;
  for (const auto& r : *urls_) {
    // Later rows overwrite earlier ones, so each text ends up with the identifier of its last row.
    lastHolder[r[1]] = r[0];
    if (!deprecated.contains(r[0])) hasCurrent.insert(r[1]);
  }
  // Texts that only deprecated identifiers use are not in this set and may end with any of them.
  for (const std::string& text : hasCurrent) {
    EXPECT_FALSE(deprecated.contains(lastHolder[text]))
        << text << " ends with " << lastHolder[text];
  }

  // names.csv follows the same identifier order.
  std::vector<std::string> namesOrder;
  // Licenses without a URL are left out of the names, so that the two orders can be compared
  // directly.
  const std::set<std::string> withUrls(order.begin(), order.end());
  for (const auto& r : *names_) {
    if (withUrls.contains(r[0])) namesOrder.push_back(r[0]);
  }
  EXPECT_EQ(namesOrder, order);
}

TEST_F(EmbeddedDataTest, ExceptionArchiveIsLaidOutLikeTheLicensesAndNamesNoLicense) {
  ASSERT_FALSE(exceptions_->empty());
  EXPECT_EQ(exceptions_->front().name, "./");
  EXPECT_EQ(exceptions_->front().type, '5');
  std::set<std::string> licenses;
  // These are whole entry names, with "deprecated_" where present, while `named` holds bare
  // identifiers; an exception must clash with neither.
  for (const TarEntry& e : *tar_) licenses.insert(e.name);
  std::set<std::string> named;
  for (const auto& r : *names_) named.insert(r[0]);
  for (const auto& r : *urls_) named.insert(r[0]);

  std::vector<std::string> ids;
  for (std::size_t i = 1; i < exceptions_->size(); ++i) {
    const TarEntry& e = (*exceptions_)[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.type, '0');
    EXPECT_EQ(e.mode, 0644u);
    ASSERT_TRUE(e.name.starts_with("./") && e.name.ends_with(".txt"));
    // Entry 0 is the root directory, so the first pair of texts to compare is entries 1 and 2. The
    // strict comparison also refuses equal names.
    if (i > 1) {
      EXPECT_LT((*exceptions_)[i - 1].name, e.name) << "byte order, no duplicates";
    }
    EXPECT_FALSE(licenses.contains(e.name));
    std::string id = e.name.substr(2, e.name.size() - 6);
    EXPECT_FALSE(named.contains(id)) << "an exception has no name or URL record";
    ASSERT_FALSE(e.data.empty());
    EXPECT_EQ(e.data.back(), '\n');
    EXPECT_EQ(e.data.find('\r'), std::string::npos);
    EXPECT_TRUE(validUtf8(e.data));
    // The root is skipped, so ids[k] belongs to entry k + 1; the lookup of the LLVM text below
    // adds that 1 back.
    ids.push_back(std::move(id));
  }
  const std::set<std::string> have(ids.begin(), ids.end());
  for (const char* id : {"Autoconf-exception-3.0", "Autoconf-exception-generic",
                         "Bison-exception-2.2", "Classpath-exception-2.0", "Font-exception-2.0",
                         "GCC-exception-3.1", "Libtool-exception", "Linux-syscall-note",
                         "LLVM-exception", "Qt-GPL-exception-1.0", "WxWindows-exception-3.1"}) {
    EXPECT_TRUE(have.contains(id)) << id;
  }
  // Texts as the packages write them, not in the indented form of their copyright files.
  const auto llvm = std::find(ids.begin(), ids.end(), "LLVM-exception") - ids.begin();
  EXPECT_TRUE((*exceptions_)[static_cast<std::size_t>(llvm) + 1].data.starts_with(
      "---- LLVM Exceptions to the Apache 2.0 License ----\n\nAs an exception, if,"));
}

}  // namespace
}  // namespace verdaxis::tools::assets
