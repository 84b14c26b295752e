// Every registered class, fresh and filled, encodes to the same bytes
// whichever way its archive finds room: a growable archive with the
// senders' growth, one that grows in small steps, a fixed buffer of exactly
// the message's size or more, and a frame reserved for it; and decode alike
// from exactly their bytes or a longer buffer. A fixed buffer one byte
// short refuses it and is left valid with its cursor where it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "message/msg_frame.h"
#include "tests/message/filled_message.h"
#include "tests/message/registered_ids.h"
#include "tests/message/wire_bytes.h"

namespace {

struct Encoded {
  MsgResult status = MsgResult::failure();
  Bytes bytes;
};

Encoded encodeInto(BaseMsg& msg, Archive& ar) {
  Encoded e;
  e.status = ar << msg;
  e.bytes.assign(ar.getBuffer(), ar.getBuffer() + ar.getPosition());
  return e;
}

Encoded encodeGrowable(BaseMsg& msg) {
  Archive ar(Archive::store, 256, 32, 10);
  return encodeInto(msg, ar);
}

void expectEveryPathAgrees(BaseMsg& msg) {
  const Encoded growable = encodeGrowable(msg);

  Archive smallSteps(Archive::store, 1, 0, 0);
  const Encoded stepped = encodeInto(msg, smallSteps);
  EXPECT_EQ(stepped.status, growable.status);
  EXPECT_EQ(stepped.bytes, growable.bytes);
  if (growable.status.isFailed()) return;

  Bytes room(growable.bytes.size(), 0xEE);
  Archive exact(Archive::store, uint32_t(room.size()), room.data());
  const Encoded sized = encodeInto(msg, exact);
  EXPECT_TRUE(sized.status.isSucceeded());
  EXPECT_EQ(sized.bytes, growable.bytes);

  // With room to spare, a fixed buffer lets the first fields of every
  // class go without a room test each; the bytes are the same.
  Bytes spare(growable.bytes.size() + 64, 0xEE);
  Archive roomy(Archive::store, uint32_t(spare.size()), spare.data());
  EXPECT_EQ(encodeInto(msg, roomy).bytes, growable.bytes);

  // Decoding reads the same from exactly the message's bytes as from a
  // buffer that holds more behind them, whichever of the two ways that
  // takes for its first fields.
  std::vector<Bytes> decoded;
  for (size_t extra : {size_t(0), size_t(64)}) {
    Bytes data = growable.bytes;
    data.resize(data.size() + extra, 0xEE);
    Archive in(Archive::load, uint32_t(data.size()), data.data());
    std::unique_ptr<BaseMsg> back(BaseMsgFactory::createMsgFromArchive(in));
    decoded.push_back(back ? encodeGrowable(*back).bytes : Bytes{});
    if (back) {
      EXPECT_EQ(in.getPosition(), growable.bytes.size());
    }
  }
  EXPECT_EQ(decoded[0], decoded[1]);

  Archive framed(Archive::store, 256, 32, 10);
  ASSERT_TRUE(encodeFrame(framed, zeroDescriptor(), msg).isSucceeded());
  EXPECT_EQ(Bytes(framed.getBuffer() + MsgPackage::kLength, framed.getBuffer() + framed.getPosition()),
            growable.bytes);

  Bytes shortRoom(growable.bytes.size() - 1, 0xEE);
  Archive tooSmall(Archive::store, uint32_t(shortRoom.size()), shortRoom.data());
  // (A nested message that overran gives its own room back, so the outer
  // one fails as a field list does: its bytes stay behind the cursor.)
  EXPECT_EQ((tooSmall << msg).word(), MsgResult::failure(1).word());
  EXPECT_EQ(tooSmall.getPosition(), 0u);
  EXPECT_TRUE(tooSmall.isValid());

}

TEST(EveryClass, EncodesAlikeWhereverItsRoomComesFrom) {
  int filledCount = 0;
  for (uint16_t id : registeredIds()) {
    SCOPED_TRACE(BaseMsgFactory::getClassName(id));
    std::unique_ptr<BaseMsg> fresh(BaseMsgFactory::createMsg(id));
    ASSERT_NE(fresh, nullptr);
    {
      SCOPED_TRACE("fresh");
      expectEveryPathAgrees(*fresh);
    }
    const Encoded freshBytes = encodeGrowable(*fresh);
    // Classes whose bytes none of the starts reach (records behind nested
    // heads) are filled in their own tests.
    std::unique_ptr<BaseMsg> full = filled(startOf(id, freshBytes.status.isSucceeded() ? freshBytes.bytes : Bytes{}));
    if (!full) continue;
    SCOPED_TRACE("filled");
    expectEveryPathAgrees(*full);
    const Encoded again = encodeGrowable(*full);
    if (again.status.isFailed()) continue;  // refused alike on every path, as above
    const Bytes& bytes = again.bytes;
    if (bytes != freshBytes.bytes) ++filledCount;
    std::unique_ptr<BaseMsg> back = decode(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(encodeGrowable(*back).bytes, bytes);
  }
  // The fill reaches nearly every class: all but BaseMsg, the classes with
  // an empty body and those behind nested heads.
  EXPECT_GT(filledCount, 80);
}

}  // namespace
