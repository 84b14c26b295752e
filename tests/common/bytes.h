// Bytes as the tests build, send and compare them.
#pragma once

#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;
