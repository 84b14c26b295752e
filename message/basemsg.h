// The base of every message class, its head, the registry of all classes by
// type id, and the dispatch helpers.
//
// On the wire a message is a 4-byte head, the 16-bit total length (head
// included) and the 16-bit type id, both little-endian, then the body that
// the class's field list writes. A message class states its body once:
//
//   class MsgAlarmReg : public BaseMsg {
//     DECLARE_MSG_CLASS(MsgAlarmReg, 488)
//     int32_t value_a = 0;
//     int32_t value_b = 0;
//
//    protected:
//     template <class F> void fields(F& f) { f.i32(value_a).i32(value_b); }
//   };
//
// and registers it in its source file with IMPLEMENT_MSG_CLASS(MsgAlarmReg).
// The one field list drives store, load and getBodyLength (see msg_fields.h
// for the wire forms).
#pragma once

#include <cstddef>
#include <cstdint>

#include "message/msg_fields.h"
#include "message/msg_result.h"
#include "message/qorin_utility.h"

struct MsgHead {
  uint16_t len = 0;  // whole message, head included
  uint16_t id = 0;   // type id of the class
};

Archive& operator<<(Archive& ar, const MsgHead& head);
Archive& operator>>(Archive& ar, MsgHead& head);

class BaseMsg;
struct MsgDispatchContext;
using MsgHandler = MsgResult (*)(MsgDispatchContext* context);

// Nothing in the system visits messages; accept() hands the message to
// visit().
class MsgVisitor {
 public:
  virtual ~MsgVisitor() = default;
  virtual void visit(BaseMsg& msg) = 0;
};

class BaseMsg {
 public:
  static constexpr uint16_t kTypeId = 1;
  static constexpr uint32_t kMaxLength = 0xFFFF;  // head included

  BaseMsg() = default;
  BaseMsg(const BaseMsg&) = default;
  BaseMsg& operator=(const BaseMsg&) = default;

  static uint16_t getTypeID() { return kTypeId; }
  virtual bool isKindOf(uint16_t id) const { return id == getTypeIDVirtual(); }
  virtual uint16_t getTypeIDVirtual() const { return kTypeId; }
  virtual uint32_t getObjectLength() const { return getBodyLength() + 4; }
  // Inline, so that destroying the stop entries of thousands of decoded
  // station records costs no calls.
  virtual ~BaseMsg() = default;
  // Copies the registered class name; see basemsg.cpp for the cut.
  virtual int getClassName(char* buf, int size) const;
  // Encodes or decodes the body by the class's field list. BaseMsg's own,
  // with no fields, reports the archive's state: success while it is valid,
  // else failure with code 1 storing and code 2 loading.
  virtual MsgResult serialize(Archive& ar);
  // The body's encoded length, measured over the field list, unless a class
  // reports another.
  virtual uint32_t getBodyLength() const { return measureBody(); }
  virtual void accept(MsgVisitor& visitor) { visitor.visit(*this); }

  // Head and body together, by the archive's mode.
  MsgResult serializeWithHead(Archive& ar) { return serializeWhole(ar); }
  // The same over a fixed archive on the caller's buffer, whose pointer
  // moves past the message on success.
  MsgResult serializeWithHead(int mode, uint8_t** buf, uint32_t size);
  MsgResult serialize(int mode, uint8_t** buf, uint32_t size);

  // The head at the cursor, which stays where it was; fields that cannot be
  // read are 0 (and the archive's ok flag is cleared).
  static MsgHead getMsgHead(Archive& ar) {
    if (ar.getSurplusCount() >= 4) {
      const uint32_t word = loadLittleEndian(ar.getCurPtr(), 4);
      return MsgHead{uint16_t(word), uint16_t(word >> 16)};
    }
    return getShortMsgHead(ar);
  }
  static MsgHead getMsgHead(const void* buf, size_t len);
  // Moves past the message at the cursor; returns the distance moved.
  static uint32_t skipMsg(Archive& ar);

  // A copy through its encoded form, owned by the caller; null on failure.
  BaseMsg* clone();

  void addRef() { ++m_refCount; m_refFlag = 1; }
  void release();
  bool isReferenced() const { return m_refFlag != 0; }

  static BaseMsg* createObject();
  static MsgResult loadAndCall(Archive& ar, MsgHandler handler, MsgDispatchContext* context);

  // Messages live on the C heap; a failed allocation gives null.
  static void* operator new(size_t size) noexcept;
  // Where operator new takes the memory from: std::malloc, unless a test
  // puts a function of its own in its place to see allocations fail (null
  // puts std::malloc back). operator delete always frees with std::free.
  using AllocFunction = void* (*)(size_t size);
  static void setAllocFunction(AllocFunction function);
  static void* operator new(size_t size, void* where) noexcept { return where; }
  static void operator delete(void* p) noexcept;
  static void operator delete(void* p, void* where) noexcept {}

 protected:
  // The body's wire fields, in wire order. BaseMsg has none.
  template <class F>
  void fields(F&) {}
  // The length of what the field list writes.
  virtual uint32_t measureBody() const { return 0; }
  // Head and body: BaseMsg's goes through getTypeIDVirtual() and serialize();
  // a class's own, made by DECLARE_MSG_CLASS, runs its field list inline
  // behind the head.
  virtual MsgResult serializeWhole(Archive& ar);

  // Room (storing) or bytes (loading) at a message's start from which its
  // first fixed fields are written or read without a test each.
  static constexpr int kSureBytes = 64;
  // Head and body through one visitor. Encoding writes a head with length 0
  // and the body, then puts the real length into the head where it stands.
  // Decoding checks the head's class and length against the body it read.
  // body() runs the field list on the visitor. A failure puts the cursor
  // back at the message's first byte; a store that overran a fixed buffer,
  // or that came out longer than a head can say, is cut off again so the
  // archive is as it was.
  template <class Body>
  static MsgResult storeWhole(MsgFieldStore& f, uint16_t id, Body&& body) {
    Archive& ar = *f.m_ar;
    const uint32_t p0 = ar.getPosition();
    const uint32_t c0 = ar.getCount();
    uint32_t word = uint32_t(id) << 16;
    if (f.m_end - f.m_cur >= kSureBytes) [[likely]] {
      // The list twice: here its fixed fields find their room known.
      f.m_sure = kSureBytes;
      f.u32(word);
      body();
    } else {
      if (f.m_end - f.m_cur < 4 && ar.getSurplusBufSize() < 4) {
        return headFailed(ar, p0, c0, MsgResult::failure(kCodeDone), false);
      }
      f.u32(word);
      body();
    }
    const MsgResult status = f.finish();
    if (status.isFailed() || !ar.isValid()) [[unlikely]] return headFailed(ar, p0, c0, status, false);
    const uint32_t len = ar.getPosition() - p0;
    if (len > kMaxLength) [[unlikely]] return headFailed(ar, p0, c0, MsgResult::failure(kCodeDone), true);
    storeLittleEndian(ar.getBuffer() + p0, len, 2);
    return status;
  }
  template <class Body>
  static MsgResult loadWhole(MsgFieldLoad& f, uint16_t id, Body&& body) {
    // A load never grows the content: the count to cut back to is the
    // count, and the position where the message starts is found from it.
    Archive& ar = *f.m_ar;
    const uint8_t* const start = f.m_cur;
    auto failed = [&](MsgResult status) {
      f.finish();
      return headFailed(ar, uint32_t(start - ar.getBuffer()), ar.getCount(), status, false);
    };
    if (f.m_end - f.m_cur < 4) return failed(MsgResult::failure(kCodeDone));
    const uint32_t word = loadLittleEndian(f.m_cur, 4);
    f.m_cur += 4;
    const MsgHead head{uint16_t(word), uint16_t(word >> 16)};
    if (head.id != id) [[unlikely]] return failed(MsgResult::failedReason(kReasonWrongClass));
    if (f.m_end - f.m_cur < int32_t(head.len) - 4) [[unlikely]] return failed(MsgResult::failure(kCodeDone));
    if (f.m_end - f.m_cur >= kSureBytes) [[likely]] {
      f.m_sure = kSureBytes;
      body();
    } else {
      body();
    }
    const uint32_t len = uint32_t(f.m_cur - start);
    MsgResult status = f.finish();
    if (status.isSucceeded() && ar.isValid()) [[likely]] {
      if (len == head.len) return status;
      status = MsgResult::failedReason(kReasonLengthMismatch);
    }
    return headFailed(ar, uint32_t(start - ar.getBuffer()), ar.getCount(), status, false);
  }
  // The cursor back at p0; an archive gone invalid, or a message too long
  // for its head, cut back to c0 bytes of content and failed by its mode.
  static MsgResult headFailed(Archive& ar, uint32_t p0, uint32_t c0, MsgResult status, bool tooLong);

 private:
  // getMsgHead with fewer than 4 bytes left.
  static MsgHead getShortMsgHead(Archive& ar);

  int m_refFlag = 0;
  int m_refCount = 1;
};

// Senders and receivers. The status is the caller's to test.
MsgResult operator<<(Archive& ar, BaseMsg& msg);
MsgResult operator<<(Archive& ar, BaseMsg* msg);
// Decodes into a message of the head's class; a head naming another class
// fails with reason 6.
MsgResult operator>>(Archive& ar, BaseMsg& msg);
// Creates a message of whatever class the head names; null and a failure
// when it is unregistered or does not decode.
MsgResult operator>>(Archive& ar, BaseMsg*& msg);

// ---------------------------------------------------------------- registry

using MsgCreateFn = BaseMsg* (*)();
using MsgLoadAndCallFn = MsgResult (*)(Archive& ar, MsgHandler handler, MsgDispatchContext* context);

struct MsgClassInfo {
  MsgClassInfo(MsgCreateFn create, MsgLoadAndCallFn loadAndCall, const char* className,
               const char* msgIdName)
      : create(create), loadAndCall(loadAndCall), msgIdName(msgIdName), className(className) {}

  MsgCreateFn create;
  MsgLoadAndCallFn loadAndCall;
  const char* msgIdName;
  const char* className;
};

class MsgClassRegistrar {
 public:
  // Enters the record under its id; an id registered twice ends the process.
  MsgClassRegistrar(uint16_t nID, const MsgClassInfo& info, MapWordToPtr& map);
};

class BaseMsgFactory {
 public:
  // The registry, built on the first registration, before main.
  static MapWordToPtr& getClassMap();
  static const MsgClassInfo* getClassInfo(uint16_t id);
  static BaseMsg* createMsg(uint16_t id);
  // Decodes the message at the cursor; on success the cursor is behind it,
  // else at its head and the result is null.
  static BaseMsg* createMsgFromArchive(Archive& ar);
  static bool hasClassID(uint16_t id);
  static const char* getMsgIdName(uint16_t id);
  static const char* getClassName(uint16_t id);
};

// ---------------------------------------------------------------- dispatch

struct MsgDispatchContext {
  int user = 0;
  BaseMsg* msg = nullptr;    // null for an unregistered id
  uint16_t id = 0;           // the head's type id
  uint8_t* start = nullptr;  // the message's head in the archive's buffer
  uint16_t len = 0;          // the head's length
};

// A handler map: type id -> MsgHandler, with an optional catch-all under 0.
void setMsgHandler(MapWordToPtr& map, uint16_t id, MsgHandler handler);

MsgResult defaultMsgHandler(MsgDispatchContext* context);
MsgResult dispatchMsg(Archive& ar, MsgHandler handler, int user);
MsgResult dispatchMsgByMap(Archive& ar, const MapWordToPtr& handlers, int user);
MsgResult dispatchMsgOnStack(Archive& ar, const MapWordToPtr& handlers, int user);
MsgResult dispatchAllMsgs(Archive& ar, MsgHandler handler, int user);
MsgResult dispatchAllMsgsByMap(Archive& ar, const MapWordToPtr& handlers, int user);
void deleteUnreferencedMsg(BaseMsg* msg);

class MsgDispatcher {
 public:
  MsgHandler setHandler(MsgHandler handler);
  const MapWordToPtr* setHandlerMap(const MapWordToPtr* map);
  MsgResult dispatchAll(Archive& ar, int user);
  MsgResult dispatchOne(Archive& ar, int user);

 private:
  MsgHandler m_handler = nullptr;
  const MapWordToPtr* m_map = nullptr;
};

// ---------------------------------------------------------------- the pattern

// In the class body: type id and name, kind test, creation and
// load-and-call callbacks, and the entry points that run the class's field
// list.
#define DECLARE_MSG_CLASS(Class, Id)                                                      \
 public:                                                                                  \
  static constexpr uint16_t kTypeId = Id;                                                 \
  static constexpr const char* kClassName = #Class;                                       \
  static uint16_t getTypeID() { return kTypeId; }                                         \
  uint16_t getTypeIDVirtual() const override { return kTypeId; }                          \
  static BaseMsg* createObject();                                                         \
  static MsgResult loadAndCall(Archive& ar, MsgHandler handler, MsgDispatchContext* ctx); \
  using BaseMsg::serialize;                                                               \
  MsgResult serialize(Archive& ar) override;                                              \
                                                                                          \
 protected:                                                                               \
  uint32_t measureBody() const override;                                                  \
  MsgResult serializeWhole(Archive& ar) override;                                         \
                                                                                          \
 public:

// The field list's entry points alone, each with a visitor of its own: for a
// class that is not registered (a test's fixture). IMPLEMENT_MSG_CLASS
// includes them.
#define IMPLEMENT_MSG_FIELDS(Class)                                                       \
  [[gnu::flatten]] MsgResult Class::serialize(Archive& ar) {                             \
    if (ar.isStoring()) {                                                                 \
      MsgFieldStore f(ar);                                                                \
      fields(f);                                                                          \
      return f.finish();                                                                  \
    }                                                                                     \
    MsgFieldLoad f(ar);                                                                   \
    fields(f);                                                                            \
    return f.finish();                                                                    \
  }                                                                                       \
  [[gnu::flatten]] uint32_t Class::measureBody() const {                                 \
    MsgFieldMeasure f;                                                                    \
    /* Measuring reads no member and writes none. */                                      \
    const_cast<Class*>(this)->fields(f);                                                  \
    return f.measured();                                                                  \
  }                                                                                       \
  [[gnu::flatten]] MsgResult Class::serializeWhole(Archive& ar) {                        \
    if (ar.isStoring()) {                                                                 \
      MsgFieldStore f(ar);                                                                \
      return storeWhole(f, kTypeId, [&] { fields(f); });                                  \
    }                                                                                     \
    MsgFieldLoad f(ar);                                                                   \
    return loadWhole(f, kTypeId, [&] { fields(f); });                                     \
  }

// In the class's source file: the field list's entry points, the callbacks
// and the registration under the class's name and its MSGID name.
#define IMPLEMENT_MSG_CLASS_AS(Class, MsgIdName)                                          \
  IMPLEMENT_MSG_FIELDS(Class)                                                             \
  BaseMsg* Class::createObject() { return new Class; }                                    \
  MsgResult Class::loadAndCall(Archive& ar, MsgHandler handler, MsgDispatchContext* ctx) { \
    Class msg;                                                                            \
    MsgResult status = msg.serializeWithHead(ar);                                         \
    if (status.isFailed()) return status;                                                 \
    ctx->msg = &msg;                                                                      \
    status = handler(ctx);                                                                \
    ctx->msg = nullptr;                                                                   \
    return status;                                                                        \
  }                                                                                       \
  static const MsgClassInfo s_classInfo_##Class(&Class::createObject, &Class::loadAndCall, \
                                                #Class, MsgIdName);                       \
  static const MsgClassRegistrar s_registrar_##Class(Class::getTypeID(), s_classInfo_##Class, \
                                                     BaseMsgFactory::getClassMap())

#define IMPLEMENT_MSG_CLASS(Class) IMPLEMENT_MSG_CLASS_AS(Class, "MSGID_" #Class)
