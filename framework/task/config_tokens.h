// Tokens and numbers of configuration values.
//
// The values of the entity file, of the maintenance list file and of the
// number lists split into tokens at any of seven characters: blank, ',',
// tab, '\', '/', '=' and line feed. Numbers are decimal and read as atoi
// reads them: leading blanks, an optional sign, then digits up to the first
// other character; no digits read as 0.
#pragma once

#include <cstdint>
#include <string_view>

bool IsTokenDelimiter(char c);

// The next token at *cursor, which moves past it: false when none is left.
bool NextToken(const char** cursor, std::string_view* token);
// Splits text (null reads as empty) into at most max tokens, each a view
// into the text; the number of tokens stored.
int SplitTokens(const char* text, std::string_view* tokens, int max);

// The value of a decimal number at the start of text, as atoi reads it;
// false when it lies outside the 32-bit range (value is then untouched).
bool ReadDecimal(std::string_view text, int32_t* value);
// The same in 64 bits, for a number that is only a step of a computation:
// false when its magnitude is beyond 2^31.
bool ReadDecimal(std::string_view text, int64_t* value);
// The same, with a value outside the 32-bit range cut to its nearest bound:
// for keys and tokens, whose readers have no way to refuse.
int32_t DecimalValue(std::string_view text);
