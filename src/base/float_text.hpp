#pragma once
// The one text form of a double. Peers compare these bytes (canonical group text), so the
// rule is frozen and must give the same bytes on every build and platform:
//
// - Digits: the shortest decimal that reads back to the same double (std::to_chars, which
//   is locale-free and correctly rounded in libstdc++ on every target).
// - Let the value be d.ddd × 10^x with the shortest digits. When -5 <= x < 16 it is written
//   positionally, always with a fraction: "2.0", "0.1", "0.00001", "1000000000000000.0".
//   Otherwise it is written as digits, 'e', exponent: "1e16", "1.5e-7", "5e-324",
//   "1.7976931348623157e308": no '+', no leading zeros in the exponent, and no ".0" before
//   the 'e' (an exponent already marks the text as a floating-point number).
// - Negative values start with '-', including negative zero ("-0.0").
// - A value that is not finite is written "null" (the JSON writers' form; no reader of a
//   floating-point field accepts it).
//
// Every output is valid JSON and reads back (std::from_chars, Python float()) to the same
// double. Never use printf or iostreams for these texts.

#include <string>

namespace velmora {

void append_float_text(std::string& out, double value);
std::string float_text(double value);

} // namespace velmora
