// A stored train as the MsgTrainData of a transfer, encoded straight from
// the store.
//
// cStoredTrainData encodes to the bytes of the MsgTrainData that
// train_def_to_msg and the stamp make of what a store's ReadTrainAt gives
// of a train, without the working copy and without the message: the train
// messages' field lists run over the stored header, engines and records
// where they lie in the pools, each record in one pass, behind one test of
// the room for the whole train. Like that working copy it takes as many
// records and engines as the limits in force hold and cuts the record
// texts to their text length; a train sent this way carries no comment.
// A record whose stop count is not one a message can carry (0 to 3) makes
// the train one that does not encode.
//
// It stores and measures as that MsgTrainData does (operator<<,
// serializeWithHead, getObjectLength) and loads nothing. The store must
// not change between ReadAt and the encoding: the caller holds the group
// lock for a shared store.
#pragma once

#include <cstdint>

#include "message/basemsg.h"
#include "message/schedule/msg_train.h"
#include "message/schedule/msg_train_edit.h"

class cTrainInfo;
struct cTrainDef;

class cStoredTrainData : public BaseMsg {
 public:
  static constexpr uint16_t kTypeId = MsgTrainData::kTypeId;

  // The train at position of the store: 0, or -1 with the error as
  // ReadTrainAt's for a position not held, which leaves no train.
  int16_t ReadAt(cTrainInfo& store, int32_t position, int32_t errSize = 0, char* errBuf = nullptr);
  // The train read, or null.
  const cTrainDef* GetTrain() const { return m_pTrain; }

  MsgSchdStamp stamp;

  static uint16_t getTypeID() { return kTypeId; }
  uint16_t getTypeIDVirtual() const override { return kTypeId; }
  using BaseMsg::serialize;
  // Storing, the body; without a train, and loading, it fails with code 1
  // and leaves the archive as it was.
  MsgResult serialize(Archive& ar) override;

 protected:
  uint32_t measureBody() const override;
  MsgResult serializeWhole(Archive& ar) override;

 private:
  // The body through the writer W: false when the train cannot be encoded.
  template <class W>
  bool writeBody(W& w) const;
  // The body, behind a head when withHead, at the archive's cursor.
  MsgResult store(Archive& ar, bool withHead) const;

  cTrainInfo* m_pStore = nullptr;
  const cTrainDef* m_pTrain = nullptr;
  // What a working copy of the limits in force takes of the train.
  int32_t m_recordRoom = 0;
  int16_t m_engineCount = 0;
  uint32_t m_textRoom = 0;  // the longest record text
};
