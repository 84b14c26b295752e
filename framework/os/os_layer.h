// The framework's one seam to the operating system.
//
// Threads, mutexes, signals, sleeping and waiting, files and folders, queue
// memory and the running of commands are reached through these free
// functions (and waiting through its waiter slot) and nothing else. Unless
// a comment says otherwise a function returns a 16-bit status: 0 for
// success, -1 for failure. The task arguments name the task on whose
// behalf the call is made; most functions only pass them on to the log.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class cOsThread;

// ---------------------------------------------------------------- shutdown

// Raised, never lowered: any value but 0 asks the whole process to end.
// Every task loop tests it on each pass; the signal handler raises it.
extern std::atomic<int32_t> g_nShutdown;

// -1 when shutdown is asked for, else 0.
int16_t OsIsShutdown();
// Raises the shutdown counter by one (fatal failures call it) and wakes
// every wait, as OsWakeShutdownWaiters does.
void OsShutdown();
// Installs OsSignalHandler for SIGINT, SIGTERM and SIGHUP, unblocks them
// for the calling thread (a signal the parent kept blocked is taken at
// once) and ignores SIGPIPE. A process calls it as early as it can: a
// shutdown signal that comes before is lost (ignored, as a shell starts a
// background job) or ends the process without a clean stop.
int16_t OsSetSignals();
// The same handler for SIGINT and SIGTERM (not SIGHUP) without its line,
// unblocked as well, SIGPIPE left as it is: for a tool whose standard
// output is its answer, which ends when that output is closed. (The comm
// library's sends raise no SIGPIPE.)
int16_t OsSetQuietSignals();
// The number of the signal that asked for the shutdown last, 0 when none
// did.
int OsShutdownSignal();
// A shutdown signal's name as a line names it ("SIGINT", "SIGTERM",
// "SIGHUP"); any other as "signal N".
std::string OsSignalName(int signalNumber);
// Writes "\n<now>: recv signal to shutdown !!!\r\n" to the standard output,
// raises the shutdown counter and wakes every wait. Async-signal-safe: the
// line is formatted by hand and written with write(2), the waits are woken
// by ringing the doorbells and a write to the shutdown handle.
void OsSignalHandler(int signalNumber);

// ---------------------------------------------------------------- files

int16_t OsUnlink(const char* path);
// True when the character is neither '/' nor '\'.
bool OsIsNotSeparator(char c);
// Cuts a path in place to its folder, separator kept: "a/b/c.cfg" gives
// "a/b/", "a/b/" stays, "c.cfg" and "/c.cfg" give "./". size is the size of
// the buffer that holds the path (at least 3).
void OsGetFolder(int32_t size, char* path);
// The highest number that follows the prefix in the names of the plain
// files of the folder (its digits read as atoi reads them, so no digits
// count as 0; archive numbers pass 99 after a busy day); 0 when no file
// begins with the prefix; -1 when the folder cannot be entered.
int32_t OsGetMaxFileIndex(const char* folder, const char* prefix);
// 0 when the folder can be entered and a plain file matches the pattern
// ('*' and '?' as wildcards; the pattern may hold folders of its own), or
// the pattern is null; else -1.
int16_t OsFileExists(const char* folder, const char* pattern);
int16_t OsFolderExists(const char* folder);
// What a path names, its links followed; kMissing as well when it cannot
// be looked at (errno why).
enum class OsPathKind { kMissing, kPlainFile, kFolder, kOther };
OsPathKind OsGetPathKind(const char* path);
int16_t OsMkdir(const char* path);
// Renames folder/oldName to folder/newName. A file already named newName is
// never replaced: the rename then fails with errno EEXIST.
int16_t OsRenameInFolder(const char* folder, const char* oldName, const char* newName);
// Renames a file; an existing file of the new name is replaced only when
// replace is true, else the rename fails with errno EEXIST.
int16_t OsRenameFile(const char* from, const char* to, bool replace);
// The last modification time of a file in seconds since 1970, -1 when it
// does not exist.
int64_t OsGetFileTime(const char* path);
// folder and name joined by one '/' (none added when the folder is empty
// or already ends with a separator).
std::string OsJoinPath(const char* folder, const char* name);
// The path from the root, taken from the current folder when relative:
// what exists of it with its links resolved, the rest as written with "."
// and ".." taken out; no separator at its end.
std::string OsAbsolutePath(const char* path);

// An advisory lock on the file at path (made when missing), held until
// OsUnlockFile or the end of the process, however it ends: the kernel lets
// it go. The file then holds the process id. A handle of 0 or more, or -1
// when another process holds the lock (*holder its id) or it cannot be
// taken for any other reason, the file not to be opened or locked (*holder
// 0, errno why). The lock is the process's: taking it
// again succeeds, and the release of any of its handles lets it go.
int32_t OsLockFile(const char* path, int32_t* holder);
void OsUnlockFile(int32_t handle);

// A file opened to be read alone, from its start on: a handle of 0 or more,
// or -1 when it cannot be opened (errno why). The handle is not passed on
// to the commands the process runs.
int32_t OsOpenForRead(const char* path);
// Closes a handle of OsOpenForRead; -1 is ignored.
void OsCloseFile(int32_t handle);
// Reads up to size bytes from where the last read of the handle ended:
// the bytes read, fewer than size only at the end of the file or where a
// read failed (0 for nothing).
int64_t OsReadFile(int32_t handle, void* bytes, int64_t size);
// The same from offset on, leaving where the next OsReadFile begins as it
// was.
int64_t OsReadFileAt(int32_t handle, void* bytes, int64_t size, uint64_t offset);
// Where the next OsReadFile of the handle begins (past the end is allowed:
// the read then gives nothing).
int16_t OsSeekFile(int32_t handle, uint64_t offset);
// What tells a file from every other one, and from itself changed: its
// device and number, its size, and the time of its last change to the
// nanosecond.
struct OsFileIdentity {
  uint64_t device = 0;
  uint64_t number = 0;
  uint64_t size = 0;
  int64_t changedSeconds = 0;
  int64_t changedNanoseconds = 0;
  bool operator==(const OsFileIdentity&) const = default;
};
int16_t OsGetFileIdentity(int32_t handle, OsFileIdentity* identity);

// ---------------------------------------------------------------- memory

// The memory block of a queue, from the C heap; -1 and a null pointer when
// it cannot be had.
int16_t OsAlloc(int64_t size, void** block);
int16_t OsFree(void* block);

// A block of zero bytes mapped straight from the system, page-aligned: its
// pages take no memory until they are written, so a block sized for the
// most it may hold costs what it holds. -1 and a null pointer when it
// cannot be had (a size of 0 gives a null block and 0). OsFreeZeroed takes
// the size it was asked with.
int16_t OsAllocZeroed(int64_t size, void** block);
int16_t OsFreeZeroed(void* block, int64_t size);
// The bytes of the pages of [block, block + size) that are mapped to
// memory, in whole pages (a page only read may count); -1 when the system
// cannot tell. block must be page-aligned.
int64_t OsResidentBytes(const void* block, int64_t size);
// Gives the C heap's free pages back to the system (malloc_trim): after a
// burst of large blocks has gone, the process's resident memory falls
// back with it.
void OsReturnFreeMemory();

// ---------------------------------------------------------------- waiting

// Waiting is one mechanism: a thread that waits for a state to change
// shows its doorbell in that state's waiter slot and sleeps on it; whoever
// changes the state rings the slot. The sleeper and the waker, side by
// side (the queue's port in framework/task/queue.cpp reads so):
//
//   the sleeper (a cWaitable's Block)         the waker
//     slot.Wait(*this, ms):                     change the state
//       read the doorbell, show it in the       slot.Ring()
//       slot, look at IsSignalled once more,
//       sleep until a ring or ms have passed
//
// The waker changes the state before it looks at the slot, and the
// sleeper shows its doorbell before it looks at the state: one of the two
// sees the other, so no change is slept past. A ring that finds the slot
// empty costs one load. The shutdown rings every doorbell: a wait whose
// waitable counts the shutdown as signalled ends, any other is woken for
// one more look (and a wait that begins after the shutdown sleeps until
// its own ring).
//
// Nothing in the framework sleeps otherwise, but in its locks (the mutexes
// below), in the join of a thread (OsJoinThread) or of a plain one
// (OsJoinPlainThread) and in the process clock's sleep
// (framework/os/clock.h); the comm library below it waits in a poll of its
// own (comm/comm_poll.h).

// Something a thread can wait for: a queue being written, a link having
// work, the shutdown. IsSignalled looks without waiting; Block waits for
// at most ms of real time (as a rule through a waiter slot). Both answer
// true when the thing waited for has come (a spurious true costs the
// caller one more look, never a miss).
class cWaitable {
 public:
  virtual ~cWaitable() = default;
  virtual bool IsSignalled() = 0;
  virtual bool Block(int32_t ms) = 0;
};

// The calling thread's doorbell, a number that whoever has work for the
// thread rings; the same until the thread ends. -1 when every doorbell is
// taken (its waits then sleep their time out).
int32_t OsGetDoorbell();
// How often the doorbell has rung so far.
uint32_t OsReadDoorbell(int32_t bell);
// Rings a doorbell; a thread that has given it back meanwhile makes the
// next owner look once more. Async-signal-safe.
void OsRingDoorbell(int32_t bell);
// Blocks the calling thread until its doorbell rings after rung was read
// or ms of real time (steady) have passed: true for a ring, false when the
// time ran out.
bool OsWaitDoorbell(int32_t bell, uint32_t rung, int32_t ms);

// Where the one thread that waits for a state shows its doorbell (see the
// pattern above). A slot holds one waiter: Wait takes a free slot, or one
// that holds the calling thread's own doorbell (put there by Claim); a
// slot that holds another thread's is the caller's mistake (a second
// waiter would overwrite the first's, and the first to leave would clear
// it), and a debug build stops there. Slots that several threads share, a
// few for whoever comes (the pump's), are claimed first.
class cWaiterSlot {
 public:
  cWaiterSlot() = default;
  cWaiterSlot(const cWaiterSlot&) = delete;
  cWaiterSlot& operator=(const cWaiterSlot&) = delete;

  // Waits as the slot's waiter until what is signalled, the slot is rung
  // or ms of real time have passed; the slot is free again after. What
  // answers: true when it is signalled.
  bool Wait(cWaitable& what, int32_t ms);
  // Takes the free slot for the calling thread's next Wait: false when a
  // waiter holds it, or the thread has no doorbell.
  bool Claim();
  // Rings the waiter, if one waits.
  void Ring() const {
    RingIf([] { return true; });
  }
  // Rings the waiter if one waits and wants() says it wants the ring:
  // asked only once the waiter was seen, so it reads what the waiter set
  // before its Wait (the count a queue's reader waits from, say).
  template <class Wants>
  void RingIf(Wants wants) const {
    const int32_t bell = m_bell.load();
    if (bell >= 0 && wants()) OsRingDoorbell(bell);
  }
  bool HasWaiter() const { return m_bell.load() >= 0; }
  // The doorbell of the thread that waits, -1 while none does.
  int32_t GetBell() const { return m_bell.load(); }

 private:
  std::atomic<int32_t> m_bell{-1};
};

// A descriptor that is readable from the moment shutdown is asked for
// (and stays so), for a wait in poll() beside descriptors of its own; -1
// when none can be had. The same for the life of the process.
int OsGetShutdownHandle();
// Rings every doorbell and makes the shutdown handle readable; the
// shutdown calls it after raising the counter. Async-signal-safe.
void OsWakeShutdownWaiters();
// A counter set back to 0 (as tests do between cases) leaves the handle
// readable; this empties it then. OsIsShutdown calls it when it answers 0.
void OsRearmShutdownHandle();

// ---------------------------------------------------------------- threads

// Stored only: the threads of a process all run at one priority.
int16_t OsSetPriority(int16_t priority);
// Suspends the calling thread on the process clock.
void OsSleep(int32_t ms);
// Starts a thread that names itself name (see OsSetThreadName) and runs
// body. Before body runs, recorded is called on the calling thread with
// the thread's record, which stays valid until OsJoinThread or
// OsReleaseThread ends it, and the thread's kernel id. -1, and nothing
// called, when no thread can be started.
int16_t OsStartThread(const char* name, const std::function<void(cOsThread*, int32_t)>& recorded,
                      std::function<void()> body);
// Waits until the thread has ended and joins it, at most timeoutMs of the
// process clock: 0 when it was joined (its record is gone then); -1 when
// it still runs at the time-out (it stays joinable), or it is the calling
// thread, which cannot join itself.
int16_t OsJoinThread(cOsThread* thread, int32_t timeoutMs);
// Joins the thread however long it takes, or lets it go when it is the
// calling thread; its record is gone then.
void OsReleaseThread(cOsThread* thread);
// Names the thread of that kernel thread id (of this process), cut to the
// 15 characters the kernel keeps.
int16_t OsSetThreadName(int32_t threadId, const char* name);
// The kernel's id of the calling thread.
int32_t OsGetThreadId();
// A thread that runs no task: work of a task's own beside it, such as
// BASIC_DB's reader of a large file's second half. It runs body once; it
// ends when body returns, and OsJoinPlainThread waits for that.
class cOsPlainThread;
using OsPlainThread = cOsPlainThread*;
// Starts it: null when the system cannot start a thread (an allocation
// that fails throws std::bad_alloc, as allocations do).
OsPlainThread OsStartPlainThread(std::function<void()> body);
// Waits until its body has returned and lets the thread go; null is
// ignored. REQUIRES: not called on the thread itself.
void OsJoinPlainThread(OsPlainThread thread);
[[noreturn]] void OsEndThread();
// Ends the process at once with the exit code: no destructor, no handler
// of atexit and no buffer of a stream is run, so that a thread still running
// cannot meet released memory. The standard streams are flushed first.
[[noreturn]] void OsExitProcess(int32_t code);

// ---------------------------------------------------------------- mutexes

// A recursive reader-writer mutex with timed waits. Any number of threads
// hold it shared at once; an exclusive hold excludes every other thread,
// and a waiting writer keeps new readers out. A lock released while a
// writer waits goes to a waiting writer, not back to the thread that
// released it. A thread takes again at once what it holds (its shared
// takes nest in its exclusive hold), but a thread that holds it shared
// must not ask for it exclusively: a debug build stops the process there,
// another build refuses the ask at once. Each take needs its own release.
// A release by a thread that does not hold it fails and changes nothing.
class cOsMutex;
using OsMutex = cOsMutex*;

int16_t OsCreateMutex(OsMutex* mutex, const char* name);
// Deletes the mutex; a null mutex is ignored.
int16_t OsCloseMutex(OsMutex mutex);
// Waits at most timeoutMs for the mutex; true when it was obtained (at once
// when the calling thread holds it already). A null mutex is never obtained.
bool OsLock(OsMutex mutex, int32_t timeoutMs);
// The same wait for a shared hold.
bool OsShareLock(OsMutex mutex, int32_t timeoutMs);
// Releases one take of the calling thread, one of its exclusive hold while
// it has one; -1 when it holds nothing.
int16_t OsUnlock(OsMutex mutex);

// ---------------------------------------------------------------- commands

// Runs a program from its argument vector, never through a shell; the
// program is looked up on PATH when its name holds no '/'.
class cCommandRunner {
 public:
  virtual ~cCommandRunner() = default;
  // The program's exit code (0 to 255), or -1 when it could not be started
  // or did not exit by itself (killed by a signal).
  virtual int32_t Run(const std::vector<std::string>& argv) = 0;
};

// The runner that spawns real processes unless a test installed another.
cCommandRunner& GetCommandRunner();
// Installs a runner, or the real one again for null.
void SetCommandRunner(cCommandRunner* runner);

// Runs the command through the command runner: its exit code, or -1 when
// it could not be started or did not exit by itself. A task's call with
// its log lines is CallCommand (framework/task/task.h).
int32_t OsCall(const std::vector<std::string>& argv);
// The command as one line: its arguments joined by spaces.
std::string OsCommandLine(const std::vector<std::string>& argv);
