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

// A function that g++ must not copy for the constant arguments of its
// callers (clang makes no such copies and knows no such attribute).
#if defined(__GNUC__) && !defined(__clang__)
#define PONTAR_NO_CLONES gnu::noclone
#else
#define PONTAR_NO_CLONES
#endif

struct MsgHead {
  uint16_t len = 0;  // whole message, head included
  uint16_t id = 0;   // type id of the class

  // The head in the four bytes at p: the length, then the id.
  static MsgHead at(const uint8_t* p) {
    const uint32_t word = loadLittleEndian(p, 4);
    return MsgHead{uint16_t(word), uint16_t(word >> 16)};
  }
  // Writes the head into the four bytes at p.
  void storeAt(uint8_t* p) const { storeLittleEndian(p, uint32_t(len) | uint32_t(id) << 16, 4); }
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
    if (ar.getSurplusCount() >= 4) return MsgHead::at(ar.getCurPtr());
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
  // A body, with its head in front (withHead) or alone, through one
  // visitor; body() runs the field list on it. Encoding a whole message
  // writes a head with length 0 and the body, then puts the real length
  // into the head where it stands. Decoding one checks the head's class and
  // length against the body it read. A failure of a whole message puts the
  // cursor back at its first byte; a store that overran a fixed buffer, or
  // that came out longer than a head can say, is cut off again so the
  // archive is as it was. A body alone reports the list's status.
  //
  // body() appears twice: once where a whole message finds kSureBytes of
  // room or of bytes behind its head, so that its first fixed fields go
  // without a test each, and once for everything else, which a body alone
  // shares.
  template <class Body>
  static MsgResult storeBody(MsgFieldStore& f, bool withHead, uint16_t id, Body&& body) {
    Archive& ar = *f.m_ar;
    const uint32_t p0 = ar.getPosition();
    const uint32_t c0 = ar.getCount();
    if (withHead) {
      uint32_t word = uint32_t(id) << 16;
      if (f.m_end - f.m_cur >= kSureBytes) [[likely]] {
        f.m_sure = kSureBytes;
        f.u32(word);
        body();
        return storedWhole(f, p0, c0);
      }
      if (f.m_end - f.m_cur < 4 && ar.getSurplusBufSize() < 4) {
        return headFailed(ar, p0, c0, MsgResult::failure(kCodeDone), false);
      }
      f.u32(word);
    }
    body();
    if (withHead) return storedWhole(f, p0, c0);
    return f.finish();
  }
  static MsgResult storedWhole(MsgFieldStore& f, uint32_t p0, uint32_t c0) {
    Archive& ar = *f.m_ar;
    const MsgResult status = f.finish();
    if (status.isFailed() || !ar.isValid()) [[unlikely]] return headFailed(ar, p0, c0, status, false);
    const uint32_t len = ar.getPosition() - p0;
    if (len > kMaxLength) [[unlikely]] return headFailed(ar, p0, c0, MsgResult::failure(kCodeDone), true);
    storeLittleEndian(ar.getBuffer() + p0, len, 2);
    return status;
  }
  template <class Body>
  static MsgResult loadBody(MsgFieldLoad& f, bool withHead, uint16_t id, Body&& body) {
    // A load never grows the content: the count to cut back to is the
    // count, and the position where the message starts is found from it.
    const uint8_t* const start = f.m_cur;
    uint16_t len = 0;
    if (withHead) {
      if (f.m_end - f.m_cur < 4) return loadedWhole(f, start, MsgResult::failure(kCodeDone));
      const MsgHead head = MsgHead::at(f.m_cur);
      f.m_cur += 4;
      if (head.id != id) [[unlikely]] return loadedWhole(f, start, MsgResult::failedReason(kReasonWrongClass));
      if (f.m_end - f.m_cur < int32_t(head.len) - 4) [[unlikely]] {
        return loadedWhole(f, start, MsgResult::failure(kCodeDone));
      }
      len = head.len;
      if (f.m_end - f.m_cur >= kSureBytes) [[likely]] {
        f.m_sure = kSureBytes;
        body();
        return loadedWhole(f, start, len);
      }
    }
    body();
    if (withHead) return loadedWhole(f, start, len);
    return f.finish();
  }
  // The end of a whole message's load: its status once the body has used
  // exactly the head's length, else the failure, the cursor back at start.
  static MsgResult loadedWhole(MsgFieldLoad& f, const uint8_t* start, uint16_t len) {
    Archive& ar = *f.m_ar;
    const uint32_t used = uint32_t(f.m_cur - start);
    MsgResult status = f.finish();
    if (status.isSucceeded() && ar.isValid()) [[likely]] {
      if (used == len) return status;
      status = MsgResult::failedReason(kReasonLengthMismatch);
    }
    return headFailed(ar, uint32_t(start - ar.getBuffer()), ar.getCount(), status, false);
  }
  static MsgResult loadedWhole(MsgFieldLoad& f, const uint8_t* start, MsgResult failure) {
    f.finish();
    return headFailed(*f.m_ar, uint32_t(start - f.m_ar->getBuffer()), f.m_ar->getCount(), failure, false);
  }
  // The cursor back at p0; an archive gone invalid, or a message too long
  // for its head, cut back to c0 bytes of content and failed by its mode.
  static MsgResult headFailed(Archive& ar, uint32_t p0, uint32_t c0, MsgResult status, bool tooLong);

  // The runs of a field list, made once for each list: the template
  // argument is the list's member function for one visitor
  // (&Class::fields<F>), which for a class that inherits its list is its
  // base class's, so that every class of one list shares its runs, each
  // under its own type id. They are flattened, so that a list runs with its
  // visitor's cursor in registers. g++ may take the run of a short list
  // into both entry points of its class, each with withHead a constant; a
  // long list's run stays one function that both call, never cloned for
  // either, so that the list's second run serves a body alone and a whole
  // message alike.
  template <class List>
  struct ListOf;
  template <class C, class F>
  struct ListOf<void (C::*)(F&)> {
    using Owner = C;
  };
  template <auto List>
  using ListOwner = typename ListOf<decltype(List)>::Owner;

  template <auto Store>
  [[gnu::flatten, PONTAR_NO_CLONES]] static MsgResult storeList(ListOwner<Store>& msg, Archive& ar,
                                                                bool withHead, uint16_t id) {
    MsgFieldStore f(ar);
    return storeBody(f, withHead, id, [&] { (msg.*Store)(f); });
  }
  template <auto Load>
  [[gnu::flatten, PONTAR_NO_CLONES]] static MsgResult loadList(ListOwner<Load>& msg, Archive& ar,
                                                               bool withHead, uint16_t id) {
    MsgFieldLoad f(ar);
    return loadBody(f, withHead, id, [&] { (msg.*Load)(f); });
  }
  // Measuring reads no member and writes none.
  template <auto Measure>
  [[gnu::flatten]] static uint32_t measureList(const ListOwner<Measure>& msg) {
    MsgFieldMeasure f;
    (const_cast<ListOwner<Measure>&>(msg).*Measure)(f);
    return f.measured();
  }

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

// The field list's entry points alone: for a class that is not registered
// (a test's fixture). IMPLEMENT_MSG_CLASS includes them. Each hands the
// class and its type id to the list's runs. They are not inlined, so that
// code that makes a message of a known class (loadAndCall) calls the run
// rather than taking a copy of it.
#define IMPLEMENT_MSG_FIELDS(Class)                                                                 \
  [[gnu::noinline]] MsgResult Class::serialize(Archive& ar) {                                       \
    if (ar.isStoring()) return storeList<&Class::fields<MsgFieldStore>>(*this, ar, false, kTypeId); \
    return loadList<&Class::fields<MsgFieldLoad>>(*this, ar, false, kTypeId);                       \
  }                                                                                                 \
  [[gnu::noinline]] MsgResult Class::serializeWhole(Archive& ar) {                                  \
    if (ar.isStoring()) return storeList<&Class::fields<MsgFieldStore>>(*this, ar, true, kTypeId);  \
    return loadList<&Class::fields<MsgFieldLoad>>(*this, ar, true, kTypeId);                        \
  }                                                                                                 \
  uint32_t Class::measureBody() const { return measureList<&Class::fields<MsgFieldMeasure>>(*this); }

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
