/*
 * Moves messages between objects and byte archives and hands loaded ones to handlers. A registry,
 * filled by static registrars, maps a 16-bit type id to a class's create and load-and-call
 * functions; cloning and dispatch look classes up there. Dispatch peeks at the head for the id,
 * builds the message on the heap or the stack, loads it through serializeWithHead and then calls
 * the handler it was given or finds in a map. Outcomes travel as MsgResult, and a failed one ends
 * the loops that dispatch a whole archive.
 */
#include "message/basemsg.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

Archive& operator<<(Archive& ar, const MsgHead& head) {
  return ar.writeWord(head.len).writeWord(head.id);
}

Archive& operator>>(Archive& ar, MsgHead& head) {
  return ar.readWord(head.len).readWord(head.id);
}

// ---------------------------------------------------------------- BaseMsg

namespace {
std::atomic<BaseMsg::AllocFunction> g_allocFunction{std::malloc};
}  // namespace

// Being noexcept, this may return null: the new expression then skips the constructor and yields
// null instead of throwing. The relaxed load covers the function pointer alone and orders no other
// data.
void* BaseMsg::operator new(size_t size) noexcept { return g_allocFunction.load(std::memory_order_relaxed)(size); }

void BaseMsg::setAllocFunction(AllocFunction function) {
  g_allocFunction.store(function ? function : std::malloc, std::memory_order_relaxed);
}

// Memory goes back through std::free whatever function allocated it, so a function given to
// setAllocFunction must return memory that free accepts.
void BaseMsg::operator delete(void* p) noexcept { std::free(p); }

// A class's field list reports its own checks; the archive's state is
// serializeWithHead's to test. BaseMsg itself, with no fields, reports the
// archive's state.
MsgResult BaseMsg::serialize(Archive& ar) {
  if (ar.isValid()) return MsgResult::success();
  return MsgResult::failure(ar.isStoring() ? kCodeDone : kCodeOutOfBytes);
}

// A name shorter than the buffer is copied with its terminator and its
// length returned; a longer one fills the buffer without a terminator.
int BaseMsg::getClassName(char* buf, int size) const {
  if (buf == nullptr) return -1;
  const char* name = BaseMsgFactory::getClassName(getTypeIDVirtual());
  if (name == nullptr || size <= 0) return 0;
  int len = int(std::strlen(name));
  // With the 7-letter name BaseMsg, a size of 8 copies the terminator too and returns 7, while a
  // size of 7 also returns 7 but leaves no terminator. A result equal to size therefore means the
  // text is unterminated.
  if (len < size) {
    std::memcpy(buf, name, size_t(len) + 1);
    return len;
  }
  std::memcpy(buf, name, size_t(size));
  return size;
}

// The body through the virtual serialize, its status passed on as it is.
MsgResult BaseMsg::serializeWhole(Archive& ar) {
  auto body = [this](Archive& a) { return serialize(a); };
  if (ar.isStoring()) {
    MsgFieldStore f(ar);
    return storeBody(f, true, getTypeIDVirtual(), [&] { f.viaArchive(body, false); });
  }
  MsgFieldLoad f(ar);
  return loadBody(f, true, getTypeIDVirtual(), [&] { f.viaArchive(body, false); });
}

// Puts the cursor back to p0, where the message began. If the archive is invalid or the message
// too long, content that grew past c0 is cut off (from 52 bytes back to 40, say) and the status is
// replaced by a general code. Otherwise the failure came from the body's own checks, and its
// status is passed on with the content left at its grown size.
MsgResult BaseMsg::headFailed(Archive& ar, uint32_t p0, uint32_t c0, MsgResult status, bool tooLong) {
  ar.seek(Archive::begin, int32_t(p0));
  if (!ar.isValid() || tooLong) {
    // A load that ran dry did not grow the content and stays invalid.
    if (ar.getCount() > c0) ar.truncate(ar.getCount() - c0);
    status = MsgResult::failure(ar.isStoring() ? kCodeDone : kCodeOutOfBytes);
  }
  return status;
}

// The caller's pointer moves past the message only on success, so after a failure it still marks
// the start.
MsgResult BaseMsg::serializeWithHead(int mode, uint8_t** buf, uint32_t size) {
  QORIN_ASSERT(0 != buf && 0 != *buf);
  QORIN_ASSERT(mode == Archive::load || mode == Archive::store);
  Archive ar(mode, size, *buf);
  MsgResult status = serializeWithHead(ar);
  if (status.isSucceeded()) *buf = ar.getCurPtr();
  return status;
}

MsgResult BaseMsg::serialize(int mode, uint8_t** buf, uint32_t size) {
  QORIN_ASSERT(0 != buf && 0 != *buf);
  QORIN_ASSERT(mode == Archive::load || mode == Archive::store);
  Archive ar(mode, size, *buf);
  MsgResult status = serialize(ar);
  if (status.isSucceeded()) *buf = ar.getCurPtr();
  return status;
}

// Peeks by stepping back the distance the cursor really moved, not a fixed 4 bytes, so a read that
// stopped early is undone correctly too.
MsgHead BaseMsg::getShortMsgHead(Archive& ar) {
  MsgHead head;
  uint8_t* at = ar.getCurPtr();
  ar >> head;
  ar.seek(Archive::current, -int32_t(ar.getCurPtr() - at));
  return head;
}

// A head is two 16-bit words, length then id, so fewer than 4 bytes cannot hold one and give a
// default head.
MsgHead BaseMsg::getMsgHead(const void* buf, size_t len) {
  if (buf == nullptr || len < 4) return MsgHead{};
  return MsgHead::at(static_cast<const uint8_t*>(buf));
}

// The length in the head counts the head itself, as the skip starts at the head: a 10-byte body
// has a length of 14.
uint32_t BaseMsg::skipMsg(Archive& ar) {
  MsgHead head = getMsgHead(ar);
  return uint32_t(ar.seek(Archive::current, head.len));
}

// Copies by storing the message with its head, rewinding and loading it into a new object made
// from the id. Fields that serialize leaves out are not copied, and null comes back when storing
// or loading fails or the class cannot be created from the registry.
BaseMsg* BaseMsg::clone() {
  Archive ar(Archive::store, 256, 32, 10);
  if ((ar << *this).isFailed()) return nullptr;
  ar.setMode(Archive::load);
  ar.seek(Archive::begin, 0);
  return BaseMsgFactory::createMsgFromArchive(ar);
}

// A count of 2 drops to 1 and deletes the object, while 3 drops to 2 and keeps it. Only heap
// objects may get here, and the caller must not use the message afterwards unless it holds another
// reference.
void BaseMsg::release() {
  if (--m_refCount <= 1) delete this;
}

BaseMsg* BaseMsg::createObject() { return new BaseMsg; }

// The message lives in this call's frame, so the handler must neither keep nor delete it; the
// context's pointer is cleared before the frame ends. A failed load returns without calling the
// handler.
MsgResult BaseMsg::loadAndCall(Archive& ar, MsgHandler handler, MsgDispatchContext* ctx) {
  BaseMsg msg;
  MsgResult status = msg.serializeWithHead(ar);
  if (status.isFailed()) return status;
  ctx->msg = &msg;
  status = handler(ctx);
  ctx->msg = nullptr;
  return status;
}

MsgResult operator<<(Archive& ar, BaseMsg& msg) {
  QORIN_ASSERT(ar.isStoring());
  return msg.serializeWithHead(ar);
}

MsgResult operator<<(Archive& ar, BaseMsg* msg) {
  QORIN_ASSERT(0 != msg && ar.isStoring());
  return msg->serializeWithHead(ar);
}

MsgResult operator>>(Archive& ar, BaseMsg& msg) {
  QORIN_ASSERT(ar.isLoading());
  return msg.serializeWithHead(ar);
}

// The pointer must be null on entry, because it is overwritten without releasing an object it
// might hold.
MsgResult operator>>(Archive& ar, BaseMsg*& msg) {
  QORIN_ASSERT(0 == msg && ar.isLoading());
  msg = ar.readObject(0);
  return msg ? MsgResult::success() : MsgResult::failure(kCodeDone);
}

// ---------------------------------------------------------------- registry

MapWordToPtr& BaseMsgFactory::getClassMap() {
  // Built by the first registration; destroyed after main returns.
  static MapWordToPtr map(10);
  return map;
}

// The map keeps the address of info, not a copy, so info must live as long as lookups are made. A
// second class with the same id trips the assertion.
MsgClassRegistrar::MsgClassRegistrar(uint16_t nID, const MsgClassInfo& info, MapWordToPtr& map) {
  QORIN_ASSERT(0 == map.GetAt(nID));
  map.SetAt(nID, const_cast<MsgClassInfo*>(&info));
}

const MsgClassInfo* BaseMsgFactory::getClassInfo(uint16_t id) {
  return static_cast<const MsgClassInfo*>(getClassMap().GetAt(id));
}

BaseMsg* BaseMsgFactory::createMsg(uint16_t id) {
  const MsgClassInfo* info = getClassInfo(id);
  if (info == nullptr || info->create == nullptr) return nullptr;
  BaseMsg* msg = info->create();
  QORIN_ASSERT(0 != msg);
  return msg;
}

// The head is only peeked at, since serializeWithHead reads it again from the same place. A
// half-loaded object is deleted, so the caller sees either a complete message or null.
BaseMsg* BaseMsgFactory::createMsgFromArchive(Archive& ar) {
  MsgHead head = BaseMsg::getMsgHead(ar);
  BaseMsg* msg = createMsg(head.id);
  if (msg == nullptr) return nullptr;
  if (msg->serializeWithHead(ar).isFailed()) {
    delete msg;
    return nullptr;
  }
  return msg;
}

bool BaseMsgFactory::hasClassID(uint16_t id) { return getClassInfo(id) != nullptr; }

const char* BaseMsgFactory::getMsgIdName(uint16_t id) {
  const MsgClassInfo* info = getClassInfo(id);
  return info ? info->msgIdName : nullptr;
}

const char* BaseMsgFactory::getClassName(uint16_t id) {
  const MsgClassInfo* info = getClassInfo(id);
  return info ? info->className : nullptr;
}

// BaseMsg is registered first: this file's initialisers run before those of
// the message classes that follow it on the link line.
static const MsgClassInfo s_classInfo_BaseMsg(&BaseMsg::createObject, &BaseMsg::loadAndCall,
                                              "BaseMsg", "MSGID_BASEMSG");
static const MsgClassRegistrar s_registrar_BaseMsg(BaseMsg::getTypeID(), s_classInfo_BaseMsg,
                                                   BaseMsgFactory::getClassMap());

// ---------------------------------------------------------------- dispatch

void setMsgHandler(MapWordToPtr& map, uint16_t id, MsgHandler handler) {
  map.SetAt(id, reinterpret_cast<void*>(handler));
}

static MsgHandler handlerAt(const MapWordToPtr& map, uint16_t id) {
  return reinterpret_cast<MsgHandler>(map.GetAt(id));
}

// The handler for an id, else the catch-all under 0, else the default.
static MsgHandler chooseHandler(const MapWordToPtr& map, uint16_t id) {
  if (MsgHandler h = handlerAt(map, id)) return h;
  if (MsgHandler h = handlerAt(map, 0)) return h;
  return &defaultMsgHandler;
}

MsgResult defaultMsgHandler(MsgDispatchContext*) { return MsgResult::failedReason(kReasonNoHandler); }

// A handler that wants to keep a heap message must take a reference before it returns; otherwise
// the message is deleted here.
void deleteUnreferencedMsg(BaseMsg* msg) {
  if (msg != nullptr && !msg->isReferenced()) delete msg;
}

namespace {

enum class Build { Heap, Stack };

// Moves the cursor by n; when the archive ends first, moves it back and
// reports failure.
bool advance(Archive& ar, int32_t n) {
  // With 6 bytes left and n of 10, seek moves 6, the step back undoes those 6, and the cursor ends
  // where it began.
  int32_t moved = ar.seek(Archive::current, n);
  if (moved == n) return true;
  ar.seek(Archive::current, -moved);
  return false;
}

// The bytes of an unregistered message, after its handler succeeded: as far
// as the handler moved the context's start, or the head's length.
MsgResult skipUnregistered(Archive& ar, const MsgDispatchContext& ctx, uint8_t* start, MsgResult status) {
  // A handler that parsed the raw bytes itself reports how far it got by moving ctx.start. If it
  // moved 12 bytes and the head says 20, the cursor goes on by 12 and the result is a success
  // carrying the mismatch reason.
  if (ctx.start != start) {
    int32_t distance = int32_t(ctx.start - start);
    if (!advance(ar, distance)) return MsgResult::failedReason(kReasonCannotSkip);
    if (distance != ctx.len) return MsgResult::succeededReason(kReasonSkipMismatch);
    return status;
  }
  // A length below 4 would not even pass the head, and a length of 0 would keep a dispatch loop on
  // the same message for good.
  if (ctx.len < 4) return MsgResult::failedReason(kReasonShortHead);
  if (!advance(ar, ctx.len)) return MsgResult::failedReason(kReasonCannotSkip);
  return status;
}

// A null map means that handler is used; Build::Stack needs a map, as it is dereferenced without a
// test.
MsgResult dispatchOne(Archive& ar, MsgHandler handler, const MapWordToPtr* map, Build build, int user) {
  if (ar.isEOF()) return MsgResult::succeededReason(kReasonEnd);
  uint8_t* start = ar.getCurPtr();
  MsgHead head = BaseMsg::getMsgHead(ar);
  // Id 0 is the key of the catch-all handler in a map, so it cannot also name a message.
  if (head.id == 0 || head.id == 1) return MsgResult::failedReason(kReasonReservedId);

  MsgDispatchContext ctx;
  ctx.user = user;
  ctx.id = head.id;
  ctx.start = start;
  ctx.len = head.len;
  const MsgClassInfo* info = BaseMsgFactory::getClassInfo(head.id);
  if (build == Build::Heap) ctx.msg = BaseMsgFactory::createMsg(head.id);

  MsgResult status = MsgResult::failure(kCodeDone);
  if (info != nullptr) {
    if (head.len < 4) {
      status = MsgResult::failedReason(kReasonShortHead);
    } else if (build == Build::Stack) {
      status = info->loadAndCall(ar, chooseHandler(*map, head.id), &ctx);
    } else {
      status = ctx.msg->serializeWithHead(ar);
      if (status.isSucceeded()) status = (map ? chooseHandler(*map, head.id) : handler)(&ctx);
    }
  } else {
    // Without a registered class there is no object to load, so the handler gets only the raw
    // start and length in the context. Of a map, only the catch-all under 0 is tried: a handler
    // set for this very id is not called.
    MsgHandler h = map ? (handlerAt(*map, 0) ? handlerAt(*map, 0) : &defaultMsgHandler) : handler;
    status = h(&ctx);
    if (status.isSucceeded()) status = skipUnregistered(ar, ctx, start, status);
  }
  if (build == Build::Heap) deleteUnreferencedMsg(ctx.msg);
  return status;
}

}  // namespace

MsgResult dispatchMsg(Archive& ar, MsgHandler handler, int user) {
  if (handler == nullptr) return MsgResult::failedReason(kReasonNoDispatcher);
  return dispatchOne(ar, handler, nullptr, Build::Heap, user);
}

MsgResult dispatchMsgByMap(Archive& ar, const MapWordToPtr& handlers, int user) {
  return dispatchOne(ar, nullptr, &handlers, Build::Heap, user);
}

MsgResult dispatchMsgOnStack(Archive& ar, const MapWordToPtr& handlers, int user) {
  return dispatchOne(ar, nullptr, &handlers, Build::Stack, user);
}

// The first failure stops the loop and is returned, leaving later messages unread. Reaching the
// end gives a success with the end reason, also for an empty archive; reasons carried by
// successful messages on the way are dropped.
MsgResult dispatchAllMsgs(Archive& ar, MsgHandler handler, int user) {
  if (handler == nullptr) return MsgResult::failedReason(kReasonNoDispatcher);
  while (!ar.isEOF()) {
    MsgResult status = dispatchMsg(ar, handler, user);
    if (status.isFailed()) return status;
  }
  return MsgResult::succeededReason(kReasonEnd);
}

// Each message is built on the stack here, unlike in dispatchMsgByMap, so a handler in the map
// cannot keep it by taking a reference.
MsgResult dispatchAllMsgsByMap(Archive& ar, const MapWordToPtr& handlers, int user) {
  while (!ar.isEOF()) {
    MsgResult status = dispatchMsgOnStack(ar, handlers, user);
    if (status.isFailed()) return status;
  }
  return MsgResult::succeededReason(kReasonEnd);
}

MsgHandler MsgDispatcher::setHandler(MsgHandler handler) {
  MsgHandler old = m_handler;
  m_handler = handler;
  return old;
}

// Only the pointer is stored, so the map must outlive its use here. The old one is returned so
// that a caller can restore it.
const MapWordToPtr* MsgDispatcher::setHandlerMap(const MapWordToPtr* map) {
  const MapWordToPtr* old = m_map;
  m_map = map;
  return old;
}

// A map takes precedence over a single handler. With a map, this path builds messages on the stack
// while dispatchOne builds them on the heap, so handlers used through both must not rely on
// keeping the message.
MsgResult MsgDispatcher::dispatchAll(Archive& ar, int user) {
  if (m_map != nullptr) return dispatchAllMsgsByMap(ar, *m_map, user);
  if (m_handler != nullptr) return dispatchAllMsgs(ar, m_handler, user);
  return MsgResult::failedReason(kReasonNoDispatcher);
}

MsgResult MsgDispatcher::dispatchOne(Archive& ar, int user) {
  if (m_map != nullptr) return dispatchMsgByMap(ar, *m_map, user);
  if (m_handler != nullptr) return dispatchMsg(ar, m_handler, user);
  return MsgResult::failedReason(kReasonNoDispatcher);
}
