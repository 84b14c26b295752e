/*
 * Checks the SSC messages at two levels: classes built on one record must give equal bodies, and
 * the records themselves must put their members at fixed places with fixed widths. Texts are
 * filled to the end without a NUL to show where the store cuts them, and numbers too large for 16
 * bits show what is lost. Some bodies are altered by hand before they are loaded, to reach values
 * that a store would not send.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "message/plan/msg_ssc.h"
#include "tests/message/wire_bytes.h"

namespace {

// Classes that carry one record store equal bodies for equal members.
template <class... Msg, class Fill>
void expectOneBody(Fill fill) {
  // The bodies are gathered first and then compared with the first one, so any number of classes
  // can share a check.
  std::vector<Bytes> bodies;
  auto add = [&](auto msg) {
    fill(msg);
    bodies.push_back(bodyOf(msg));
  };
  (add(Msg{}), ...);
  for (const Bytes& body : bodies) EXPECT_EQ(body, bodies.front());
}

TEST(Ssc, SharedRecordsShareTheirBodies) {
  expectOneBody<MsgUpdateSscRequestEnd, MsgUpdateSscResponse>([](SscUpdateMark& m) {
    m.nByte1 = 1;
    m.nInt1 = -2;
  });
  expectOneBody<MsgLoadSscBlock, MsgUpdateSscBlock, MsgInsertSscBlock>([](SscBlockRecord& m) {
    m.nShort3 = 3;
    std::strcpy(m.szText10, "note");
  });
  expectOneBody<MsgLoadSscCarriage, MsgUpdateSscCarriage, MsgInsertSscCarriage>([](SscCarriageRecord& m) {
    m.nByte6 = 4;
    std::strcpy(m.szText5, "carriage");
  });
}

TEST(LoadSscRequest, FixedTextOfTwenty) {
  MsgLoadSscRequest request;
  std::memset(request.szText1, 'q', sizeof request.szText1);
  request.nInt2 = 70000;
  Bytes body = bodyOf(request);
  // The fixed text is cut to 19 characters and a NUL, and the number keeps its low 16 bits: 70000
  // - 65536 = 4464.
  EXPECT_EQ(Bytes(body.begin() + 10, body.end()), WireBytes{}.fill(19, 'q').u8(0).u16(4464).v);

  body[29] = 'q';  // received without a NUL: loads unchanged
  MsgLoadSscRequest back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  // Offset 29 is the text's twentieth byte. The load adds no NUL here, so the member must be read
  // with its size given.
  EXPECT_EQ(std::string(back.szText1, 20), std::string(20, 'q'));
  EXPECT_EQ(back.nInt2, 4464);

  MsgLoadSscResponse response;
  response.nInt2 = 40000;
  MsgLoadSscResponse responseBack;
  ASSERT_TRUE(loadBody(responseBack, bodyOf(response)).isSucceeded());
  EXPECT_EQ(responseBack.nInt2, -25536);
}

TEST(SscBlockRecord, NineByteTextTravelsAsEight) {
  MsgLoadSscBlock block;
  std::memset(block.szText1, 'n', sizeof block.szText1);
  Bytes body = bodyOf(block);
  // The length is at offset 20 and the text at 21 to 28. The ninth byte of the member is kept for
  // the NUL.
  EXPECT_EQ(Bytes(body.begin() + 20, body.begin() + 29), WireBytes{}.u8(8).fill(8, 'n').v);
  EXPECT_EQ(block.szText1[8], 0);
}

TEST(SscBlock, ResponseMemberAsInt16) {
  MsgOperBlockReaponse response;
  response.nInt1 = 70000;
  Bytes body = bodyOf(response);
  EXPECT_EQ(Bytes(body.end() - 2, body.end()), WireBytes{}.u16(4464).v);
  // The last two bytes become 0xFFFF, which must widen to -1 and not to 65535.
  body[7] = body[8] = 0xFF;
  MsgOperBlockReaponse back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(back.nInt1, -1);

  MsgOperSscCarriageReaponse carriage;
  carriage.nInt1 = 70000;
  Bytes carriageBody = bodyOf(carriage);
  EXPECT_EQ(Bytes(carriageBody.end() - 2, carriageBody.end()), WireBytes{}.u16(4464).v);
  // The same member is at offsets 10 and 11 in this longer body.
  carriageBody[10] = carriageBody[11] = 0xFF;
  MsgOperSscCarriageReaponse carriageBack;
  ASSERT_TRUE(loadBody(carriageBack, carriageBody).isSucceeded());
  EXPECT_EQ(carriageBack.nInt1, -1);
}

// The carriage record moves the first code up behind szText2 and sends the
// other codes behind szText9.
TEST(SscCarriageRecord, WireOrder) {
  MsgInsertSscCarriage carriage;
  std::strcpy(carriage.szText2, "m8");
  std::strcpy(carriage.szCodes1[0], "25");
  carriage.nByte2 = 9;
  std::strcpy(carriage.szText9, "m24");
  std::strcpy(carriage.szCodes1[1], "26");
  std::strcpy(carriage.szCodes1[7], "32");
  Bytes body = bodyOf(carriage);
  // The first code stands between szText2 and nByte2, not with the other seven.
  EXPECT_EQ(Bytes(body.begin() + 12, body.begin() + 19), WireBytes{}.u8(2).bytes("m8").u8(2).bytes("25").u8(9).v);
  // Behind member 24 at 40: members 26 to 32.
  EXPECT_EQ(Bytes(body.begin() + 40, body.begin() + 47), WireBytes{}.u8(3).bytes("m24").u8(2).bytes("26").v);
  // The five empty codes between "26" and "32" take one length byte each, at 47 to 51, so the last
  // code starts at 52.
  EXPECT_EQ(Bytes(body.begin() + 52, body.begin() + 55), WireBytes{}.u8(2).bytes("32").v);
  MsgInsertSscCarriage back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(bodyOf(back), body);
  EXPECT_STREQ(back.szCodes1[0], "25");
}

}  // namespace
