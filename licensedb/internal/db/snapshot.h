// A byte image of a complete license database, so that the database that is a pure function of
// the embedded data can be built once when the program is built and read back at start-up.
// Pure functions, safe from any thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "licensedb/api/error.h"
#include "licensedb/internal/db/database.h"

namespace licensedb::internal::db {

static_assert(std::endian::native == std::endian::little, "images are little-endian");

// The first eight bytes of an image: "VXDB" and the format version.
inline constexpr uint32_t kSnapshotMagic = 0x42445856;
inline constexpr uint32_t kSnapshotVersion = 10;

// The byte after the head automaton: the flags that its HeadFinder was built with.
inline constexpr uint8_t kHeadEmptyHead = 1;     // HeadFinder::EmptyHead()
inline constexpr uint8_t kHeadFindsNothing = 2;  // HeadFinder::FindsNothing()
inline constexpr uint8_t kHeadFlags = kHeadEmptyHead | kHeadFindsNothing;  // all there are

// The parts of the literal automata and the template spans are stored as they lie in memory
// (a span's kind is one byte, followed by three zero bytes).
static_assert(sizeof(LiteralAutomaton::Node) == 24 && sizeof(LiteralAutomaton::Edge) == 8,
              "automaton parts have no padding");
static_assert(sizeof(TemplateSpan) == 20 && offsetof(TemplateSpan, start) == 4 &&
                  offsetof(TemplateSpan, end) == 8 && offsetof(TemplateSpan, minChars) == 12 &&
                  offsetof(TemplateSpan, maxChars) == 16,
              "template spans are laid out as the image holds them");

// The database of an image made by serializeDatabase (see tools/dbbuild/snapshot_writer.h);
// `debug` is false. Every table of it views `image`, which must outlive it: reading allocates
// nothing per license. Errors: an image that is cut short, malformed or of another version.
api::Expected<database> deserializeDatabase(std::string_view image);

}  // namespace licensedb::internal::db
