// The members of one entity group of the entity file: the train-graph
// servers that a processor subscribes at, for instance.
//
// The group's id is the key of the first [GROUP] line whose first token
// begins with the group's name (so "EQUIP_TG" also names a group called
// "EQUIP_TG2" listed before it). Its members are the [ENTITY] lines with six
// tokens whose third token is that id and whose sixth is the configuration's
// selector, in file order: their key is the member's entity id and their
// fifth token its index. The list is read once, at construction; a group of
// more than 64 members fails, keeping the 64 read.
#pragma once

#include <cstdint>

class cConfigData;

class cEntityGroupList {
 public:
  static constexpr int32_t kMaxMembers = 64;

  cEntityGroupList() = default;
  cEntityGroupList(const cConfigData& config, const char* groupName);

  // -1 when the read failed, else 0.
  int32_t GetState() const { return m_nState == -1 ? -1 : 0; }
  // -1 when the read succeeded, else 0.
  int32_t IsReady() const { return m_nState == 0 ? -1 : 0; }
  // 0 when a member has the id, else -1.
  int32_t Contains(int32_t entityId) const;
  // The entity id of the first member with that index, 0 when none.
  int32_t GetEntityByIndex(uint8_t index) const;
  int32_t GetCount() const { return m_nCount; }
  // Copies the members' ids and indexes (either array may be null) and sets
  // capacity to the count: 0; -1 and nothing copied when capacity is below
  // the count.
  int32_t GetList(int32_t& capacity, int32_t* ids, uint8_t* indexes) const;

 private:
  struct Member {
    int32_t entityId = 0;
    uint8_t index = 0;
  };

  int32_t Read(const cConfigData& config, const char* groupName);

  int32_t m_nState = 1;  // 1 not read, 0 read, -1 failed
  int32_t m_nCount = 0;
  Member m_members[kMaxMembers];
};
