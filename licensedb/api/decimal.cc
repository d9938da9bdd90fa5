/*
 * Turns a float into the shortest text that reads back as the same value. The standard library
 * supplies the digits in scientific form; the code splits them into sign, mantissa and exponent,
 * then lays them out in plain or exponent notation. Non-finite values are refused before anything
 * reaches the output.
 */
#include "licensedb/api/decimal.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace licensedb::api {

Expected<void> AppendShortestDecimal(std::string& out, float value) {
  if (std::isnan(value)) return Fail("unsupported value: NaN");
  if (std::isinf(value)) {
    return Fail(value > 0 ? "unsupported value: +Inf" : "unsupported value: -Inf");
  }
  // The shortest round-trip digits come from the scientific form: "d.ddde±XX".
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  std::string_view exp_text = sci.substr(e + 1);
  char exp_sign = exp_text.front();
  exp_text.remove_prefix(1);
  while (exp_text.size() > 1 && exp_text.front() == '0') exp_text.remove_prefix(1);

  if (negative) out.push_back('-');
  float magnitude = std::fabs(value);
  // Zero is kept out of this branch: it is below 1e-6 but must print as 0.
  if (magnitude != 0 && (magnitude < 1e-6f || magnitude >= 1e21f)) {
    out.append(mantissa);
    out.push_back('e');
    out.push_back(exp_sign);
    out.append(exp_text);
    return {};
  }

  std::string digits;
  digits.push_back(mantissa.front());
  if (mantissa.size() > 2) digits.append(mantissa.substr(2));  // skip the point
  int exponent = 0;
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  if (exp_sign == '-') exponent = -exponent;

  // 1.5e-05 gives digits 15 and exponent -5, so four zeros follow the point: 0.000015.
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    size_t int_digits = static_cast<size_t>(exponent) + 1;
    // With exponent 5, 12345679 splits after six digits into 123456.79; with exponent 20, 15 is
    // padded with 19 zeros.
    if (digits.size() <= int_digits) {
      out += digits;
      out.append(int_digits - digits.size(), '0');
    } else {
      out.append(digits, 0, int_digits);
      out.push_back('.');
      out.append(digits, int_digits);
    }
  }
  return {};
}

}  // namespace licensedb::api
