/*
 * Builds, searches and serialises event records that carry a type, some texts and a list of key
 * and value attributes. Both the event and the request append through appendAttr and travel
 * through attrListFields, and differ there in how a value is written. The count, not the vector's
 * size, says how many attributes are in use, because the vector grows ahead of it. Storing an
 * event first fills an empty name from the type table and an empty description from the name, and
 * these stay in the message afterwards. Loading tests each length and count before it allocates
 * for it.
 */
#include "message/msg_event.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

IMPLEMENT_MSG_CLASS(MsgEventReg);
IMPLEMENT_MSG_CLASS(MsgEventData);
IMPLEMENT_MSG_CLASS(MsgEventReq);

namespace {

// GBK; the longest takes 24 bytes.
const char* const kEventNames[] = {
    "\xB3\xCC\xD0\xF2\xCD\xCB\xB3\xF6",  // 1 程序退出
    "\xB3\xCC\xD0\xF2\xC6\xF4\xB6\xAF",  // 2 程序启动
    "\xD3\xC3\xBB\xA7\xB5\xC7\xC2\xBC",  // 3 用户登录
    "\xD3\xC3\xBB\xA7\xD7\xA2\xCF\xFA",  // 4 用户注销
    "\xCD\xAC\xD2\xE2\xC1\xDA\xD5\xBE\xB7\xA2\xB3\xB5",  // 5 同意邻站发车
    "\xCF\xF2\xC1\xDA\xD5\xBE\xB7\xA2\xB3\xB5\xC7\xEB\xC7\xF3",  // 6 向邻站发车请求
    "\xCF\xF2\xC1\xDA\xD5\xBE\xB7\xA2\xB3\xB5\xD4\xA4\xB8\xE6",  // 7 向邻站发车预告
    "\xC8\xB7\xC8\xCF\xBD\xD3\xB3\xB5\xB9\xC9\xB5\xC0",  // 8 确认接车股道
    "\xC1\xD0\xB3\xB5\xB5\xBD\xB4\xEF",  // 9 列车到达
    "\xC1\xD0\xB3\xB5\xB3\xF6\xB7\xA2",  // 10 列车出发
    "\xC8\xB7\xC8\xCF\xB5\xF7\xB3\xB5\xD7\xF7\xD2\xB5\xCD\xA3\xD6\xB9",  // 11 确认调车作业停止
    "\xC8\xB7\xC8\xCF\xC1\xD0\xB3\xB5\xCD\xEA\xD5\xFB",  // 12 确认列车完整
    "\xC7\xA9\xCA\xD5\xBD\xD7\xB6\xCE\xBC\xC6\xBB\xAE",  // 13 签收阶段计划
    "\xCA\xD5\xB5\xBD\xBD\xD7\xB6\xCE\xBC\xC6\xBB\xAE",  // 14 收到阶段计划
    "\xC7\xA9\xCA\xD5\xBD\xD7\xB6\xCE\xBC\xC7\xCA\xC2",  // 15 签收阶段记事
    "\xCA\xD5\xB5\xBD\xBD\xD7\xB6\xCE\xBC\xC7\xCA\xC2",  // 16 收到阶段记事
    "\xC7\xA9\xCA\xD5\xB5\xF7\xB6\xC8\xC3\xFC\xC1\xEE",  // 17 签收调度命令
    "\xCA\xD5\xB5\xBD\xB5\xF7\xB6\xC8\xC3\xFC\xC1\xEE",  // 18 收到调度命令
    "\xC7\xEB\xC7\xF3\xB5\xF7\xB6\xC8\xC3\xFC\xC1\xEE",  // 19 请求调度命令
    "\xB7\xA2\xCB\xCD\xCE\xDE\xCF\xDF\xB5\xF7\xB6\xC8\xC3\xFC\xC1\xEE",  // 20 发送无线调度命令
    "\xCE\xDE\xCF\xDF\xB5\xF7\xB6\xC8\xC3\xFC\xC1\xEE\xBD\xD3\xCA\xD5\xD7\xB4\xCC\xAC",  // 21 无线调度命令接收状态
    "\xC9\xCF\xB1\xA8\xCF\xD6\xD4\xDA\xB3\xB5",  // 22 上报现在车
    "\xC9\xCF\xB1\xA8\xC1\xD0\xB3\xB5\xCB\xD9\xB1\xA8",  // 23 上报列车速报
    "\xBC\xEC\xB2\xE2\xB5\xBD\xBD\xF8\xC2\xB7\xC5\xC5\xC1\xD0,\xD0\xC5\xBA\xC5\xBF\xAA\xB7\xC5",  // 24 检测到进路排列,信号开放
    "\xBC\xEC\xB2\xE2\xB5\xBD\xC1\xD0\xB3\xB5\xD1\xB9\xB9\xFD\xBD\xF8\xD5\xBE\xD0\xC5\xBA\xC5\xBB\xFA",  // 25 检测到列车压过进站信号机
    "\xBC\xEC\xB2\xE2\xB5\xBD\xC1\xD0\xB3\xB5\xD1\xB9\xB9\xFD\xB3\xF6\xD5\xBE\xD0\xC5\xBA\xC5\xBB\xFA",  // 26 检测到列车压过出站信号机
    "\xBC\xEC\xB2\xE2\xB5\xBD\xB9\xC9\xB5\xC0\xD5\xBC\xD3\xC3",  // 27 检测到股道占用
    "\xBC\xEC\xB2\xE2\xB5\xBD\xB9\xC9\xB5\xC0\xB3\xF6\xC7\xE5",  // 28 检测到股道出清
    "\xD1\xA1\xD4\xF1\xBD\xD3\xB3\xB5\xB9\xC9\xB5\xC0",  // 29 选择接车股道
    "\xD4\xCA\xD0\xED\xBF\xAA\xB7\xC5\xBD\xD3\xB3\xB5\xD0\xC5\xBA\xC5",  // 30 允许开放接车信号
    "\xD4\xCA\xD0\xED\xBF\xAA\xB7\xC5\xB7\xA2\xB3\xB5\xD0\xC5\xBA\xC5",  // 31 允许开放发车信号
    "\xD7\xBC\xB1\xB8\xBF\xAA\xB7\xC5\xBD\xD3\xB3\xB5\xD0\xC5\xBA\xC5",  // 32 准备开放接车信号
    "\xD7\xBC\xB1\xB8\xBF\xAA\xB7\xC5\xB7\xA2\xB3\xB5\xD0\xC5\xBA\xC5",  // 33 准备开放发车信号
    "\xC1\xD0\xB3\xB5\xBD\xD3\xBD\xFC",  // 34 列车接近
    "\xB7\xA2\xB3\xB5\xCC\xF5\xBC\xFE\xC2\xFA\xD7\xE3",  // 35 发车条件满足
    "\xBF\xAA\xB7\xC5\xD0\xC5\xBA\xC5\xCD\xEA\xB1\xCF",  // 36 开放信号完毕
    "\xBD\xD3\xCB\xCD\xC1\xD0\xB3\xB5",  // 37 接送列车
    "\xD7\xBC\xB1\xB8\xBD\xD3\xB3\xB5",  // 38 准备接车
    "\xC1\xD0\xB3\xB5\xB5\xBD\xB4\xEF(\xD7\xD4\xB6\xAF\xB1\xA8\xB5\xE3)",  // 39 列车到达(自动报点)
    "\xC1\xD0\xB3\xB5\xB3\xF6\xB7\xA2(\xD7\xD4\xB6\xAF\xB1\xA8\xB5\xE3)",  // 40 列车出发(自动报点)
    "\xBD\xD3\xB3\xB5\xBD\xF8\xC2\xB7\xB4\xB4\xBD\xA8",  // 41 接车进路创建
    "\xBD\xD3\xB3\xB5\xBD\xF8\xC2\xB7\xC8\xA1\xCF\xFB",  // 42 接车进路取消
    "\xCD\xA8\xB9\xFD\xBD\xF8\xC2\xB7\xB4\xB4\xBD\xA8",  // 43 通过进路创建
    "\xCD\xA8\xB9\xFD\xBD\xF8\xC2\xB7\xC8\xA1\xCF\xFB",  // 44 通过进路取消
    "\xB7\xA2\xB3\xB5\xBD\xF8\xC2\xB7\xB4\xB4\xBD\xA8",  // 45 发车进路创建
    "\xB7\xA2\xB3\xB5\xBD\xF8\xC2\xB7\xC8\xA1\xCF\xFB",  // 46 发车进路取消
    "\xB0\xEC\xC0\xED\xBD\xD3\xB3\xB5\xBD\xF8\xC2\xB7",  // 47 办理接车进路
    "\xB0\xEC\xC0\xED\xB7\xA2\xB3\xB5\xBD\xF8\xC2\xB7",  // 48 办理发车进路
    "\xD7\xBC\xB1\xB8\xB7\xA2\xB3\xB5",  // 49 准备发车
    "\xBD\xD3\xB3\xB5\xB9\xC9\xB5\xC0\xB2\xBB\xC2\xFA\xD7\xE3\xBD\xD3\xB3\xB5\xCC\xF5\xBC\xFE",  // 50 接车股道不满足接车条件
    "\xBC\xEC\xB2\xE2\xB5\xBD\xCD\xEA\xC8\xAB\xB9\xC9\xB5\xC0\xD5\xBC\xD3\xC3",  // 51 检测到完全股道占用
    "\xC1\xD0\xB3\xB5\xCD\xA8\xB9\xFD(\xC8\xCB\xB9\xA4\xB1\xA8\xB5\xE3)",  // 52 列车通过(人工报点)
    "\xC1\xD0\xB3\xB5\xCD\xA8\xB9\xFD(\xD7\xD4\xB6\xAF\xB1\xA8\xB5\xE3)",  // 53 列车通过(自动报点)
    "\xD0\xD0\xB3\xB5\xB1\xA8\xBE\xAF",  // 54 行车报警
    "\xCF\xB5\xCD\xB3\xB1\xA8\xBE\xAF",  // 55 系统报警
    "\xB2\xBB\xC2\xFA\xD7\xE3\xBF\xAA\xB7\xC5\xD0\xC5\xBA\xC5\xCC\xF5\xBC\xFE",  // 56 不满足开放信号条件
    "\xBC\xEC\xB2\xE9\xCF\xDF\xC2\xB7",  // 57 检查线路
    "\xD7\xBC\xB1\xB8\xBD\xD3\xB3\xB5\xBD\xF8\xC2\xB7",  // 58 准备接车进路
    "\xBD\xD3\xB3\xB5",  // 59 接车
    "\xD7\xBC\xB1\xB8\xB7\xA2\xB3\xB5\xBD\xF8\xC2\xB7",  // 60 准备发车进路
    "\xB0\xEC\xC0\xED\xC6\xBE\xD6\xA4",  // 61 办理凭证
    "\xC8\xB7\xC8\xCF\xB7\xA2\xB3\xB5\xCC\xF5\xBC\xFE",  // 62 确认发车条件
    "\xB7\xA2\xB3\xB5",  // 63 发车
    "\xC1\xDA\xD5\xBE\xB5\xBD\xB4\xEF",  // 64 邻站到达
    "\xC8\xCB\xB9\xA4\xB2\xD9\xD7\xF7",  // 65 人工操作
    "\xC1\xF7\xB3\xCC\xB1\xE4\xBB\xAF",  // 66 流程变化
};

constexpr int kAttrGrowth = 16;

// Appends to an attribute list that grows 16 records at a time.
template <class Count>
int appendAttr(std::vector<EventAttr>& attrs, Count& count, int32_t key, const char* value) {
  // Returns the new number of attributes, or 0 with nothing changed when the list is full or its
  // count is negative.
  int n = count;
  if (n < 0 || n >= kMaxEventAttrs) return 0;
  // A loaded list has exactly as many records as its count, so adding to one of 3 makes room for
  // 19. Growing may move the records: pointers got from findAttr end here, and value must not
  // point into this list.
  if (size_t(n) >= attrs.size()) attrs.resize(size_t(n) + kAttrGrowth);
  EventAttr& attr = attrs[size_t(n)];
  // A spare record may still hold an older attribute if the count was lowered. Clearing it also
  // supplies the NUL behind the value, which is cut to kValueSize - 1 bytes.
  attr = EventAttr{};
  attr.key = key;
  if (value != nullptr) std::memcpy(attr.value, value, strnlen(value, EventAttr::kValueSize - 1));
  count = Count(n + 1);
  return n + 1;
}

template <class Count>
int appendIntAttr(std::vector<EventAttr>& attrs, Count& count, int32_t key, int32_t value) {
  // The longest number, -2147483648, takes 11 characters and a NUL.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", value);
  return appendAttr(attrs, count, key, digits);
}

// The attribute count, then its rows. Loading tests the count against the
// bound and the bytes left (rowBytes each at the least) and only then
// replaces the list by one of exactly that many records.
template <class F, class Count, class Row>
void attrListFields(F& f, Count& count, std::vector<EventAttr>& attrs, uint32_t rowBytes,
                    Row&& row) {
  // The count is read into a copy, so a refused load leaves both the old count and the old list in
  // place.
  Count n = count;
  if constexpr (sizeof(Count) == 1) {
    f.u8(n);
  } else {
    f.i16(n);
  }
  if (f.loading()) {
    // The bound comes before the allocation: a count from the wire must be covered by bytes that
    // are really there.
    f.check(int64_t(n) >= 0 && int64_t(n) <= kMaxEventAttrs).need(uint64_t(n) * rowBytes);
    if (f.failed()) return;
    attrs.assign(size_t(n), EventAttr{});
    count = n;
  }
  // When storing, count is a plain member that a caller may have set by hand. The records that
  // exist are therefore given to rows as its bound.
  size_t held = std::min(attrs.size(), size_t(kMaxEventAttrs));
  f.rows(count, uint32_t(held), [&](uint32_t i) { row(attrs[i]); });
}

}  // namespace

const char* eventTypeName(int32_t type) {
  constexpr int32_t kTypes = int32_t(sizeof kEventNames / sizeof kEventNames[0]);
  // Types start at 1 and the table at 0, so type 66 takes entry 65; 0 and 67 give an empty name,
  // never null.
  return type >= 1 && type <= kTypes ? kEventNames[type - 1] : "";
}

// ---------------------------------------------------------------- MsgEventData

bool MsgEventData::setText(const char* line) {
  // Looking one byte past the limit is enough to tell an overlong line from one that just fits,
  // without reading the rest of it.
  size_t n = line == nullptr ? 0 : strnlen(line, size_t(kMaxTextLength) + 1);
  if (line == nullptr || n > size_t(kMaxTextLength)) {
    // The old bytes stay in the buffer, so only textLength tells that the text is now empty.
    textLength = 0;
    return false;
  }
  text.assign(line, line + n);
  // The buffer is thus one byte longer than textLength, which the storing side of fields requires.
  text.push_back(0);
  textLength = int32_t(n);
  return true;
}

int MsgEventData::addAttr(int32_t key, const char* value) { return appendAttr(attrs, attrCount, key, value); }

int MsgEventData::addIntAttr(int32_t key, int32_t value) {
  return appendIntAttr(attrs, attrCount, key, value);
}

std::span<const EventAttr> MsgEventData::heldAttrs() const {
  // The smaller of count and records, with a negative count taken as 0, keeps the searches inside
  // the vector.
  size_t held = std::min(attrs.size(), size_t(std::max<int16_t>(attrCount, 0)));
  return {attrs.data(), held};
}

const char* MsgEventData::findAttr(int32_t key) const {
  for (const EventAttr& attr : heldAttrs()) {
    // The first match wins. Adding does not look for an existing key, so a later value under the
    // same key is seen only by hasAttr.
    if (attr.key == key) return attr.value;
  }
  return nullptr;
}

bool MsgEventData::hasAttr(const EventAttr& wanted) const {
  for (const EventAttr& attr : heldAttrs()) {
    if (attr.key == wanted.key && std::strncmp(attr.value, wanted.value, EventAttr::kValueSize) == 0)
      return true;
  }
  return false;
}

void MsgEventData::fillEventName() {
  const char* name = eventTypeName(eventType);
  // The copy below brings no NUL and tests no size: the zeros end the name, and a name added to
  // the table must be shorter than eventName.
  std::memset(eventName, 0, sizeof eventName);
  std::memcpy(eventName, name, std::strlen(name));
}

uint32_t MsgEventData::getBodyLength() const {
  // Each attribute counts 68 bytes however short its value is: a text of 10 bytes with 2
  // attributes gives 346 + 10 + 136 = 492.
  return 346 + uint32_t(textLength) + 68u * uint32_t(uint16_t(attrCount));
}

template <class F> void MsgEventData::fields(F& f) {
  if (f.storing()) {
    f.check(eventType != 0);
    if (eventName[0] == 0) fillEventName();
    // A type outside the table finds no name, so such an event can be stored only if the caller
    // has set eventName.
    f.check(eventName[0] != 0);
    if (description[0] == 0) {
      size_t n = strnlen(eventName, sizeof eventName);
      std::memcpy(description, eventName, n);
      // Only the first byte of description was known to be 0; older text may follow it.
      description[n] = 0;
    }
  }
  f.i32(keyId).i32(eventType).i32(param1).i32(param2);
  // Only type 0 is refused. A type beyond the table still loads, with the name its sender gave it.
  if (f.loading()) f.check(eventType != 0);
  f.i32(param3);
  f.text32(sourceText, kShortTextSize - 1).text32(eventName, kShortTextSize - 1);
  f.text32(description, kDescriptionSize - 1);

  // The free text: a buffer of its length and a NUL.
  if (f.loading()) {
    uint32_t n = 0;
    f.u32(n).check(n <= uint32_t(kMaxTextLength)).need(n);
    if (f.failed()) return;
    // The extra zero byte is the NUL, as the wire carries the text without one.
    text.assign(size_t(n) + 1, 0);
    f.raw(text.data(), n);
    textLength = int32_t(n);
  } else {
    // A length that the buffer does not hold fails as an overlong one does.
    f.check(textLength >= 0 && textLength <= kMaxTextLength &&
            (textLength == 0 || size_t(textLength) < text.size()));
    f.i32(textLength).raw(text.data(), uint32_t(textLength));
  }

  // A row takes at least 8 bytes: the key and the 32-bit length of an empty value.
  attrListFields(f, attrCount, attrs, 8, [&](EventAttr& attr) {
    f.i32(attr.key).text32(attr.value, EventAttr::kValueSize - 1);
  });
}

// ---------------------------------------------------------------- MsgEventReq

int MsgEventReq::addAttr(int32_t key, const char* value) { return appendAttr(attrs, attrCount, key, value); }

int MsgEventReq::addIntAttr(int32_t key, int32_t value) {
  return appendIntAttr(attrs, attrCount, key, value);
}

template <class F> void MsgEventReq::fields(F& f) {
  f.i32(reqValue1).i32(reqValue2).i32(reqValue3).i32(reqValue4).i32(reqValue5);
  // Here the value travels as its whole buffer, so each row has the same size, and the zeros that
  // appendAttr put behind the value go along.
  attrListFields(f, attrCount, attrs, 4 + EventAttr::kValueSize, [&](EventAttr& attr) {
    f.i32(attr.key).raw(attr.value, EventAttr::kValueSize);
  });
}

int32_t getEventNumberAttr(const MsgEventData& event, int32_t key) {
  const char* value = event.findAttr(key);
  // Reads back what addIntAttr wrote. A missing attribute and one without leading digits both give
  // 0, so a caller that must tell them from a real 0 has to ask findAttr.
  return value == nullptr ? 0 : int32_t(std::strtol(value, nullptr, 10));
}
