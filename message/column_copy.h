// Rows of a 2-byte and a 4-byte number, 6 bytes each on the wire, from and
// into two parallel arrays: the commonest column list (a word and an entity
// a row). The bytes are exactly those of the row-by-row form, each number
// least significant byte first. For little-endian hosts: the arrays' bytes
// are taken as they are.
//
// REQUIRES: out or in holds 6 * rows bytes, col2 and col4 hold rows
// numbers; nothing overlaps.
#pragma once

#include <cstddef>
#include <cstdint>

void storeRows24(uint8_t* out, const void* col2, const void* col4, size_t rows);
void loadRows24(const uint8_t* in, void* col2, void* col4, size_t rows);
