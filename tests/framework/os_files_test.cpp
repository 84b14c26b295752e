/*
 * Exercises the file side of the OS layer against real files in a temporary folder: path cutting
 * and joining, searches by prefix or pattern, renames, reads through a handle, file identity, and
 * plain allocation at the end. Most calls report failure as -1 and success as 0 or a useful value,
 * so the tests pair each success with a missing, null or refused input. Steps within a test often
 * build on the files that earlier steps left behind.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "framework/os/os_layer.h"
#include "tests/common/temp_folder.h"

namespace {

TEST(OsFiles, GetFolderCutsAPathToItsFolder) {
  struct Case {
    const char* path;
    const char* folder;
  };
  const Case cases[] = {
      {"a/b/c.cfg", "a/b/"},
      {"a/b/", "a/b/"},
      {"c.cfg", "./"},
      {"/c.cfg", "./"},  // the first character is never taken for the separator
      {"..\\config\\basic.cfg", "..\\config\\"},
      {"../config/basic.cfg", "../config/"},
      {"", "./"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char path[64];
    strcpy(path, c.path);
    // The path is cut in place, so each case works on a writable copy. The buffer must also have
    // room for results longer than the input: the empty path grows to "./".
    OsGetFolder(sizeof path, path);
    EXPECT_STREQ(path, c.folder);
  }
}

TEST(OsFiles, GetFolderStaysInsideASmallBuffer) {
  // A path as long as the buffer is cut at size - 2 before the search.
  char path[10] = "ab/cdefgh";
  // The literal's nine characters and its terminator fill the array exactly, so overwriting the
  // last byte leaves nothing to stop a plain string search.
  path[9] = 'x';  // no terminator inside the buffer
  OsGetFolder(sizeof path, path);
  EXPECT_STREQ(path, "ab/");
}

TEST(OsFiles, MaxFileIndexReadsTwoDigitsBehindThePrefix) {
  cTempFolder folder;
  folder.AddFile("x.log.03");
  folder.AddFile("x.log.12.kpt");
  folder.AddFolder("x.log.40");  // folders do not count
  folder.AddFile("y.log.77");
  folder.AddFile("x.log.ab");  // no digits: 0
  // The matching plain files give 3, 12 and 0, so the largest is 12. No match also gives 0, which
  // keeps -1 for a folder that cannot be searched.
  EXPECT_EQ(OsGetMaxFileIndex(folder.Path().c_str(), "x.log."), 12);
  EXPECT_EQ(OsGetMaxFileIndex(folder.Path().c_str(), "z.log."), 0);
  EXPECT_EQ(OsGetMaxFileIndex((folder / "missing").c_str(), "x.log."), -1);
  // A relative folder is resolved the same way and leaves the current
  // folder as it was.
  std::string current = std::filesystem::current_path().string();
  std::string relative = std::filesystem::relative(folder.Path(), std::filesystem::current_path()).string();
  EXPECT_EQ(OsGetMaxFileIndex(relative.c_str(), "x.log."), 12);
  EXPECT_EQ(std::filesystem::current_path().string(), current);
}

TEST(OsFiles, MaxFileIndexGoesPastNinetyNine) {
  cTempFolder folder;
  folder.AddFile("basic.261215.99.log");
  folder.AddFile("basic.261215.100.log");
  folder.AddFile("basic.261215.7.end");
  // Indexes compare as numbers, not as text, where "99" would sort after "100". The digits end at
  // the next dot, and the ending after them does not matter, so "7.end" counts too.
  EXPECT_EQ(OsGetMaxFileIndex(folder.Path().c_str(), "basic.261215."), 100);
}

TEST(OsFiles, RenameNeverReplacesUnlessAsked) {
  cTempFolder folder;
  folder.AddFile("a", "old");
  folder.AddFile("b", "kept");
  EXPECT_EQ(OsRenameInFolder(folder.Path().c_str(), "a", "b"), -1);
  // errno has to be checked straight after the refused rename, before another call can change it.
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(OsRenameFile((folder / "a").c_str(), (folder / "b").c_str(), false), -1);
  std::ifstream kept(folder / "b");
  // Reading the target back shows that both refusals left its content alone, which the return
  // values by themselves would not prove.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
  EXPECT_EQ(OsRenameFile((folder / "a").c_str(), (folder / "b").c_str(), true), 0);
  std::ifstream replaced(folder / "b");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(replaced), {}), "old");
  // The permitted rename moved "a" onto "b", so the old name has no file time left and gives -1.
  EXPECT_EQ(OsGetFileTime((folder / "a").c_str()), -1);
  EXPECT_GT(OsGetFileTime((folder / "b").c_str()), 0);
}

TEST(OsFiles, JoinPathAddsOneSeparator) {
  EXPECT_EQ(OsJoinPath("../log/", "basic.log"), "../log/basic.log");
  EXPECT_EQ(OsJoinPath("../log", "basic.log"), "../log/basic.log");
  EXPECT_EQ(OsJoinPath("..\\log\\", "basic.log"), "..\\log\\basic.log");
  // An empty or null folder adds no separator. With one, the name would turn into "/basic.log", a
  // path at the root.
  EXPECT_EQ(OsJoinPath("", "basic.log"), "basic.log");
  EXPECT_EQ(OsJoinPath(nullptr, "basic.log"), "basic.log");
}

TEST(OsFiles, FileExistsMatchesPlainFilesOnly) {
  cTempFolder folder;
  folder.AddFile("basic.reload.01");
  folder.AddFolder("sub");
  folder.AddFile("sub/inner.cfg");
  const char* root = folder.Path().c_str();
  struct Case {
    const char* pattern;
    int16_t result;
  };
  const Case cases[] = {
      {"basic.reload.01", 0},  {"basic.reload.*", 0}, {"basic.reload.0?", 0},
      {"basic.reload.02", -1}, {"sub", -1},  // a folder is not a file
      {"sub/inner.cfg", 0},    {"sub/*.cfg", 0},      {"nosuch/inner.cfg", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(OsFileExists(root, c.pattern), c.result);
  }
  // A null pattern is accepted and gives 0 for this folder, which does hold a plain file.
  EXPECT_EQ(OsFileExists(root, nullptr), 0);
  EXPECT_EQ(OsFolderExists(root), 0);
  EXPECT_EQ(OsFolderExists((folder / "basic.reload.01").c_str()), -1);
  EXPECT_EQ(OsFolderExists((folder / "missing").c_str()), -1);
}

TEST(OsFiles, PathKindTellsFilesFoldersAndTheRest) {
  cTempFolder folder;
  folder.AddFile("a.cfg");
  folder.AddFolder("sub");
  // The last case goes through a plain file as if it were a folder. The system reports that with a
  // different error than a missing name, yet both count as kMissing.
  const struct {
    std::string path;
    OsPathKind kind;
  } cases[] = {
      {folder / "a.cfg", OsPathKind::kPlainFile}, {folder / "sub", OsPathKind::kFolder},
      {"/dev/null", OsPathKind::kOther},          {folder / "missing", OsPathKind::kMissing},
      {folder / "a.cfg/x", OsPathKind::kMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(OsGetPathKind(c.path.c_str()), c.kind);
  }
}

TEST(OsFiles, MakeRenameAndDelete) {
  cTempFolder folder;
  EXPECT_EQ(OsMkdir((folder / "log").c_str()), 0);
  // Creating a folder that is already there is a failure, so a caller that only wants it to exist
  // has to check for it separately.
  EXPECT_EQ(OsMkdir((folder / "log").c_str()), -1);
  folder.AddFile("log/basic.log", "line\n");
  std::string log = folder / "log";
  EXPECT_EQ(OsRenameInFolder(log.c_str(), "basic.log", "basic.261214.01.kpt"), 0);
  EXPECT_EQ(OsFileExists(log.c_str(), "basic.261214.01.kpt"), 0);
  EXPECT_EQ(OsFileExists(log.c_str(), "basic.log"), -1);
  // The earlier rename took "basic.log" away, so there is no source left and the call fails.
  EXPECT_EQ(OsRenameInFolder(log.c_str(), "basic.log", "other"), -1);
  EXPECT_EQ(OsUnlink((log + "/basic.261214.01.kpt").c_str()), 0);
  EXPECT_EQ(OsUnlink((log + "/basic.261214.01.kpt").c_str()), -1);
}

// A file read in parts: each read goes on where the last ended, a read at
// an offset leaves that place alone, and the end of the file shortens a
// read.
TEST(OsFiles, AFileIsReadOnFromWhereItsReadsStand) {
  cTempFolder folder;
  const std::string path = folder.Write("tntime03.txt", "0123456789");
  const int32_t file = OsOpenForRead(path.c_str());
  ASSERT_GE(file, 0);
  EXPECT_NE(fcntl(file, F_GETFD) & FD_CLOEXEC, 0);  // not passed on to a command
  struct Step {
    const char* what;
    int64_t offset;  // -1: a read from where the reads stand
    int64_t size;
    std::string bytes;
  };
  const Step steps[] = {
      {"the first read", -1, 4, "0123"},
      {"a read at an offset", 7, 5, "789"},
      {"the next read, where the first ended", -1, 4, "4567"},
      {"a read that the end shortens", -1, 10, "89"},
      {"a read at the end", -1, 4, ""},
      {"a read at an offset past the end", 20, 4, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    char bytes[16] = {};
    // A negative offset picks the sequential read. The order of steps matters: after "0123" the
    // place is 4, the read at 7 must not move it, and so the next one yields "4567".
    const int64_t got = step.offset < 0 ? OsReadFile(file, bytes, step.size)
                                        : OsReadFileAt(file, bytes, step.size, uint64_t(step.offset));
    // A negative result is raised to 0 first, since as a size_t it would become an enormous
    // length.
    EXPECT_EQ(std::string(bytes, size_t(std::max<int64_t>(got, 0))), step.bytes);
  }
  // The reads above ended at byte 10. Seeking to 2 moves the place that sequential reads use, so
  // three bytes from there are "234".
  ASSERT_EQ(OsSeekFile(file, 2), 0);
  char bytes[3];
  EXPECT_EQ(OsReadFile(file, bytes, 3), 3);
  EXPECT_EQ(std::string(bytes, 3), "234");
  OsCloseFile(file);
  // Closing -1 is accepted, so the result of a failed open can be passed on without a check.
  OsCloseFile(-1);
  EXPECT_EQ(OsOpenForRead((folder / "missing.txt").c_str()), -1);
  EXPECT_EQ(OsOpenForRead(nullptr), -1);
}

// Two handles on one file tell the same identity; another file of the same
// bytes, or the file after a change of its size, another.
TEST(OsFiles, AFileIdentityTellsFilesAndTheirChangesApart) {
  cTempFolder folder;
  const std::string one = folder.Write("one.txt", "abc");
  const std::string other = folder.Write("other.txt", "abc");
  // Opens and closes the file anew on each call, so equal identities come from separate handles.
  // The checks inside are EXPECT because ASSERT returns without a value, which a lambda that
  // returns one cannot do.
  auto identity = [](const std::string& path) {
    OsFileIdentity id;
    const int32_t file = OsOpenForRead(path.c_str());
    EXPECT_EQ(OsGetFileIdentity(file, &id), 0);
    OsCloseFile(file);
    return id;
  };
  const OsFileIdentity first = identity(one);
  EXPECT_EQ(first.size, 3u);
  EXPECT_EQ(identity(one), first);
  EXPECT_NE(identity(other), first);
  // The new content is one byte longer, so the size alone tells the two states apart, even if both
  // writes fall within the same tick of the file clock.
  folder.Write("one.txt", "abcd");
  EXPECT_NE(identity(one), first);
  OsFileIdentity unset;
  EXPECT_EQ(OsGetFileIdentity(-1, &unset), -1);
}

TEST(OsMemory, AllocReportsFailure) {
  // Starting from a non-null value shows that a failed allocation sets the pointer to null and
  // does not just leave it.
  void* block = reinterpret_cast<void*>(1);
  EXPECT_EQ(OsAlloc(-1, &block), -1);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(OsAlloc(4096, nullptr), -1);
  ASSERT_EQ(OsAlloc(4096, &block), 0);
  ASSERT_NE(block, nullptr);
  // Writing the whole block checks that all 4096 bytes are usable, not merely that a pointer came
  // back.
  memset(block, 0xA5, 4096);
  EXPECT_EQ(OsFree(block), 0);
}

}  // namespace
