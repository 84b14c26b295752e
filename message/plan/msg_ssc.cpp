/*
 * Holds the carriage record's field list and the IMPLEMENT_MSG_CLASS lines of the SSC messages.
 * The list is a member template defined in this file, so the code that instantiates it for the
 * load, update and insert messages has to stand here too.
 */
#include "message/plan/msg_ssc.h"

IMPLEMENT_MSG_CLASS(MsgLoadSscRequest);
IMPLEMENT_MSG_CLASS(MsgLoadSscResponse);
IMPLEMENT_MSG_CLASS(MsgUpdateSscRequest);
IMPLEMENT_MSG_CLASS(MsgUpdateSscRequestEnd);
IMPLEMENT_MSG_CLASS(MsgUpdateSscResponse);
IMPLEMENT_MSG_CLASS(MsgUpdateSscResponseEnd);
IMPLEMENT_MSG_CLASS(MsgLoadSscBlock);
IMPLEMENT_MSG_CLASS(MsgUpdateSscBlock);
IMPLEMENT_MSG_CLASS(MsgUpdateSscBlockPos);
IMPLEMENT_MSG_CLASS(MsgUpdateSscBlockStatus);
IMPLEMENT_MSG_CLASS(MsgUpdateSscBlockNote);
IMPLEMENT_MSG_CLASS(MsgDeleteSscBlock);
IMPLEMENT_MSG_CLASS(MsgInsertSscBlock);
IMPLEMENT_MSG_CLASS(MsgOperBlockReaponse);
IMPLEMENT_MSG_CLASS(MsgLoadSscCarriage);
IMPLEMENT_MSG_CLASS(MsgUpdateSscCarriage);
IMPLEMENT_MSG_CLASS(MsgDeleteSscCarriage);
IMPLEMENT_MSG_CLASS(MsgInsertSscCarriage);
IMPLEMENT_MSG_CLASS(MsgOperSscCarriageReaponse);

// The order of the calls is the wire layout, and three messages share it. With all 28 texts empty
// the fields take 78 bytes, with all of them full 308.
template <class F> void SscCarriageRecord::fields(F& f) {
  f.u8(nByte1).u16(nWord1).i16(nShort1).i16(nShort2).i16(nShort3).cutText8(szText1).i16(nShort4);
  f.cutText8(szText2).cutText8(szCodes1[0]).u8(nByte2).u8(nByte3).i16(nShort5).i16(nShort6).i16(nShort7);
  f.u16(nWord2).cutText8(szText3).u16(nWord3).cutText8(szText4).cutText8(szText5).cutText8(szText6);
  f.cutText8(szText7).cutText8(szText8).u16(nWord4).i16(nShort8).cutText8(szText9);
  // Starts at 1 because szCodes1[0] has already travelled behind szText2.
  for (int i = 1; i < 8; ++i) f.cutText8(szCodes1[i]);
  for (auto& name : szNames) f.cutText8(name);
  for (auto& code : szCodes2) f.cutText8(code);
  f.i32(nInt1).i32(nInt2).cutText8(szText10).u8(nByte4).u8(nByte5).i32(nInt3).i32(nInt4).i32(nInt5).u8(nByte6);
}
