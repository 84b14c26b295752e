#include "message/msg_package.h"

#include <cstring>

IMPLEMENT_MSG_CLASS(MsgPackage);

MSG_PARA_STRUCT zeroDescriptor() {
  MSG_PARA_STRUCT desc;
  std::memset(&desc, 0, sizeof desc);
  return desc;
}

MsgPackage::MsgPackage() : MSG_PARA_STRUCT(zeroDescriptor()) {}

MsgPackage::MsgPackage(uint32_t commContext, int32_t commEvent, const MSG_PARA_STRUCT& desc)
    : MSG_PARA_STRUCT(desc), comm_context(commContext), comm_event(commEvent) {}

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
