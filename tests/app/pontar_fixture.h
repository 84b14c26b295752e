// The fixture of the end-to-end tests: a scratch copy of the example,
// the stand-in communication server and pontar started on it as children,
// and terminals of the client library logged in to the stand-in.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "schedule/msg_train_edit.h"
#include "tests/common/temp_folder.h"
#include "tools/dispatch_term/example_run.h"
#include "tools/dispatch_term/terminal_client.h"

class PontarProcess : public testing::Test {
 protected:
  void SetUp() override {
    run = std::make_unique<cExampleRun>(PONTAR_EXAMPLE_DIR, folder / "example");
    ASSERT_TRUE(run->Copied());
  }
  void TearDown() override {
    if (run->PontarRunning()) run->InterruptPontar();
    run->StopCommsvr();
  }
  // The stand-in, then pontar, logged in.
  void Start() {
    ASSERT_TRUE(run->StartCommsvr(COMMSVR_BINARY));
    ASSERT_TRUE(run->StartPontar(PONTAR_BINARY));
    ASSERT_TRUE(run->WaitLoggedIn()) << run->Log() << run->Read("pontar.err");
  }
  void Open(cTerminalClient& terminal, int32_t entity = cExampleRun::kTerminalEntity) {
    std::string error;
    ASSERT_TRUE(terminal.Open(run->TerminalMain(), entity, &error)) << error;
  }
  // The type of train 1 in the copy's info file: which read a load came
  // from shows in the type it reports.
  void MarkFiles(int type) {
    std::string info = run->Read("input/bsinfo03.txt");
    const std::string from = "TRAIN_INDEX=1, TRAIN_ID_COUNT=1, ADJUST_FLAG=0, TRAIN_TYPE=";
    const size_t at = info.find(from);
    ASSERT_NE(at, std::string::npos);
    const size_t end = info.find(',', at + from.size());
    info.replace(at + from.size(), end - at - from.size(), std::to_string(type));
    run->Write("input/bsinfo03.txt", info);
  }
  // Train 1's type in a load of console 3, -1 when the load did not end.
  int FetchMark(cTerminalClient& terminal, uint8_t schdType = 1) {
    cLoadRequest request;
    request.conid = 3;
    request.schdType = schdType;
    cLoadAnswer answer;
    if (!terminal.Load(cExampleRun::kPontarEntity, request, &answer)) return -1;
    for (const cTerminalMessage& m : answer.trains.items) {
      auto train = std::make_unique<MsgTrainData>();
      Archive ar(Archive::load, uint32_t(m.bytes.size()), const_cast<uint8_t*>(m.bytes.data()));
      if (!train->serializeWithHead(ar).isFailed() && train->stamp.index == 1) return train->info.train_type;
    }
    return -2;
  }

  cTempFolder folder;
  std::unique_ptr<cExampleRun> run;
};
