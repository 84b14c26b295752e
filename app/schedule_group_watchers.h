// The watch objects of the shared schedule group, polled by the Watcher:
// the trains of the fullest slot, and the three pools of record texts,
// comments and station records. They read the group's counts without its
// lock; the figures are momentary.
#pragma once

#include <cstdint>

#include "framework/process/watch_objects.h"

class cScheduleGroup;

// "TrainInfo": the capacity and train count of the fullest slot, the
// first of equally full ones; 0 and 0 for a group without trains.
class cScheduleGroupTrainWatcher : public cDataSpaceWatcher {
 public:
  cScheduleGroupTrainWatcher(const char* name, cScheduleGroup* group) : cDataSpaceWatcher(name), m_pGroup(group) {}
  void GetSpace(int32_t& all, int32_t& used) override;

 private:
  cScheduleGroup* m_pGroup;
};

// "TrainText": slots and used slots of the record-text pool.
class cScheduleGroupTextWatcher : public cDataSpaceWatcher {
 public:
  cScheduleGroupTextWatcher(const char* name, cScheduleGroup* group) : cDataSpaceWatcher(name), m_pGroup(group) {}
  void GetSpace(int32_t& all, int32_t& used) override;

 private:
  cScheduleGroup* m_pGroup;
};

// "TrainComment": the comment pool.
class cScheduleGroupCommentWatcher : public cDataSpaceWatcher {
 public:
  cScheduleGroupCommentWatcher(const char* name, cScheduleGroup* group) : cDataSpaceWatcher(name), m_pGroup(group) {}
  void GetSpace(int32_t& all, int32_t& used) override;

 private:
  cScheduleGroup* m_pGroup;
};

// "TrainRecord": the station-record pool.
class cScheduleGroupRecordWatcher : public cDataSpaceWatcher {
 public:
  cScheduleGroupRecordWatcher(const char* name, cScheduleGroup* group) : cDataSpaceWatcher(name), m_pGroup(group) {}
  void GetSpace(int32_t& all, int32_t& used) override;

 private:
  cScheduleGroup* m_pGroup;
};
