// Times the tests set the manual clock to (the tests run at UTC+8).
#pragma once

#include <cstdint>

constexpr int64_t kMarch10 = 1773072000;  // 2026-03-10 00:00:00 in UTC+8
constexpr int64_t kFifth = 1796436000;    // 2026-12-05 10:00:00 in UTC+8
