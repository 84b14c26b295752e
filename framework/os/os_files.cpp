// Files and folders of the operating-system layer.
//
// Folders are listed with opendir/readdir and their entries told apart with
// stat; nothing here changes the process's current folder, which every
// thread shares.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "framework/os/os_layer.h"

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Opens a folder by its full path; null when it cannot be resolved or
// entered.
DirHandle OpenFolder(const char* folder) {
  if (!folder) return nullptr;
  char full[PATH_MAX];
  if (!realpath(folder, full)) return nullptr;
  return DirHandle(opendir(full));
}

bool IsPlainFile(DIR* dir, const char* name) {
  struct stat st {};
  // The name is looked up relative to the open folder, so the process's current folder plays no
  // part. Flag 0 follows links: a link to a plain file counts, a dangling one does not.
  return fstatat(dirfd(dir), name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

bool IsSeparator(char c) { return !OsIsNotSeparator(c); }

}  // namespace

int16_t OsUnlink(const char* path) { return int16_t(unlink(path)); }

bool OsIsNotSeparator(char c) { return c != '/' && c != '\\'; }

void OsGetFolder(int32_t size, char* path) {
  // The fallback "./" needs three bytes with its terminator, so a smaller buffer is left
  // untouched.
  if (!path || size < 3) return;
  // A path that fills the whole buffer without a terminator is cut too.
  int32_t n = int32_t(strnlen(path, size_t(size)));
  if (n > size - 1) n = size - 2;
  path[n] = 0;
  if (n > 0 && IsSeparator(path[n - 1])) return;
  // Index 0 is never taken for the separator: "/c.cfg" gives "./" too.
  for (int32_t i = n - 1; i >= 1; --i) {
    // For "a/b/c.cfg" n is 9 and the scan stops at i = 3; the terminator goes to index 4, which
    // leaves "a/b/".
    if (IsSeparator(path[i])) {
      path[i + 1] = 0;
      return;
    }
  }
  strcpy(path, "./");
}

int32_t OsGetMaxFileIndex(const char* folder, const char* prefix) {
  DirHandle dir = OpenFolder(folder);
  if (!dir || !prefix) return -1;
  size_t prefixLen = strlen(prefix);
  int32_t highest = 0;
  while (dirent* entry = readdir(dir.get())) {
    if (strncmp(entry->d_name, prefix, prefixLen) != 0) continue;
    if (!IsPlainFile(dir.get(), entry->d_name)) continue;
    int32_t index = 0;
    // The bound is tested before each digit is added: index is then at most 99999999, so the
    // result is at most 999999999 and fits 32 bits. With the prefix "log", "log12.txt" gives 12.
    for (const char* p = entry->d_name + prefixLen; *p >= '0' && *p <= '9' && index < 100000000; ++p)
      index = index * 10 + (*p - '0');
    if (index > highest) highest = index;
  }
  return highest;
}

int16_t OsFileExists(const char* folder, const char* pattern) {
  if (!pattern) return OpenFolder(folder) ? 0 : -1;
  if (!folder) return -1;
  // A pattern with folders of its own is looked up in the last of them.
  std::string path = std::string(folder) + "/" + pattern;
  size_t cut = path.find_last_of("/\\");
  std::string where = path.substr(0, cut + 1);
  std::string name = path.substr(cut + 1);
  DirHandle dir = OpenFolder(where.c_str());
  if (!dir) return -1;
  while (dirent* entry = readdir(dir.get())) {
    if (fnmatch(name.c_str(), entry->d_name, 0) == 0 && IsPlainFile(dir.get(), entry->d_name)) return 0;
  }
  return -1;
}

int16_t OsFolderExists(const char* folder) { return OsFileExists(folder, nullptr); }

OsPathKind OsGetPathKind(const char* path) {
  struct stat st {};
  if (!path || stat(path, &st) != 0) return OsPathKind::kMissing;
  if (S_ISREG(st.st_mode)) return OsPathKind::kPlainFile;
  return S_ISDIR(st.st_mode) ? OsPathKind::kFolder : OsPathKind::kOther;
}

int16_t OsMkdir(const char* path) { return int16_t(mkdir(path, 0777)); }

int16_t OsRenameInFolder(const char* folder, const char* oldName, const char* newName) {
  std::string from = std::string(folder) + "/" + oldName;
  std::string to = std::string(folder) + "/" + newName;
  return OsRenameFile(from.c_str(), to.c_str(), false);
}

int16_t OsRenameFile(const char* from, const char* to, bool replace) {
  if (replace) return int16_t(rename(from, to));
  // The kernel checks for the new name and renames in one step, so a file that another process
  // creates at that moment is not overwritten.
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: a hard link cannot replace either.
  if (link(from, to) != 0) return -1;
  // The old name goes only after the new one exists, so the file is never without a name.
  unlink(from);
  return 0;
}

int64_t OsGetFileTime(const char* path) {
  struct stat st {};
  if (!path || stat(path, &st) != 0) return -1;
  return int64_t(st.st_mtime);
}

std::string OsJoinPath(const char* folder, const char* name) {
  std::string path = folder ? folder : "";
  // A backslash at the end counts as a separator too, so no '/' is added after it.
  if (!path.empty() && OsIsNotSeparator(path.back())) path += '/';
  return path + (name ? name : "");
}

std::string OsAbsolutePath(const char* path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path ? path : "", error);
  if (error) return path ? path : "";
  std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  // When links cannot be resolved, "." and ".." are taken out by text alone: "/a/../b" becomes
  // "/b" without a look at the disk.
  if (error) resolved = absolute.lexically_normal();
  std::string text = resolved.string();
  // A folder's path keeps its separator; a resolved one has none.
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

int32_t OsLockFile(const char* path, int32_t* holder) {
  if (holder) *holder = 0;
  if (!path) return -1;
  // Opened without O_TRUNC, because the lock is not yet held: an attempt that fails must leave the
  // holder's process id in the file.
  const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  // F_SETLK does not wait: a lock held elsewhere fails at once. The zero start and length of the
  // request cover the whole file, however far it grows.
  if (fcntl(fd, F_SETLK, &whole) != 0) {
    const int taken = errno;
    struct flock asked {};
    asked.l_type = F_WRLCK;
    asked.l_whence = SEEK_SET;
    // F_GETLK overwrites asked with the lock that stands in the way, or sets F_UNLCK when it has
    // been released meanwhile; *holder then stays 0.
    if (holder && (taken == EACCES || taken == EAGAIN) && fcntl(fd, F_GETLK, &asked) == 0 &&
        asked.l_type != F_UNLCK)
      *holder = int32_t(asked.l_pid);
    close(fd);
    // The calls since the failure may have changed errno; the caller is to see why the lock was
    // refused.
    errno = taken;
    return -1;
  }
  // For the reader of the folder: who holds it.
  char pid[24];
  const int n = snprintf(pid, sizeof pid, "%d\n", int(getpid()));
  // Emptied first, since a shorter id would leave the tail of a longer one: "99\n" written over
  // "12345\n" would read "99\n45\n".
  if (ftruncate(fd, 0) == 0 && pwrite(fd, pid, size_t(n), 0) < 0) {
    // The lock is what counts; the text is only a note.
  }
  // The descriptor stays open on purpose: closing it is what releases the lock, as OsUnlockFile
  // does.
  return fd;
}

void OsUnlockFile(int32_t handle) {
  if (handle >= 0) close(handle);
}

int32_t OsOpenForRead(const char* path) { return path ? open(path, O_RDONLY | O_CLOEXEC) : -1; }

void OsCloseFile(int32_t handle) {
  if (handle >= 0) close(handle);
}

int64_t OsReadFile(int32_t handle, void* bytes, int64_t size) {
  int64_t got = 0;
  while (got < size) {
    const ssize_t n = read(handle, static_cast<char*>(bytes) + got, size_t(size - got));
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the file and a negative count a failure; both end the loop, and the
    // caller gets what was read before.
    if (n <= 0) break;
    got += n;
  }
  return got;
}

int64_t OsReadFileAt(int32_t handle, void* bytes, int64_t size, uint64_t offset) {
  int64_t got = 0;
  while (got < size) {
    // Each pass moves on by what has arrived: of 3000 bytes asked at offset 4096, a first read of
    // 1000 is followed by one of 2000 at 5096.
    const ssize_t n = pread(handle, static_cast<char*>(bytes) + got, size_t(size - got), off_t(offset + uint64_t(got)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  return got;
}

int16_t OsSeekFile(int32_t handle, uint64_t offset) {
  return lseek(handle, off_t(offset), SEEK_SET) == off_t(-1) ? -1 : 0;
}

int16_t OsGetFileIdentity(int32_t handle, OsFileIdentity* identity) {
  struct stat st {};
  // Asked of the open handle, not of a path, so the answer concerns the file being read even if
  // its name now leads to another.
  if (!identity || fstat(handle, &st) != 0) return -1;
  *identity = {uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size), int64_t(st.st_mtim.tv_sec),
               int64_t(st.st_mtim.tv_nsec)};
  return 0;
}
