// The transport interface: every socket call of the library goes through it.
//
// Handles are socket descriptors. 0 is a valid descriptor: "no socket" is
// kInvalidSocket (-1) and only that. Time-outs are in milliseconds (a
// negative one counts as 0: poll once); addresses are dotted IPv4 texts and
// an address written out needs kAddressTextSize bytes.
//
// Results: 0 for success; otherwise the socket layer's code in Winsock's
// numbering (socket_errors.h), or a value of the operation's own as listed.
// GetLastError gives the code of the calling thread's last failure.
#pragma once

namespace COMM_IMPL {

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;
constexpr int kAddressTextSize = 16;  // "255.255.255.255" and its NUL

enum SocketType : int { kStreamSocket = 0, kDatagramSocket = 1 };

class ICommSupport {
 public:
  virtual ~ICommSupport() = default;

  virtual int Startup(int ignored) = 0;
  virtual int Cleanup() = 0;
  // 0: the caller uses 1024.
  virtual int GetMaxPacketSize(SocketHandle handle) = 0;
  // A stream socket for type 0, a datagram socket for any other type, with
  // address reuse and the options of SetOptions.
  virtual int CreateSocket(SocketHandle* handle, int type) = 0;
  virtual int CloseSocket(SocketHandle handle) = 0;
  // Reads exactly *length bytes unless the wait runs out first; *length
  // becomes the count read. 0 also with a shorter count after a time-out
  // (the caller compares); SOCKET_ERR_PERFECT_CLOSED when the peer closed.
  virtual int RecvAll(SocketHandle handle, void* buffer, int* length, int timeoutMs) = 0;
  // RecvAll that takes whatever more is there, up to capacity bytes, once
  // *length bytes are in (stream_transfer.h): a reader that keeps bytes
  // ahead of what it needs. The default is the library's RecvAtLeastOver.
  virtual int RecvAtLeast(SocketHandle handle, void* buffer, int capacity, int* length, int timeoutMs);
  // Writes *length bytes; *length becomes the count written. 0 also with a
  // shorter count when the wait ran out after progress (the caller
  // compares); SOCKET_ERR_LOWLEVEL_TIMEOUT when it ran out after a write
  // that would have blocked; SOCKET_ERR_SHUTDOWN_BY_USER when the stop
  // handle became readable while it waited.
  virtual int SendAll(SocketHandle handle, const void* bytes, int* length, int timeoutMs) = 0;
  // One datagram; a null address is the broadcast address.
  virtual int SendTo(SocketHandle handle, const void* bytes, int* length, int timeoutMs,
                     const char* address, int port) = 0;
  // One datagram into buffer (capacity *length); *length 0 when none came
  // within the time-out. address needs kAddressTextSize bytes.
  virtual int RecvFrom(SocketHandle handle, void* buffer, int* length, int timeoutMs, char* address,
                       int* port) = 0;
  // 1 connected, 0 still pending, -1 failed.
  virtual int WaitConnect(SocketHandle handle, int timeoutMs) = 0;
  // 1 ready, 0 time-out, -1 failure.
  virtual int SelectExcept(SocketHandle handle, int timeoutMs) = 0;
  virtual int SelectWrite(SocketHandle handle, int timeoutMs) = 0;
  // SelectWrite that also ends, with kStopped, once stop is readable. The
  // base does not look at stop.
  static constexpr int kStopped = 2;
  virtual int SelectWriteOrStop(SocketHandle handle, SocketHandle stop, int timeoutMs) {
    return SelectWrite(handle, timeoutMs);
  }
  // A descriptor that, once readable, ends the waits of SendAll at once:
  // the process's shutdown handle, which the comm task is given as its
  // watch handle before its pump starts. kInvalidSocket for none.
  void SetStopHandle(SocketHandle handle) { m_stop = handle; }
  SocketHandle GetStopHandle() const { return m_stop; }
  virtual int SelectRead(SocketHandle handle, int timeoutMs) = 0;
  // SelectRead without a wait that also tells in *writable whether a
  // SelectWrite would have found the handle ready at that moment, for a
  // caller about to ask both. The base asks SelectRead and knows nothing
  // of writing (false).
  virtual int SelectReadNow(SocketHandle handle, bool* writable);
  // A null address binds to any address.
  virtual int Bind(SocketHandle handle, const char* address, int port) = 0;
  // Nobody within the time-out: 0 and *newHandle = kInvalidSocket. A
  // failure: *newHandle = kInvalidSocket and the failure's code.
  virtual int Accept(SocketHandle handle, SocketHandle* newHandle, char* address, int* port,
                     int timeoutMs) = 0;
  virtual int Listen(SocketHandle handle) = 0;
  // 0 connected, or under way when timeoutMs is 0; -1 when it failed
  // within the time-out; else the failure's code. name is not used.
  virtual int Connect(SocketHandle handle, const char* name, const char* address, int port,
                      int timeoutMs) = 0;
  // -1 when the peer is not an IPv4 address. name is not used.
  virtual int GetPeerName(SocketHandle handle, char* name, char* address, int* port) = 0;
  // Bytes read, 0 when the peer closed, negative on failure.
  virtual int Recv(SocketHandle handle, void* buffer, int size) = 0;
  // Bytes written, negative on failure.
  virtual int Send(SocketHandle handle, const void* bytes, int length) = 0;
  // 0 when an echo reply came in time, SOCKET_ERR_NO_DATA otherwise.
  virtual int Ping(const char* address, int timeoutMs, const char* localAddress) = 0;
  virtual int GetLastError() = 0;
  virtual void Sleep(int ms) = 0;
  // Kept for the following CreateSocket calls; a value of 0 or less keeps
  // the system's buffer size, a non-blocking flag above 0 makes sockets
  // non-blocking.
  virtual int SetOptions(int sendBufferSize, int recvBufferSize, int nonBlocking) = 0;
  // The bytes written to the handle that the peer has not acknowledged
  // yet (a stream's unacknowledged and unsent bytes, a serial line's output
  // queue): what a break of the line may still lose. 0 where the transport
  // cannot tell (the base), or the handle is closed.
  virtual int GetUnsentBytes(SocketHandle handle) { return 0; }

  // The idle wait of a comm task: on several handles at once and on a wake
  // handle that any thread may signal.
  //
  // A wake handle: 0 and the handle, or -1 and kInvalidSocket where the
  // transport has none (the base). Signalling is async-signal-safe; a
  // signal stays until a wait takes it.
  virtual int CreateWakeHandle(SocketHandle* handle);
  virtual void SignalWakeHandle(SocketHandle handle);
  virtual void CloseWakeHandle(SocketHandle handle);
  // Waits at most timeoutMs until one of the count handles is readable (a
  // closed or failed socket counts, as for SelectRead) or wake is signalled,
  // whose signal it then takes: 1, 0 on time-out, -1 failure. Handles of
  // kInvalidSocket are skipped. With readable given (count entries), each
  // tells whether its handle was found readable; all false unless the
  // answer is 1. The base sleeps the time-out and answers 0.
  virtual int WaitReadAny(const SocketHandle* handles, int count, SocketHandle wake, int timeoutMs,
                          bool* readable = nullptr);
 private:
  SocketHandle m_stop = kInvalidSocket;
};

}  // namespace COMM_IMPL
