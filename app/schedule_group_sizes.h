// The schedule groups of the process, sized by [SCHD_GROUP]: the shared
// group holds a basic and a previous schedule of each of ConsoleCount
// consoles, its record-text and station-record pools doubled for them;
// BASIC_DB's private group holds the one schedule it reads, its pools as
// the keys give them. Both take TrainCount trains per schedule, of
// RecordCount records and EngineCount engines, and BlockCount blocks.
//
// A group that cannot be built (its memory cannot be had) is told by the
// key whose value asks for the most of it: the bytes the group would take
// less those it takes with that key at 1. A shared record pool too small
// for every train the other counts allow is told at the start.
#pragma once

#include <memory>

class cBasicConfig;
class cScheduleGroup;
class cScheduleGroupLock;
class cTaskInfo;

// The shared group, and BASIC_DB's: built whatever their state, which the
// caller tests (-1: not built, and the key that asks for the most memory
// was logged, "config SCHD_GROUP-<key>: <value> asks for <n> of the <m>
// bytes of <the group>, which could not be built"). Null only when not
// even the object could be had.
std::unique_ptr<cScheduleGroupLock> MakeSharedGroup(cTaskInfo* owner, cBasicConfig& config);
std::unique_ptr<cScheduleGroup> MakePrivateGroup(cTaskInfo* owner, cBasicConfig& config);

// "config SCHD_GROUP-WholeRecCount: <value> holds <n> station records, not
// the <m> of ConsoleCount <c> x 2 schedules x TrainCount <t> trains x
// RecordCount <r>: ..." when the shared record pool is smaller than that
// product: -1 then, 0 when it is enough.
int16_t WarnWholeRecCount(cTaskInfo* owner, cBasicConfig& config);
