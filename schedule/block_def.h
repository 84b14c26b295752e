// A block: its record, its key and its window.
#pragma once

#include <cstdint>

#include "schedule/schedule_def.h"
#include "schedule/schedule_records.h"

struct cBlockDef : ScheduleBlock, cPrivateBlockDef {
  cBlockDef() { cBlockDef::Init(); }

  void Init() override;
  // The record, the window and the key; not the spare word.
  cBlockDef& CopyFrom(const cBlockDef& other);
  int32_t GetBlockIndex() const { return block_index; }
  void SetBlockIndex(int32_t index) { block_index = index; }
  int16_t CheckBlockIndex() const { return block_index != 0 ? 0 : -1; }

  // A missing start or end counts as 0.
  int32_t GetMinTime() const;
  int32_t GetMaxTime() const;
  int16_t IsInWindow(int32_t begin, int32_t end) const;
  void CalcWindow();
  bool IsEqual(const cBlockDef& other) const;

  int32_t block_index = 0;
};
