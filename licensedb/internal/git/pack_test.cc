/*
 * Checks pack parsing and delta application on packs that git writes from a scratch repository and
 * on small ones assembled by hand, some of them broken in one particular way. Packs go through
 * ParsePack into an ObjectStore, whose objects are then looked up under ids computed by HashObject
 * or listed by git, so a wrong byte shows as a wrong id. Tables of bad input mostly compare the
 * exact error text, so rewording a message in the parser breaks them. The git-based tests share
 * one repository and only read it.
 */
#include "licensedb/internal/git/pack.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "licensedb/internal/git/testing/testserver.h"

namespace licensedb::internal::git {
namespace {

using testing::DeltaHeader;
using testing::MakePack;
using testing::PackEntry;

constexpr int kBlob = 3, kOfsDelta = 6, kRefDelta = 7;

// The raw bytes of an id, not its hex form, as a REF_DELTA names its base and a tree its entries.
std::string idBytes(const ObjectID& id) {
  return std::string(reinterpret_cast<const char*>(id.data()), id.size());
}

// A repository whose history rewrites one long file a line at a time, each version nearest to
// the one before, so that a deep repack stores the versions as a long chain of deltas.
class GitPackTest : public ::testing::Test {
 protected:
  // Version i replaces line i * 9, from 9 up to 360 of the 400, with the digits of i repeated 120
  // times, so neighbouring versions differ in one long line. `-f` makes repack compute the deltas
  // anew.
  static void SetUpTestSuite() {
    dir_ = new testing::ScratchDir();
    testing::Sh(dir_->path(),
                "git init -q -b main r && cd r && seq 1 400 > big.txt && "
                "for i in $(seq 1 40); do "
                "sed -i \"$((i * 9))s/.*/$(yes $i | head -n 120 | tr -d '\\n')/\" big.txt; "
                "echo \"note $i\" > small-$((i % 3)).txt; git add -A; git commit -qm c$i; done && "
                "git repack -adfq --depth=50 --window=50");
  }
  static void TearDownTestSuite() { delete dir_; }

  std::string repo() const { return dir_->path() + "/r"; }
  static testing::ScratchDir* dir_;
};
testing::ScratchDir* GitPackTest::dir_ = nullptr;

TEST_F(GitPackTest, EveryObjectOfAGitPackGetsItsIdAndContent) {
  // Both ways a pack names a delta's base: by offset and by id.
  for (std::string flags : {"--delta-base-offset", ""}) {
    SCOPED_TRACE(flags);
    std::string pack =
        testing::Sh(repo(), "git rev-list --objects --all | git pack-objects -q --stdout " + flags);
    ObjectStore store;
    ASSERT_TRUE(ParsePack(pack, store).has_value());
    std::istringstream expected(testing::Sh(
        repo(), "git cat-file --batch-all-objects --batch-check='%(objectname) %(objecttype)'"));
    std::size_t count = 0;
    for (std::string hex, type; expected >> hex >> type; ++count) {
      auto id = ParseHex(hex);
      ASSERT_TRUE(id.has_value());
      auto obj = store.Read(*id);
      ASSERT_TRUE(obj.has_value()) << hex;
      EXPECT_EQ(TypeName(obj->Type), type);
      // The id came from git, so content that hashes to it is git's content.
      EXPECT_EQ(HashObject(obj->Type, *obj->Data), *id);
    }
    // The loop shows that nothing git lists is absent; the equal count shows that the store holds
    // nothing more.
    EXPECT_EQ(store.Size(), count);
    std::string head = testing::Sh(repo(), "git rev-parse HEAD:big.txt");
    auto big = store.Read(*ParseHex(head.substr(0, 40)));
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(*big->Data, testing::Sh(repo(), "git cat-file blob HEAD:big.txt"));
  }
  // The fixture does exercise delta chains.
  std::string stats = testing::Sh(repo(), "git verify-pack -v .git/objects/pack/*.idx");
  // `verify-pack -v` ends with a count of objects per chain length; this line appears if some
  // object is ten deltas from a whole one.
  EXPECT_NE(stats.find("chain length = 10"), std::string::npos) << stats;
}

TEST_F(GitPackTest, DeltaChainLongerThanTheLimitIsRefused) {
  std::string pack = testing::Sh(
      repo(), "git rev-list --objects --all | git pack-objects -q --stdout --delta-base-offset");
  ObjectStore store;
  PackLimits limits;
  limits.MaxDeltaDepth = 2;
  auto got = ParsePack(pack, store, limits);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Text(), "corrupt pack: delta chain too long");
}

TEST(PackTest, ResolvesDeltasWhateverOrderTheirBasesComeIn) {
  const std::string base = "The quick brown fox jumps over the lazy dog.\n";
  const ObjectID baseID = HashObject(ObjectType::Blob, base);
  // result: "The quick brown cat" + copy of " jumps over the lazy dog.\n"
  std::string delta = DeltaHeader(base.size(), 45) + std::string("\x90\x10", 2) + "\x03" + "cat" +
                      std::string("\x91\x13\x1a", 3);
  // Traced: 0x90 takes a size byte alone and copies 16 bytes from offset 0; 0x03 inserts "cat";
  // 0x91 takes an offset and a size byte and copies 26 bytes from offset 19, in all 16 + 3 + 26 =
  // 45. The 0x03 literal stands apart from "cat" because c and a are hex digits and would be read
  // into the escape.
  const std::string result = "The quick brown cat jumps over the lazy dog.\n";
  ASSERT_EQ(result.size(), 45u);
  // A REF_DELTA may come before its base; a second delta builds on the first by id.
  std::string second = DeltaHeader(45, 4) + std::string("\x90\x04", 2);
  // `second` copies 4 bytes from offset 0 of that result, giving "The ". No entry states the id of
  // its base, which is known once `delta` has been applied and hashed, and that in turn waits for
  // the last entry.
  const ObjectID firstID = HashObject(ObjectType::Blob, result);
  std::string pack =
      MakePack({PackEntry(kRefDelta, second, idBytes(firstID)),
                PackEntry(kRefDelta, delta, idBytes(baseID)), PackEntry(kBlob, base)});
  ObjectStore store;
  ASSERT_TRUE(ParsePack(pack, store).has_value());
  auto first = store.Read(firstID);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first->Data, result);
  auto tail = store.Read(HashObject(ObjectType::Blob, "The "));
  ASSERT_TRUE(tail.has_value());
  // A delta entry carries no object type; the result takes that of the whole object its chain
  // starts from, here two steps away.
  EXPECT_EQ(tail->Type, ObjectType::Blob);
  EXPECT_EQ(*tail->Data, "The ");
}

TEST(PackTest, VersionThreeHeaderIsRead) {
  ObjectStore store;
  ASSERT_TRUE(ParsePack(MakePack({PackEntry(kBlob, "x")}, -1, 3), store).has_value());
  EXPECT_TRUE(store.Contains(HashObject(ObjectType::Blob, "x")));
}

TEST(PackTest, MalformedPacksAreRefused) {
  const std::string blob = PackEntry(kBlob, "hello world");
  const std::string good = MakePack({blob});
  std::string flipped = good;
  // Byte 14 lies in the zlib data, after 12 bytes of pack header and one of entry header. The
  // expected error is the checksum's, so the trailer has to be verified before objects are
  // inflated.
  flipped[14] ^= 0x40;
  // Inserts the single byte "y" and names as base the id of "y", its own result, so resolution can
  // never start.
  std::string selfRef =
      PackEntry(kRefDelta, DeltaHeader(1, 1) + "\x01y", idBytes(HashObject(ObjectType::Blob, "y")));
  // An OFS_DELTA whose offset (1) lands inside the object before it.
  std::string badOffset = PackEntry(kOfsDelta, DeltaHeader(11, 1) + "\x01z", "\x01");
  // A size header declaring far more than the bytes that follow could inflate to.
  std::string huge = std::string("\xbf\xff\xff\xff\x7f", 5) + std::string(8, '\0');
  // An entry's first byte holds a continue bit, three type bits and the low four size bits: 0x3f
  // is a blob of 15 bytes, 0x31 one of 1, each put in place of the true header of "ab" that
  // `substr(1)` cuts off. In `huge`, 0xbf gives 4 size bits and the next four bytes 7 each, all
  // ones: 4294967295 bytes.
  struct Case {
    const char* name;
    std::string pack;
    std::string error;
  } cases[] = {
      {"empty", "", "corrupt pack: bad header"},
      {"not a pack", std::string(40, 'x'), "corrupt pack: bad header"},
      {"version 4", MakePack({blob}, -1, 4), "corrupt pack: unsupported version 4"},
      {"checksum", flipped, "corrupt pack: checksum mismatch"},
      {"truncated", good.substr(0, good.size() - 5), "corrupt pack: checksum mismatch"},
      {"count too high", MakePack({blob}, 2), "corrupt pack: truncated object header"},
      {"count absurd", MakePack({blob}, 1 << 30), "corrupt pack: too many objects"},
      {"trailing bytes", MakePack({blob + "junk"}), "corrupt pack: data after the last object"},
      {"type 5", MakePack({PackEntry(5, "x")}), "corrupt pack: bad object type 5"},
      {"bad zlib", MakePack({std::string("\x35", 1) + "not zlib at all"}),
       "corrupt pack: bad object data: incorrect header check"},
      {"size larger than data",
       MakePack({std::string("\x3f", 1) + PackEntry(kBlob, "ab").substr(1)}),
       "corrupt pack: object size differs from its header"},
      {"size smaller than data",
       MakePack({std::string("\x31", 1) + PackEntry(kBlob, "ab").substr(1)}),
       "corrupt pack: object larger than its header says"},
      {"declared size absurd", MakePack({huge}), "corrupt pack: truncated object data"},
      {"delta on itself", MakePack({selfRef}), "corrupt pack: delta base not in the pack"},
      {"delta base missing",
       MakePack({PackEntry(kRefDelta, DeltaHeader(1, 1) + "\x01y", std::string(20, '\x07'))}),
       "corrupt pack: delta base not in the pack"},
      {"offset inside an object", MakePack({blob, badOffset}),
       "corrupt pack: delta base offset names no object"},
      {"offset before the pack", MakePack({PackEntry(kOfsDelta, "x", "\x7f")}),
       "corrupt pack: delta base offset outside the pack"},
      {"delta copies beyond its base",
       MakePack({blob, PackEntry(kOfsDelta, DeltaHeader(11, 20) + std::string("\x91\x05\x14", 3),
                                 std::string(1, static_cast<char>(blob.size())))}),
       "corrupt pack: delta copy outside its base"},
  };
  // Delta offsets count back from the start of the delta's own entry: 1 lands within the blob, 127
  // goes before the pack, and `blob.size()` hits the blob's start. There the copy asks for 20
  // bytes from offset 5 of an 11-byte base.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectStore store;
    auto got = ParsePack(c.pack, store);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Text(), c.error);
  }
}

// The limits bound what parsing holds in memory: commits, trees, tags, deltas and the blobs
// deltas are applied to. A whole blob is only hashed, however large.
TEST(PackTest, LimitsBoundOnlyWhatIsHeld) {
  const std::string zeros(1 << 20, '\0');
  const std::string blob = PackEntry(kBlob, zeros);
  // An OFS_DELTA on `blob`: its base's distance in the pack's offset encoding.
  std::string ofs;
  {
    // Seven bits a byte, lowest group last, with one subtracted for each further byte so that no
    // distance has two encodings. For 1000, the low bits give 0x68, 1000 >> 7 is 7, less one is 6,
    // and the bytes are 0x86 0x68; a reader gets back (6 + 1) * 128 + 104.
    std::size_t n = blob.size();
    ofs = std::string(1, static_cast<char>(n & 0x7f));
    while (n >>= 7) ofs.insert(ofs.begin(), static_cast<char>(0x80 | ((--n) & 0x7f)));
  }
  // The first case passes with blobs far over both limits. In the second the total is 1.5 MiB: the
  // first commit fits, the second brings the sum to 2 MiB + 1. The last is refused over the same
  // blob that the first accepts, because the delta needs it inflated.
  struct Case {
    const char* name;
    std::string pack;
    std::uint64_t maxObject, maxTotal;
    std::string error;  // empty when the pack parses
  } cases[] = {
      {"large blobs", MakePack({blob, PackEntry(kBlob, zeros + "x")}), 1000, 1000, ""},
      {"commits over the total", MakePack({PackEntry(1, zeros), PackEntry(1, zeros + "x")}),
       kMaxObjectSize, (3 << 20) / 2, "objects inflate beyond the limit"},
      {"commit over the object limit", MakePack({PackEntry(1, zeros)}), 1000, kMaxInflatedTotal,
       "corrupt pack: object too large"},
      {"blob that is a delta's base",
       MakePack({blob, PackEntry(kOfsDelta, DeltaHeader(zeros.size(), 1) + "\x01y", ofs)}), 1000,
       kMaxInflatedTotal, "corrupt pack: object too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectStore store;
    PackLimits limits;
    limits.MaxObjectSize = c.maxObject;
    limits.MaxInflatedTotal = c.maxTotal;
    auto got = ParsePack(c.pack, store, limits);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Text(), c.error);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    // Read back a piece at a time, as a capped read would.
    auto reader = store.Open(HashObject(ObjectType::Blob, zeros + "x"));
    ASSERT_TRUE(reader.has_value()) << reader.error().Text();
    std::string back;
    char buf[4096];
    while (true) {
      auto n = reader->Read(buf, sizeof buf);
      ASSERT_TRUE(n.has_value()) << n.error().Text();
      if (*n == 0) break;
      back.append(buf, *n);
    }
    EXPECT_EQ(back, zeros + "x");
  }
}

// Appends '\0' as a char, which adds a real NUL; as a string literal it would add nothing, and the
// name would run into the id.
std::string treeEntry(const std::string& mode, const std::string& name, const ObjectID& id) {
  return mode + " " + name + '\0' + idBytes(id);
}

// Delta instructions that insert all of `result`, on a base of `baseSize` bytes.
std::string insertAll(std::size_t baseSize, const std::string& result) {
  // An insert instruction is its own length, 1 to 127: the top bit would mark a copy and 0 is
  // reserved. A result of 300 bytes becomes pieces of 127, 127 and 46.
  std::string delta = DeltaHeader(baseSize, result.size());
  for (std::size_t at = 0; at < result.size(); at += 127) {
    const std::string piece = result.substr(at, 127);
    delta += static_cast<char>(piece.size());
    delta += piece;
  }
  return delta;
}

// A commit, its root tree (a file, a directory with a file, a submodule) and junk beside them: a
// tree nothing names, naming a blob of its own.
struct ScopeFixture {
  // Members are initialised in the order declared and ids build on strings above them, from blobs
  // up to the commit, so reordering them could hash strings not yet constructed.
  std::string license = "license text\n", inner = "inner file\n", junkBlob = std::string(5000, 'j');
  ObjectID licenseID = HashObject(ObjectType::Blob, license);
  ObjectID innerID = HashObject(ObjectType::Blob, inner);
  ObjectID junkBlobID = HashObject(ObjectType::Blob, junkBlob);
  std::string sub = treeEntry("100644", "FILE", innerID);
  ObjectID subID = HashObject(ObjectType::Tree, sub);
  // The 160000 entry names a commit of another repository. No test puts that object in a pack, so
  // keeping a tree's entries has to tolerate one that never arrives.
  std::string root = treeEntry("100644", "LICENSE", licenseID) + treeEntry("40000", "sub", subID) +
                     treeEntry("160000", "vendor", HashObject(ObjectType::Commit, "elsewhere"));
  ObjectID rootID = HashObject(ObjectType::Tree, root);
  std::string commit = "tree " + Hex(rootID) + "\n\nm\n";
  ObjectID commitID = HashObject(ObjectType::Commit, commit);
  // The 3000 z bytes contain no NUL and so complete no further entry; with them the tree is 3029
  // bytes long.
  std::string junkTree = treeEntry("100644", "x", junkBlobID) + std::string(3000, 'z');
  ObjectID junkTreeID = HashObject(ObjectType::Tree, junkTree);
};

// With a scope, a pack keeps the objects asked for and what they bring along at depth 1 (a
// commit's tree, a kept tree's entries), in whatever order they come and whether they come whole
// or as deltas on objects that are dropped; the rest is dropped.
TEST(PackTest, ScopeKeepsWhatWasAskedForAndWhatItBrings) {
  const ScopeFixture f;
  const std::string commit = PackEntry(1, f.commit), root = PackEntry(2, f.root),
                    sub = PackEntry(2, f.sub), license = PackEntry(kBlob, f.license),
                    inner = PackEntry(kBlob, f.inner), junkTree = PackEntry(2, f.junkTree),
                    junkBlob = PackEntry(kBlob, f.junkBlob);
  // The root tree is kept but its base here is not: the junk tree has to stay available until this
  // delta is applied, yet be absent from the store.
  const std::string rootOnJunk =
      PackEntry(kRefDelta, insertAll(f.junkTree.size(), f.root), idBytes(f.junkTreeID));
  const std::vector<ObjectID> all = {f.commitID, f.rootID,     f.subID,     f.licenseID,
                                     f.innerID,  f.junkTreeID, f.junkBlobID};
  const std::vector<ObjectID> commitAndTree = {f.commitID, f.rootID, f.subID, f.licenseID,
                                               f.innerID};
  // Where entries come before the tree or commit naming them, whether to keep them is not yet
  // known, so the choice has to wait. Wanting `root` brings in `inner` too, by way of `sub`;
  // wanting `sub` succeeds even when `inner` is absent.
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    ObjectSet wants;
    std::vector<ObjectID> kept;
  } cases[] = {
      {"in Git's order",
       {commit, root, sub, license, inner, junkTree, junkBlob},
       {f.commitID},
       commitAndTree},
      {"named after they come",
       {inner, sub, license, junkBlob, junkTree, root, commit},
       {f.commitID},
       commitAndTree},
      {"kept tree as a delta on junk",
       {commit, junkTree, rootOnJunk, sub, license, inner, junkBlob},
       {f.commitID},
       commitAndTree},
      {"a blob alone", {junkTree, license, junkBlob}, {f.licenseID}, {f.licenseID}},
      {"a tree without its entries", {junkBlob, sub}, {f.subID}, {f.subID}},
      {"a tree whose entries come too",
       {inner, root, license, sub, junkTree},
       {f.rootID},
       {f.rootID, f.subID, f.licenseID, f.innerID}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectStore store;
    PackScope scope{&c.wants};
    ASSERT_TRUE(ParsePack(MakePack(c.entries), store, {}, &scope).has_value());
    // Catches a stored object that is not among the seven in `all`, which the loop below would
    // miss.
    EXPECT_EQ(store.Size(), c.kept.size());
    for (const auto& id : all) {
      const bool kept = std::find(c.kept.begin(), c.kept.end(), id) != c.kept.end();
      EXPECT_EQ(store.Contains(id), kept) << Hex(id);
      if (!kept) continue;
      auto obj = store.Read(id);
      ASSERT_TRUE(obj.has_value()) << obj.error().Text();
      EXPECT_EQ(HashObject(obj->Type, *obj->Data), id);
    }
  }
}

// What a scope's packs inflate counts toward one limit across them: kept commits and trees,
// dropped ones and dropped blobs, but not kept blobs, which stay compressed.
TEST(PackTest, ScopeCountsDroppedObjectsAcrossPacks) {
  const ScopeFixture f;
  const std::string commit = PackEntry(1, f.commit), root = PackEntry(2, f.root),
                    license = PackEntry(kBlob, f.license);
  const std::uint64_t kept = f.commit.size() + f.root.size();
  const ObjectSet head = {f.commitID}, junkBlob = {f.junkBlobID};
  // A total equal to the limit fits; one byte less than the kept objects plus the junk tree does
  // not. With a limit of 0, the kept 5000-byte blob must add nothing. In the last case the first
  // pack brings the count to `kept`, under the limit of 1.5 times that, and the second to twice
  // `kept`.
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> packs;  // parsed one after another in one scope
    const ObjectSet* wants;
    std::uint64_t limit;
    bool fits;
  } cases[] = {
      {"kept objects", {{commit, root, license}}, &head, kept, true},
      {"a kept blob", {{PackEntry(kBlob, f.junkBlob)}}, &junkBlob, 0, true},
      {"a dropped blob",
       {{commit, root, license, PackEntry(kBlob, f.junkBlob)}},
       &head,
       kept,
       false},
      {"a dropped tree",
       {{commit, root, PackEntry(2, f.junkTree)}},
       &head,
       kept + f.junkTree.size() - 1,
       false},
      {"two packs that fit apart", {{commit, root}, {commit, root}}, &head, kept * 3 / 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackLimits limits;
    limits.MaxInflatedTotal = c.limit;
    // One scope serves the packs of a case, so its count carries over; the store is new for each
    // pack, so nothing else does.
    PackScope scope{c.wants};
    api::Expected<void> got;
    for (const auto& entries : c.packs) {
      ObjectStore store;
      got = ParsePack(MakePack(entries), store, limits, &scope);
      if (!got) break;
    }
    EXPECT_EQ(got.has_value(), c.fits);
    if (!c.fits) {
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(got.error().Is(ErrInflateLimit())) << got.error().Text();
    }
  }
}

// A size header is the peer's word: parsing allocates what the data inflates to, not what the
// header declares.
TEST(PackTest, DeclaredSizeIsNotAllocated) {
  // 300 MiB declared for a commit whose data inflates to one byte, with enough bytes after it
  // for the size to pass the deflate ratio check.
  std::uint64_t size = 300ull << 20;
  // 300 MiB is 0x12c00000, whose low four bits are 0, so the first byte is 0x90: continue bit and
  // type 1. The loop adds seven bits at a time, lowest first, with the top bit set while more
  // remain: 0x80 0x80 0xb0 0x09.
  std::string head(1, static_cast<char>(0x80 | (1 << 4) | (size & 15)));
  for (std::uint64_t rest = size >> 4; rest != 0; rest >>= 7) {
    head += static_cast<char>((rest & 0x7f) | (rest >> 7 ? 0x80 : 0));
  }
  std::string lie = head + PackEntry(1, "x").substr(1);
  std::string filler(1 << 20, '\0');
  // Random bytes hardly deflate, so the filler adds about 1 MiB of real pack data, which at
  // deflate's best ratio, near 1032 to 1, could stand for more than 300 MiB. The fixed seed
  // repeats the same pack.
  std::mt19937 random(7);
  for (char& c : filler) c = static_cast<char>(random());
  std::string pack = MakePack({lie, PackEntry(kBlob, filler)});
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  ObjectStore store;
  auto got = ParsePack(pack, store);
  getrusage(RUSAGE_SELF, &after);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Text(), "corrupt pack: object size differs from its header");
  // `ru_maxrss` is a peak in KiB, so the bound is 100 MiB: room for the pack's copy, but not for
  // the 300 MiB declared.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 << 10) << "KiB of peak memory grown";
}

TEST(ApplyDeltaTest, InstructionsAreCheckedAgainstBaseAndResult) {
  const std::string base = "0123456789";
  // 0x91 reads an offset and a size byte: 0x02 0x03 copies "234", and the insert adds "abc". A
  // bare 0x80 has neither, so it copies 65536 bytes from offset 0. Offset 8 with size 5 ends at
  // 13, past the base's 10. 0x90 0x05 stays inside the base but exceeds a result of 2. 0x8a
  // announces another header byte that never comes.
  struct Case {
    const char* name;
    std::string delta;
    std::string want;  // empty: an error with `error`
    std::string error;
  } cases[] = {
      {"copy and insert", DeltaHeader(10, 6) + std::string("\x91\x02\x03", 3) + "\x03" + "abc",
       "234abc", ""},
      {"copy with size 0 means 64 KiB", DeltaHeader(10, 65536) + std::string("\x80", 1), "",
       "corrupt pack: delta copy outside its base"},
      {"base size differs", DeltaHeader(9, 1) + "\x01x", "",
       "corrupt pack: delta base size mismatch"},
      {"copy past base end", DeltaHeader(10, 5) + std::string("\x91\x08\x05", 3), "",
       "corrupt pack: delta copy outside its base"},
      {"offset past base end", DeltaHeader(10, 1) + std::string("\x91\x0b\x01", 3), "",
       "corrupt pack: delta copy outside its base"},
      {"insert past result", DeltaHeader(10, 2) + "\x03" + "abc", "",
       "corrupt pack: delta result overflow"},
      {"copy past result", DeltaHeader(10, 2) + std::string("\x90\x05", 2), "",
       "corrupt pack: delta result overflow"},
      {"insert cut short", DeltaHeader(10, 3) + "\x03" + "ab", "",
       "corrupt pack: truncated delta insert"},
      {"copy operand cut short", DeltaHeader(10, 3) + std::string("\x91\x01", 2), "",
       "corrupt pack: truncated delta copy"},
      {"result shorter than declared", DeltaHeader(10, 4) + "\x01x", "",
       "corrupt pack: delta result size mismatch"},
      {"reserved instruction", DeltaHeader(10, 1) + std::string(1, '\0'), "",
       "corrupt pack: reserved delta instruction"},
      {"header cut short", std::string("\x8a", 1), "", "corrupt pack: bad delta header"},
      {"result beyond the limit", DeltaHeader(10, 200000) + "\x01x", "",
       "corrupt pack: delta result too large"},
  };
  // The limit of 100000 admits a declared 65536, so that case fails on its base and not on its
  // size, and refuses 200000.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ApplyDelta(base, c.delta, 100000);
    // Emptiness marks an expected error, so this table cannot state a valid delta with an empty
    // result.
    if (c.want.empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Text(), c.error);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().Text();
      EXPECT_EQ(*got, c.want);
    }
  }
}

}  // namespace
}  // namespace licensedb::internal::git
