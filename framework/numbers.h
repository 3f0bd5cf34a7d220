// SPDX-License-Identifier: MIT
// Number text in the C locale, whatever the user's locale: what the data exchange and the
// diagnostic pages read from the user's boxes and show in them, as QString. The frequencies and
// their decimals are model/number_text.h's, shared with the command line and Python.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// Decimal integer as a data exchange accepts it: optional blanks around, optional sign, digits,
// within the range of int. Anything else gives nothing.
std::optional<int> ParseDecimalInt(const QString& text);

// Hexadecimal as "%X" / strtoul(base 16) reads it: leading white space, optional sign (minus
// negates modulo 2^32), optional 0x/0X, then hex digits; text after them is ignored. Nothing when
// no digit is found.
std::optional<std::uint32_t> ParseHex(const QString& text);

// Upper-case hexadecimal with at least digits digits ("%02.2X" is FormatHex(v, 2)).
QString FormatHex(std::uint32_t value, int digits);
