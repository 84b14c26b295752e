#include "schedule/db_item.h"

#include <algorithm>

namespace {

// Passed by CheckOper although no operation produces it.
constexpr uint8_t kOperReserved = 5;

}  // namespace

cDBItem::cDBItem(cTaskInfo* owner, const char* name, int32_t capacity, int32_t langLength, int32_t tryCount)
    : cItem(owner, name, capacity, std::max(langLength, kMinItemSize)),
      m_nLangLength(langLength),
      m_nTryCount(tryCount) {}

int16_t cDBItem::CheckOper(const cItemData& item) {
  switch (item.oper_type) {
    case DB_OPER_INSERT:
    case DB_OPER_DELETE:
    case DB_OPER_UPDATE:
    case DB_OPER_PARTIAL:
    case kOperReserved:
      return 0;
    default:
      return -1;
  }
}

int16_t cDBItem::MergeItem(cItemEntry& entry, cItemData& item) {
  if (entry.add_count == 0) return 0;
  if (item.oper_type == DB_OPER_DELETE && entry.oper_type == DB_OPER_INSERT) return -1;
  if (item.oper_type == DB_OPER_PARTIAL && entry.oper_type == DB_OPER_UPDATE) item.oper_type = DB_OPER_UPDATE;
  return 0;
}

int16_t cDBItem::CheckExecStatus(cItemEntry& entry, const cItemData& item, int16_t status) {
  // Merged while the worker executed its older copy: the newer content is
  // still to be executed.
  if (entry.add_count != item.add_count || entry.add_time != item.add_time) return 0;
  if (status == -1 && entry.fail_count < UINT8_MAX) ++entry.fail_count;
  if (status == 0) return -1;
  return entry.fail_count < m_nTryCount ? 0 : -1;
}
