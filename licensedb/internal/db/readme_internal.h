// Helpers of the README search, open to its tests and to the license-file investigator. Pure
// and thread-safe.
#pragma once

#include <string>

#include "licensedb/internal/db/database.h"
#include "licensedb/internal/nlp/license_names.h"

namespace licensedb::internal::db {

// A confidence as the README search's debug lines print it: sign, one digit, ".", six digits,
// "e", the exponent's sign and three digits (0.75 is "+7.500000e-001", 1.5 "+1.500000e+000").
std::string formatReadmeConfidence(double value);

// The README search's license names: the short forms, then every identifier and full name of
// `db` that is not deprecated.
nlp::LicenseNames readmeLicenseNames(const database& db);

// readmeLicenseNames of the first database asked, built once: it depends only on the embedded
// license list, which every database carries.
const nlp::LicenseNames& sharedLicenseNames(const database& db);

}  // namespace licensedb::internal::db
