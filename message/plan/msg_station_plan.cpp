/*
 * Holds the plan record's field list and the IMPLEMENT_MSG_CLASS lines of the station plan
 * messages. One list serves storing, measuring and loading, so the order of its calls is the wire
 * layout for all of them.
 */
#include "message/plan/msg_station_plan.h"

IMPLEMENT_MSG_CLASS(MsgStPlanSendOrder);
IMPLEMENT_MSG_CLASS(MsgStPlanStatusRequest);
IMPLEMENT_MSG_CLASS(MsgStPlanStatusAnswer);
IMPLEMENT_MSG_CLASS(MsgStPlanRequest);
IMPLEMENT_MSG_CLASS(MsgStPlanSendInit);
IMPLEMENT_MSG_CLASS(MsgStPlanInsert);
IMPLEMENT_MSG_CLASS(MsgStPlanDelete);
IMPLEMENT_MSG_CLASS(MsgStPlanSendComplete);
IMPLEMENT_MSG_CLASS(MsgStPlanTrainRecv);
IMPLEMENT_MSG_CLASS(MsgStPlanRecvALL);

// The store refuses a text list or list C too long before its first field;
// lists A and B are tested where their rows begin, both ways.
template <class F> void MsgStPlanInsert::fields(F& f) {
  countFirst(f, nTextCount, kMaxTexts);
  countFirst(f, nCountC, kMaxRowsC);
  f.i32(nInt1).i32(nInt2).u8(nByte2).u16(nWord1).i32(nInt3).i32(nInt4).i32(nInt5).i32(nInt6);
  f.i16(nShort1).i16(nShort2).i16(nShort3).i16(nShort4).u16(nWord2).u8(nByte1);
  // Both counts travel before the rows of either list, so a load knows the two lengths before it
  // reads the first row.
  f.i16(listA.nCount).i16(listB.nCount);
  for (List* list : {&listA, &listB}) {
    f.columns(list->nCount, kMaxRows, list->nCol1, list->nCol2, list->nCol3, list->nCol4, list->nCol5, list->nCol6,
              list->nCol7, list->nCol8);
  }
  textPair(f, szText1, szText2);
  f.u8(nTextCount);
  // Has to stand between the count and its rows: a refused count is 0 before the rows are reached.
  zeroBadCount(f, nTextCount, kMaxTexts);
  f.rows(nTextCount, kMaxTexts, [&](uint32_t i) { f.cutText8(szTexts[i]).u8(nTextBytes[i]); });
  f.u16(nWord3).raw(nBytes, sizeof nBytes).u16(nWord4).u16(nWord5).cutText16(szLongText).u8(nCountC);
  f.rows(nCountC, kMaxRowsC, [&](uint32_t i) { f.i32(nColC1[i]).u8(nColC2[i]).i32as16(nColC3[i]); });
}
