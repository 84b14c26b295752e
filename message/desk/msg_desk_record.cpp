/*
 * Implements the desk record messages and walks the user list's body, one field list serving store
 * and load: the count, that many users, then the closing number.
 */
#include "message/desk/msg_desk_record.h"

IMPLEMENT_MSG_CLASS(MsgNotePadFormat);
IMPLEMENT_MSG_CLASS(MsgNotePadQuery);
IMPLEMENT_MSG_CLASS(MsgAccidentOper);
IMPLEMENT_MSG_CLASS(MsgAccidentQuery);
IMPLEMENT_MSG_CLASS(MsgUserManager);
IMPLEMENT_MSG_CLASS(MsgUserManagerQuery);

template <class F> void MsgUserManager::fields(F& f) {
  constexpr uint32_t kMaxLen = User::kTextSize - 1;
  f.i16(userCount).rows(userCount, kMaxUsers, [&](uint32_t i) {
    User& user = users[i];
    f.text8(user.text1, kMaxLen, MsgFields::kTermOnStore).text8(user.text2, kMaxLen, MsgFields::kTermOnStore);
    f.text8(user.text3, kMaxLen, MsgFields::kTermOnStore).u8(user.value).u8(user.listCount);
    // With listCount 3, three list entries travel, not 20.
    f.block(user.list, user.listCount, User::kMaxList);
  });
  f.i32as16(value);
}
