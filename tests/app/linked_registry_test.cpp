// The pontar executable itself links every message class: each class's
// registration record is an object of the binary, so its constructor runs
// before main. A class whose object file the linker dropped would be an id
// that pontar silently skips.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "tests/message/expected_catalogue.h"

namespace {

// The class names of the registration records in the binary's symbol table.
std::set<std::string> RegisteredClassesOf(const std::string& binary) {
  std::set<std::string> names;
  const std::string command = "nm --defined-only --demangle '" + binary + "' 2>/dev/null | grep s_classInfo_";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return names;
  const std::regex record(R"(\bs_classInfo_(\w+)\b)");
  char line[4096];
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    std::cmatch match;
    if (std::regex_search(line, match, record)) names.insert(match[1].str());
  }
  return names;
}

TEST(LinkedRegistry, ThePontarExecutableHoldsEveryClassOfTheCatalogue) {
  const std::set<std::string> linked = RegisteredClassesOf(PONTAR_BINARY);
  ASSERT_FALSE(linked.empty()) << "nm read no registration record from " << PONTAR_BINARY;
  std::set<std::string> expected;
  for (const ExpectedClass& c : kExpectedCatalogue) expected.insert(c.className);
  for (const std::string& name : expected) EXPECT_EQ(linked.count(name), 1u) << name << " is not linked into pontar";
  for (const std::string& name : linked) EXPECT_EQ(expected.count(name), 1u) << name << " is linked but not catalogued";
}

}  // namespace
