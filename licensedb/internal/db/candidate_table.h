// The candidate data of the stored texts as the database image holds it: for each text and its
// markup, the symbol sequence, the symbol counts and positions, the replaceable stretches and the
// table that finds a word's symbol, made by the image writer and read in place, so that a query
// builds nothing for a stored text. Any thread may read the table; each record's CandidateData
// is made once, thread-safely, on its first request. A damaged record is checked out and gives
// no data (the caller then makes it from the text), never a read out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include "licensedb/internal/db/image_table.h"
#include "licensedb/internal/db/template.h"

namespace licensedb::internal::db {

struct CandidateData;

// A stretch of a candidate where a file may write words of its own: positions [first, end) of
// its sequence, and how many bytes of normalized text may stand there.
struct Replaceable {
  int32_t first = 0;
  int32_t end = 0;
  int32_t minBytes = 0;
  int32_t maxBytes = 0;
};

// A slot of a candidate's open-addressing table of words: the symbol (-1: empty) and the low half
// of HashWord of its canonical word. A word's first slot is its hash under the mask.
struct SymbolSlot {
  int32_t symbol = -1;
  uint32_t check = 0;
};

// Where a canonical word lies: in the candidate's text, or (with kExtraKey set in the offset) in
// the bytes of canonical forms that are not views of the text.
inline constexpr uint32_t kExtraKey = uint32_t{1} << 31;

// One candidate as the image holds it. Each array is a run [first, first + count) of the
// table's arrays of its kind; the counts follow from n (positions) and symbols.
struct CandidateRecord {
  TextRef text;             // the stored text, in the pool
  TextRef extras;           // canonical forms that are not views of the text, in the pool
  uint32_t spansFirst = 0;  // the markup the data was made with, in the span items
  uint32_t spansCount = 0;
  uint32_t n = 0;        // positions of the sequence
  uint32_t symbols = 0;  // distinct symbols
  // In the table's int32 values: the sequence (n), symbol counts (symbols), required counts
  // (symbols), symbol starts (symbols + 1) and positions (n), one after the other.
  uint32_t ints = 0;
  uint32_t optional = 0;  // n bytes
  uint32_t replaceableFirst = 0;
  uint32_t replaceableCount = 0;
  uint32_t words = 0;  // symbols word refs (in the text), then symbols key refs
  uint32_t slotsFirst = 0;
  uint32_t slotCount = 0;  // a power of two, at least one slot empty
  int32_t required = 0;
  int32_t freeDeletions = 0;
  uint32_t ownTitle = 0;
};

static_assert(sizeof(Replaceable) == 16 && sizeof(SymbolSlot) == 8 && sizeof(CandidateRecord) == 72,
              "candidate parts have no padding");

// The arrays that the records of a candidate table index.
struct CandidateArrays {
  std::span<const CandidateRecord> records;
  std::span<const int32_t> ints;
  std::span<const uint8_t> bytes;
  std::span<const Replaceable> replaceable;
  std::span<const TextRef> refs;
  std::span<const SymbolSlot> slots;
  std::span<const TemplateSpan> spans;
};

// Index key (license id, or noticeKey of one) to the record of its stored text and markup;
// licenses whose texts and markup are the same share one record.
class CandidateTable {
 public:
  CandidateTable();
  CandidateTable(TextPool pool, std::span<const TableEntry> entries,
                 std::span<const uint32_t> items, CandidateArrays arrays);

  // The data of `key`'s record, where it has one made with `spans` that passes its checks; null
  // otherwise.
  std::shared_ptr<const CandidateData> Find(std::string_view key,
                                            std::span<const TemplateSpan> spans) const;

  size_t size() const { return core_.size(); }
  const TableCore<uint32_t>& Core() const { return core_; }
  const CandidateArrays& Arrays() const { return arrays_; }

 private:
  struct Made {
    std::once_flag once;
    std::shared_ptr<const CandidateData> data;
  };
  TableCore<uint32_t> core_;
  CandidateArrays arrays_;
  std::unique_ptr<Made[]> made_;  // by record
};

}  // namespace licensedb::internal::db
