// The dispatcher terminal's edits of a console's basic or previous
// schedule, and what the terminal prints of the messages that come back.
//
// An edit is written in the lines of the text schedule source, read with
// its reader (key=value items, '#' comments, '&' joins; values as the
// source's files have them). Each value must be what its field can hold,
// as written: a number within its field's range (STATION 0 to 65535, ENTRY
// 0 to 255, TRAIN_ID_COUNT 1 to 4, ...), a train number of at most 9
// characters, and a time (ARRIVE_TIME, DEPART_TIME, START_TIME, END_TIME)
// as whole seconds or as HH:MM:SS of the day. A train's index is 1 or
// more, a block's 0 or more. A line holds only keys of its form, and a
// block ends no earlier than it begins. Four forms of line, known by a key
// of theirs:
//
//   info line      TRAIN_ID_COUNT: a line of bsinfo<NN>.txt, all its keys;
//                  update-header also needs REC_COUNT, the train's records,
//                  one more than its last segment's END_STA (a whole
//                  train's info line may give it: the schedule lines' count)
//   schedule line  STATION: a line of tntime<NN>.txt, all its keys; in
//                  update-records INDEX is the place of the record replaced
//                  and TRAIN_ID the record's train number
//   engine line    ENGINE_ID_1: TRAIN_INDEX and ENGINE_ID_1, perhaps
//                  ENGINE_ID_2, ENGINE_INT1, ENGINE_SHORT1, ENGINE_SHORT2
//   block line     BLOCK_INDEX: BLOCK_INDEX, TYPE, START_TIME and END_TIME,
//                  perhaps FLAG, GPC_INDEX, ELEMENTS (ids joined by '/'),
//                  TEXT1, TEXT2 and NOTE; the block's other fields are 0
//
// Every line of an edit names the same train (or block). What each edit
// takes:
//
//   add-train, update-train  one info line, the schedule lines of the
//                            records in their order, any engine lines
//   delete-train             as add-train, or the train index alone
//   update-header            one info line with REC_COUNT
//   update-engines           the engine lines, one per engine
//   update-records           the schedule lines of the records replaced
//   add-block, update-block  one block line
//   delete-block             one block line, or the block index alone
//
// A train deleted by its index alone is sent with one empty record: pontar
// deletes by the stamp's index.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "message/schedule/msg_train.h"
#include "tools/dispatch_term/terminal_client.h"

enum class EditKind : uint8_t {
  kAddTrain,
  kUpdateTrain,
  kDeleteTrain,
  kUpdateHeader,
  kUpdateEngines,
  kUpdateRecords,
  kAddBlock,
  kUpdateBlock,
  kDeleteBlock,
};

// One edit ready to send.
struct cEdit {
  std::unique_ptr<BaseMsg> message;
  MsgSchdStamp* stamp = nullptr;  // the message's own
  // The id pontar passes the applied edit on with: the edit's own, or
  // MsgTrainUpdate for a record update.
  uint16_t passedId = 0;
  // Set once RunEdit has handed it to the link: from then on an end that
  // is not its answer cannot tell whether pontar took it.
  bool sent = false;
};

// The kind a command names: true, or false for a command that is no edit.
bool EditKindOf(const std::string& command, EditKind* kind);

// The edit of that kind that the text describes, stamped with the console
// and schedule type and the index its lines give: true, or false with
// "<name> line <n>: <reason>" (or "<name>: <reason>") in *why and nothing
// in *edit. A line is numbered by the last physical line it takes.
bool ReadEdit(EditKind kind, const std::string& text, const std::string& name, uint8_t conid,
              uint8_t schdType, cEdit* edit, std::string* why);
// A delete of the train or block of that index, without a file.
bool MakeDeleteByIndex(EditKind kind, int32_t index, uint8_t conid, uint8_t schdType, cEdit* edit);

// An edit command's arguments: CONID [basic|prev] FILE, "-" for the
// standard input; a delete takes a number as the index alone (a train's
// from 1, a block's from 0). False with the reason; *wrongCall, when
// given, tells a wrong call (a word the command does not take) from a
// file that cannot be read or does not describe the edit.
bool ParseEditCommand(EditKind kind, const std::vector<std::string>& args, cEdit* edit, std::string* why,
                      bool* wrongCall = nullptr);

using cLinePrinter = std::function<void(const std::string&)>;

// How long an edit waits for its answer unless told otherwise. pontar
// refuses an edit as soon as its schedule task takes it, and sends nothing
// back of an applied edit to a terminal that has not loaded the console:
// when no refusal has come by then, none comes. On an idle pontar the
// refusal is back within milliseconds; the wait leaves room for a busy one.
constexpr int kEditWaitMs = 2000;

// Stamps the edit with the terminal's entity and the time, sends it and
// prints what answers it within timeoutMs: the echo of a refusal (then 2),
// the edit passed back to a registered terminal (0), or "sent; pontar
// refused nothing within <ms> ms" (0: nothing refused it), <ms> being
// shownMs when it is above 0. 1 when it cannot be sent, or when the
// client's stop ended the wait, or the client learnt that the peer it
// follows has gone (then it prints nothing: edit.sent says that the edit
// went).
int RunEdit(cTerminalClient& client, int32_t server, cEdit& edit, int timeoutMs, const cLinePrinter& print,
            int shownMs = 0);

struct cWatchRequest {
  uint8_t conid = 0;
  uint8_t schdType = 1;
  int32_t count = 0;  // messages to print, 0 for no limit
  int timeoutMs = 0;  // 0 for no limit
};

// watch's arguments: CONID [basic|prev] [COUNT].
bool ParseWatchCommand(const std::vector<std::string>& args, cWatchRequest* request, std::string* why);

// Registers with a load of the console's trains and blocks, prints the
// load, then every message that arrives until the count, the time, stop()
// (polled every 100 ms; may be empty) or the client's stop: 0, or 1 when
// the load did not end within the time (or 10 s when the watch has none),
// the client's stop ended it, or the peer the client follows went ("e1100
// left the communication server": nothing more comes).
int Watch(cTerminalClient& client, int32_t server, const cWatchRequest& request, const cLinePrinter& print,
          const std::function<bool()>& stop = {});

// One line about a message: an edit by class with its stamp and train
// number, an echo with msg_id and result, anything else by class and
// length.
std::string DescribeMessage(const cTerminalMessage& message);
