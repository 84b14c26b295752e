// Linked like the service and referring to no message class: what the
// registry holds here registered itself before main.
#include <cstdio>
#include <cstring>

#include "message/basemsg.h"
#include "tests/message/expected_catalogue.h"

int main() {
  int missing = 0;
  for (const ExpectedClass& c : kExpectedCatalogue) {
    const char* name = BaseMsgFactory::getClassName(c.id);
    const char* msgId = BaseMsgFactory::getMsgIdName(c.id);
    if (name == nullptr || std::strcmp(name, c.className) != 0 || msgId == nullptr ||
        std::strcmp(msgId, c.msgIdName) != 0) {
      std::printf("missing or misnamed: %d %s\n", c.id, c.className);
      ++missing;
    }
  }
  int expected = int(sizeof kExpectedCatalogue / sizeof kExpectedCatalogue[0]);
  int registered = BaseMsgFactory::getClassMap().GetCount();
  std::printf("%d classes registered, %d expected\n", registered, expected);
  return missing == 0 && registered == expected ? 0 : 1;
}
