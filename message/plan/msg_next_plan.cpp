#include "message/plan/msg_next_plan.h"

IMPLEMENT_MSG_CLASS(MsgNextPlanSendOrder);
IMPLEMENT_MSG_CLASS(MsgNextPlanRequest);
IMPLEMENT_MSG_CLASS(MsgNextPlanSendInit);
IMPLEMENT_MSG_CLASS(MsgNextPlanSendComplete);
IMPLEMENT_MSG_CLASS(MsgNextPlanInsert);
IMPLEMENT_MSG_CLASS(MsgNextPlanTrainRecv);
IMPLEMENT_MSG_CLASS(MsgNextPlanRecvStatus);
IMPLEMENT_MSG_CLASS(MsgNextPlanSignStatus);
IMPLEMENT_MSG_CLASS(MsgWordPhasePlanSend);
IMPLEMENT_MSG_CLASS(MsgWordPhasePlanStatus);
IMPLEMENT_MSG_CLASS(MsgWordPhasePlanQuery);

// The store tests the row count and every row's entry count before its
// first field; a load tests each where it arrives.
template <class F> void MsgNextPlanSendOrder::fields(F& f) {
  if (f.encoding()) {
    bool ok = nRowCount >= 0 && nRowCount <= kMaxRows;
    for (int i = 0; ok && i < nRowCount; ++i) ok = rows[i].nCount >= 0 && rows[i].nCount <= kMaxEntries;
    f.check(ok);
  }
  headFields(f);
  f.i32(nInt3).i32(nInt4).i32(nInt5).cutText8(szText1).i16(nRowCount);
  f.rows(nRowCount, kMaxRows, [&](uint32_t i) {
    Row& row = rows[i];
    f.u16(row.nWord1).i16(row.nCount).columns(row.nCount, kMaxEntries, row.nCol1, row.nCol2, row.nCol3, row.nCol4);
  });
}
