// Event messages: registration for events, an event record, a request for
// events.
//
// An event record has a type (1 to 66, each with a fixed GBK name), a key,
// three numbers, three short texts, a free text and up to 128 attributes,
// each a numeric key with a short text value. The service decodes records
// only to key them by keyId and eventType; it builds none itself.
//
// On the wire, texts are a 4-byte length and the bytes without a terminator.
// Every length and count from the wire is compared unsigned and against the
// bytes left before anything is read or allocated for it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "message/basemsg.h"

// One attribute of an event record or request.
struct EventAttr {
  static constexpr uint32_t kValueSize = 64;
  int32_t key = 0;
  char value[kValueSize] = {};  // at most 63 characters
};

inline constexpr int kMaxEventAttrs = 128;

// The name of an event type, GBK; empty outside 1 to 66.
const char* eventTypeName(int32_t type);

class MsgEventReg : public BaseMsg {
  DECLARE_MSG_CLASS(MsgEventReg, 446)
  int32_t regValue1 = 0;
  int32_t regValue2 = 0;
  int32_t regValue3 = 0;

 protected:
  template <class F> void fields(F& f) { f.i32(regValue1).i32(regValue2).i32(regValue3); }
};

class MsgEventData : public BaseMsg {
  DECLARE_MSG_CLASS(MsgEventData, 447)
  static constexpr uint32_t kShortTextSize = 32;
  static constexpr uint32_t kDescriptionSize = 256;
  static constexpr int32_t kMaxTextLength = 40959;

  MsgEventData() = default;
  explicit MsgEventData(int32_t type) : eventType(type) {}

  // A text of at most kMaxTextLength bytes replaces the free text; a missing
  // or longer one clears textLength, keeps the old buffer and gives false.
  bool setText(const char* line);
  // The free text, terminated; null when none was ever set or loaded.
  const char* getText() const { return text.empty() ? nullptr : text.data(); }
  // Appends an attribute, its value cut to 63 characters; the new count, or
  // 0 when 128 are held.
  int addAttr(int32_t key, const char* value);
  int addIntAttr(int32_t key, int32_t value);
  // The value of the first attribute with the key, or null.
  const char* findAttr(int32_t key) const;
  // True when an attribute has the key and exactly the value text.
  bool hasAttr(const EventAttr& attr) const;
  const char* getEventName() const { return eventName; }
  void fillEventName();
  int attrCapacity() const { return int(attrs.size()); }
  // The first attrCount attributes.
  std::span<const EventAttr> heldAttrs() const;

  // The sizes of the class's buffers and records, as peers expect, not the
  // encoded length.
  uint32_t getBodyLength() const override;

  int32_t eventType = 0;  // 1 to 66 for a named event; 0 none
  int32_t keyId = 0;
  char sourceText[kShortTextSize] = {};
  int32_t param1 = 0;
  char eventName[kShortTextSize] = {};  // filled from the type when empty on store
  int32_t param2 = 0;
  int32_t textLength = 0;
  std::vector<char> text;  // the last text set or loaded and its NUL
  int32_t param3 = 1;
  int16_t attrCount = 0;
  char description[kDescriptionSize] = {};  // the name when empty on store
  std::vector<EventAttr> attrs;  // room for the attributes; the first attrCount are held

 protected:
  // Storing fills an empty name and description, so it changes the record.
  template <class F> void fields(F& f);
};

class MsgEventReq : public BaseMsg {
  DECLARE_MSG_CLASS(MsgEventReq, 448)
  int addAttr(int32_t key, const char* value);
  int addIntAttr(int32_t key, int32_t value);

  int32_t reqValue1 = 0;
  int32_t reqValue2 = 0;
  int32_t reqValue3 = 0;
  int32_t reqValue4 = 0;
  int32_t reqValue5 = 1;
  uint8_t attrCount = 0;
  std::vector<EventAttr> attrs;  // values travel as all their 64 bytes

 protected:
  template <class F> void fields(F& f);
};

// Named attributes of an event record: setEventAttrN appends attribute N,
// getEventAttrN reads the first one (numbers: 0 when absent; texts: null).
int32_t getEventNumberAttr(const MsgEventData& event, int32_t key);

#define PONTAR_EVENT_NUMBER_ATTR(N)                                                             \
  inline int setEventAttr##N(MsgEventData& event, int32_t value) { return event.addIntAttr(N, value); } \
  inline int32_t getEventAttr##N(const MsgEventData& event) { return getEventNumberAttr(event, N); }
#define PONTAR_EVENT_TEXT_ATTR(N)                                                                   \
  inline int setEventAttr##N(MsgEventData& event, const char* value) { return event.addAttr(N, value); } \
  inline const char* getEventAttr##N(const MsgEventData& event) { return event.findAttr(N); }

PONTAR_EVENT_NUMBER_ATTR(1)
PONTAR_EVENT_NUMBER_ATTR(3)
PONTAR_EVENT_NUMBER_ATTR(4)
PONTAR_EVENT_NUMBER_ATTR(5)
PONTAR_EVENT_NUMBER_ATTR(6)
PONTAR_EVENT_NUMBER_ATTR(7)
PONTAR_EVENT_NUMBER_ATTR(8)
PONTAR_EVENT_NUMBER_ATTR(9)
PONTAR_EVENT_NUMBER_ATTR(10)
PONTAR_EVENT_NUMBER_ATTR(11)
PONTAR_EVENT_NUMBER_ATTR(12)
PONTAR_EVENT_NUMBER_ATTR(13)
PONTAR_EVENT_NUMBER_ATTR(14)
PONTAR_EVENT_NUMBER_ATTR(22)
PONTAR_EVENT_NUMBER_ATTR(23)
PONTAR_EVENT_TEXT_ATTR(15)
PONTAR_EVENT_TEXT_ATTR(16)
PONTAR_EVENT_TEXT_ATTR(17)
PONTAR_EVENT_TEXT_ATTR(18)
PONTAR_EVENT_TEXT_ATTR(19)
PONTAR_EVENT_TEXT_ATTR(20)
PONTAR_EVENT_TEXT_ATTR(21)
PONTAR_EVENT_TEXT_ATTR(24)
PONTAR_EVENT_TEXT_ATTR(25)
PONTAR_EVENT_TEXT_ATTR(26)

#undef PONTAR_EVENT_NUMBER_ATTR
#undef PONTAR_EVENT_TEXT_ATTR
