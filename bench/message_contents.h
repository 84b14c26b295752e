// The five frames that the message benchmarks encode and decode, each a
// package envelope and its messages:
//   0 32 MsgAlarm log lines
//   1 8 event records with attributes
//   2 one MsgLogin with 1024 words and 2048 entities
//   3 one MsgEntityConnStatusOrder with 2048 rows
//   4 16 quick reports with every optional value present
// The protobuf rows build their messages from these objects, so both sides
// carry the same content.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "message/msg_frame.h"

struct FrameContent {
  const char* name;
  MSG_PARA_STRUCT desc;
  std::vector<std::unique_ptr<BaseMsg>> owned;
  // Every message, and one more object of the same class for each, which
  // decoding fills.
  std::vector<BaseMsg*> msgs;
  std::vector<BaseMsg*> targets;

  // The whole frame, envelope first.
  std::vector<uint8_t> encoded() const;
  // The name and the frame's size.
  std::string label() const;
};

enum ContentKind { kAlarms, kEvents, kLogin, kStatusOrder, kQuickReports, kContentKinds };

FrameContent makeContent(ContentKind kind);
