// The characters of a line: the cap of the load's compares and the end of
// a comment.
#include "app/text_source/line_characters.h"

#include <algorithm>
#include <cstring>

namespace text_source {

std::atomic<TextSourceSimd> g_textSourceSimd{kWidestTextSourceSimd};

const char* FindCommentEnd(const char* from, const char* end) {
  while (from + 1 < end) {
    const char* star = static_cast<const char*>(std::memchr(from, '*', size_t(end - 1 - from)));
    if (!star) return nullptr;
    if (star[1] == '/') return star;
    from = star + 1;
  }
  return nullptr;
}

}  // namespace text_source

void SetTextSourceSimd(TextSourceSimd widest) {
  text_source::g_textSourceSimd.store(std::min(widest, kWidestTextSourceSimd), std::memory_order_relaxed);
}
