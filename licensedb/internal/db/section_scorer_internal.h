// The fast scorer of one normalized text: the whole and every part cut at a head, scored with
// word counts that grow line by line, candidate data made once per process and diffs skipped
// where a bound proves they cannot change the result. Safe from any thread; the rows are the
// calling thread's own.
#pragma once

#include <string>

#include "licensedb/internal/db/database.h"
#include "licensedb/internal/db/scoring_internal.h"
#include "licensedb/internal/wmh/growing_signature.h"

namespace licensedb::internal::db {

// The scores of the normalized text `t`: of the whole, and with `withParts` of every part merged
// in. `rows` holds the parameters of db.hasher. With `regions`, where in `t` each license's score
// was matched goes there.
Confidences scoreSection(const database& db, std::string t, wmh::HasherRows& rows, bool withParts,
                         Regions* regions = nullptr);

}  // namespace licensedb::internal::db
