// Number lists of configuration values, such as "3 5 8-11".
//
// Tokens are split at the token delimiter set (config_tokens.h). A token
// that holds a '-' after its first character is a range "a-b", which names
// the numbers from a to b, upwards or downwards; any other token is one
// number (so "-4" is minus four). In a counted list the first token is an
// explicit count.
#pragma once

#include <cstdint>

// Without counted, the number of values the list names. With counted, the
// value of the first token, unless it is -1, in which case the values of
// the tokens after it are counted; -1 when there is no first token.
int32_t CountListValues(const char* text, bool counted);

// Stores the list's numbers in values; count goes in as the capacity of
// values and comes out as the number stored. A range is cut at the
// capacity and the reading goes on with the next token; a single number
// that no longer fits ends it. With counted, the first token is skipped,
// and a first token of 0 gives 0 with nothing stored; no first token gives
// -1. The result is the offset in text of the token at which the reading
// ended, or the length of text when every token was read.
int32_t ParseIntList(const char* text, int32_t& count, int32_t* values, bool counted);
// ParseIntList, keeping the low 16 or 8 bits of each number.
int32_t ParseShortList(const char* text, int16_t& count, int16_t* values, bool counted);
int32_t ParseByteList(const char* text, int16_t& count, uint8_t* values, bool counted);
