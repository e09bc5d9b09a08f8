// The debugger link's transport: the window messages and WM_COPYDATA records that pass
// between the engine and an external script debugger, framed over a stream socket.
//
// Every frame is a header of two little-endian u32 (kind, body size) and its body:
//   kind 1 message:  u32 message, u32 wParam, u32 lParam            (body 12 bytes)
//   kind 2 copydata: u32 wParam, u32 data word, then the record      (body 8 + n bytes)
//   kind 3 reply:    i32 the window procedure's result of a message  (body 4 bytes)
// A message from the debugger is answered by one reply; the engine's own messages and
// records are not answered. A frame of another kind or size ends the link.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

enum class DebuggerFrameKind : uint32_t { Message = 1, CopyData = 2, Reply = 3 };
constexpr uint32_t kMaxDebuggerRecordBytes = 65536;

struct DebuggerFrame {
  DebuggerFrameKind kind = DebuggerFrameKind::Message;
  uint32_t message = 0;
  uint32_t wParam = 0;
  uint32_t lParam = 0;
  uint32_t dataWord = 0;
  int32_t reply = 0;
  std::vector<uint8_t> data;
};

enum class DebuggerReceive { Frame, Empty, Closed };

// One end of a connected stream socket (owned; closed with the object).
class DebuggerTransport {
 public:
  explicit DebuggerTransport(int fd);
  ~DebuggerTransport();
  DebuggerTransport(const DebuggerTransport&) = delete;
  DebuggerTransport& operator=(const DebuggerTransport&) = delete;

  bool SendMessage(uint32_t message, uint32_t wParam, uint32_t lParam);
  bool SendCopyData(uint32_t wParam, uint32_t dataWord, const void* data, size_t size);
  bool SendReply(int32_t value);
  // Sends raw bytes as they are (tests of malformed frames).
  bool SendRaw(const void* data, size_t size);
  // The next complete frame without blocking (timeoutMs 0), or waiting up to timeoutMs
  // (-1: no limit). Closed once the peer is gone or sent a malformed frame.
  DebuggerReceive Receive(DebuggerFrame& out, int timeoutMs = 0);
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  void Close();

 private:
  bool SendAll(const uint8_t* data, size_t size);
  bool ParseOne(DebuggerFrame& out, bool* malformed);
  int fd_;
  std::vector<uint8_t> in_;
};

// The user id of the socket's peer (SO_PEERCRED); tests replace it. False when unknown.
using PeerUidSource = bool (*)(int fd, uint32_t* uid);
void SetPeerUidSource(PeerUidSource source);  // null: SO_PEERCRED
// True when the peer runs as this process's user.
bool IsPeerSameUser(int fd);

// Connects to the debugger's listening socket at path. Null when it cannot be reached,
// the path does not fit, or the peer is another user.
std::unique_ptr<DebuggerTransport> ConnectDebuggerSocket(const std::string& path);

// A connected pair (headless runs and tests): the engine's end is checked like a
// socket's peer; false (both null) when the check refuses it.
struct DebuggerSocketPair {
  std::unique_ptr<DebuggerTransport> engine;
  std::unique_ptr<DebuggerTransport> debugger;
};
bool MakeDebuggerSocketPair(DebuggerSocketPair& out);

}  // namespace plat
