/*
 * Appends JSON texts and numbers to the end of a string the caller keeps. Texts are copied in
 * runs, and what stops a run is handled one character at a time. Floats go through std::to_chars
 * once for their shortest digits, which are then laid out again in plain or exponent notation.
 */
#include "cmd/verdaxis/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "licensedb/api/text.h"

namespace verdaxis::cli {
namespace {

// Bytes from 0x80 up are left to the UTF-8 check. 0x7f passes and is written raw.
bool NeedsNoEscape(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

}  // namespace

void AppendJSONString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    // Copy the run of printable ASCII that needs no escape in one go.
    size_t run = i;
    while (run < text.size() && NeedsNoEscape(static_cast<unsigned char>(text[run]))) ++run;
    out.append(text.substr(i, run - i));
    i = run;
    if (i == text.size()) break;
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      size_t n = licensedb::api::ValidSequenceLength(text.substr(i));
      // Just one byte is replaced and the next is examined afresh: e2 82 followed by x gives two
      // replacements and then x.
      if (n == 0) {
        out += "\\ufffd";
        ++i;
      } else if (n == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
        // U+2028 and U+2029 end lines in JavaScript, so they are never written raw.
        out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
        i += 3;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == '<' || c == '>' || c == '&') {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

licensedb::api::Expected<void> AppendJSONFloat(std::string& out, float value) {
  if (std::isnan(value)) return licensedb::api::Fail("unsupported value: NaN");
  if (std::isinf(value)) {
    return licensedb::api::Fail(value > 0 ? "unsupported value: +Inf" : "unsupported value: -Inf");
  }
  // The shortest round-trip digits come from the scientific form: "d.ddde±XX".
  char buf[64];
  // Called on the float itself, so 0.95f gives 9.5e-01 and not the longer digits of its value as a
  // double.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  // Read from the text and not by comparing with zero, so -0 keeps its sign.
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  std::string_view exp_text = sci.substr(e + 1);
  char exp_sign = exp_text.front();
  // The exponent has at least two digits here: "07" is cut to "7", and "00" keeps one 0.
  exp_text.remove_prefix(1);
  while (exp_text.size() > 1 && exp_text.front() == '0') exp_text.remove_prefix(1);

  if (negative) out.push_back('-');
  float magnitude = std::fabs(value);
  if (magnitude != 0 && (magnitude < 1e-6f || magnitude >= 1e21f)) {
    out.append(mantissa);
    out.push_back('e');
    out.push_back(exp_sign);
    out.append(exp_text);
    return {};
  }

  // 123456.79 arrives as 1.2345679e+05: the digits are "12345679" and the exponent 5, so the point
  // goes after six digits.
  std::string digits;
  digits.push_back(mantissa.front());
  if (mantissa.size() > 2) digits.append(mantissa.substr(2));  // skip the point
  int exponent = 0;
  // from_chars takes no plus sign, which is why the sign was split off and is applied afterwards.
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  if (exp_sign == '-') exponent = -exponent;

  if (exponent < 0) {
    out += "0.";
    // Exponent -6 puts five zeros between the point and the first digit: 0.000001.
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    size_t int_digits = static_cast<size_t>(exponent) + 1;
    // 1.5e20 has two digits for 21 places and is filled up with 19 zeros.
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

}  // namespace verdaxis::cli
