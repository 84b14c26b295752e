#include "message/msg_package.h"

#include <cstring>

IMPLEMENT_MSG_CLASS(MsgPackage);

namespace {

// The whole descriptor at once through the C library. The compiler expands a
// copy or a clearing of this fixed size into a string instruction, whose
// start costs more than the 544 bytes themselves; every frame makes a
// package. The size is hidden from it so that the call stays a call.
size_t descriptorSize() {
  size_t n = sizeof(MSG_PARA_STRUCT);
#if defined(__GNUC__)
  asm("" : "+r"(n));
#endif
  return n;
}

}  // namespace

MSG_PARA_STRUCT zeroDescriptor() {
  MSG_PARA_STRUCT desc;
  std::memset(&desc, 0, descriptorSize());
  return desc;
}

// The descriptor part is filled in the body: left alone by the member
// initialisers, it is not cleared or copied twice.
MsgPackage::MsgPackage() { std::memset(static_cast<MSG_PARA_STRUCT*>(this), 0, descriptorSize()); }

MsgPackage::MsgPackage(uint32_t commContext, int32_t commEvent, const MSG_PARA_STRUCT& desc)
    : comm_context(commContext), comm_event(commEvent) {
  std::memcpy(static_cast<MSG_PARA_STRUCT*>(this), &desc, descriptorSize());
}

MsgPackage& MsgPackage::operator=(const MsgPackage* other) {
  if (other == nullptr) {
    source_entity = 0;
    dest_entity = 0;
  } else if (other != this) {
    static_cast<MSG_PARA_STRUCT&>(*this) = *other;
    comm_context = other->comm_context;
    comm_event = other->comm_event;
  }
  return *this;
}

template <class F> void MsgPackage::fields(F& f) {
  f.u32(comm_context).i32(comm_event);
  f.i32(source_entity).i32(dest_entity).u32(msg_id).i32(data_len).i32(kind).i32(time);
}
