// tools/run-example on this build's binaries, as a child process: a pontar
// that ends during its start stops the run at once, with what pontar wrote.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/app/example_copy.h"
#include "tests/common/child_process.h"

namespace {

using testing::HasSubstr;

// An EntityName the entity file does not hold: pontar ends with 255 at
// once, before it writes a log. The run's own wait for the login is 30 s.
TEST(RunExample, StopsAtOnceWhenPontarEndsDuringItsStart) {
  cExampleCopy example;
  std::string config = example.Folder().Read("config/pontar.cfg");
  const size_t at = config.find("EntityName = basic");
  ASSERT_NE(at, std::string::npos);
  config.replace(at, 18, "EntityName = nosuch");
  example.Folder().Write("config/pontar.cfg", config);

  cTempFolder folder;
  cChildProcess script({PONTAR_SOURCE_DIR "/tools/run-example", "--built", PONTAR_BUILD_DIR, "--example",
                        example.Folder().Path(), "--folder", folder / "run"});
  const std::string err = script.ReadErr("\x01", 15000);  // until the stream ends
  EXPECT_EQ(script.WaitExit(1000), 1);
  EXPECT_THAT(err, HasSubstr("run-example: pontar ended during its start with exit code 255\n"
                             "-- the last lines of " +
                             (folder / "run") + "/pontar.err:\n[BASIC]:cannot set entity as 0\n"));
  EXPECT_THAT(err, HasSubstr("-- pontar wrote no log in " + (folder / "run") + "/log/\n"));
  EXPECT_THAT(err, HasSubstr("run-example: starting pontar failed\n"));
  EXPECT_THAT(script.ReadOut("\x01", 1000), HasSubstr("== starting pontar on config/pontar.cfg\n"));
}

// A processor that cannot start (the peer table holds too few entities)
// ends pontar after its log has opened: the run shows that log's last
// lines, the archive pontar left as it stopped.
TEST(RunExample, ShowsTheLogOfAPontarThatEndsAfterOpeningIt) {
  cExampleCopy example;
  std::string config = example.Folder().Read("config/pontar.cfg");
  const size_t at = config.find("EntityCount = ");
  ASSERT_NE(at, std::string::npos);
  config.replace(at, config.find('\n', at) - at, "EntityCount = 1");
  example.Folder().Write("config/pontar.cfg", config);

  cTempFolder folder;
  cChildProcess script({PONTAR_SOURCE_DIR "/tools/run-example", "--built", PONTAR_BUILD_DIR, "--example",
                        example.Folder().Path(), "--folder", folder / "run"});
  const std::string err = script.ReadErr("\x01", 30000);
  EXPECT_EQ(script.WaitExit(1000), 1);
  EXPECT_THAT(err, HasSubstr("run-example: pontar ended during its start with exit code 255\n"));
  EXPECT_THAT(err, testing::ContainsRegex("-- the last lines of " + (folder / "run") +
                                          "/log/basic\\.[0-9]{6}\\.01\\.end:\n(.*\n)*.*start err"));
  EXPECT_THAT(err, HasSubstr("run-example: starting pontar failed\n"));
}

}  // namespace
