// The debugger link's frames over a Unix stream socket, peer checked by its user id.
#include "platform/debugger_link.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {
namespace {

constexpr size_t kHeaderBytes = 8;

// Writes the least significant byte first whatever the host's byte order, so 12 goes out as 0C 00
// 00 00.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t Get32(const uint8_t* p) {
  // The top byte is made unsigned before its shift: as a plain int, a value of 0x80 or more would
  // reach the sign bit.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool SoPeerCred(int fd, uint32_t* uid) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  *uid = cred.uid;
  return true;
}
// Null makes IsPeerSameUser ask the socket itself through SoPeerCred.
PeerUidSource gPeerUid = nullptr;

}  // namespace

DebuggerTransport::DebuggerTransport(int fd) : fd_(fd) {}
DebuggerTransport::~DebuggerTransport() { Close(); }

// A repeated call does nothing more because fd_ is already -1, which the destructor relies on
// after Receive has closed the link. Clearing in_ drops any partly received frame.
void DebuggerTransport::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  in_.clear();
}

bool DebuggerTransport::SendAll(const uint8_t* data, size_t size) {
  if (fd_ < 0) return false;
  size_t done = 0;
  while (done < size) {
    // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE, which by default
    // ends the process. The call may also take only part of the data, so the loop resumes at done.
    const ssize_t n = ::send(fd_, data + done, size - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;  // a gone peer: what was sent is lost, the engine goes on
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool DebuggerTransport::SendRaw(const void* data, size_t size) {
  return SendAll(static_cast<const uint8_t*>(data), size);
}

bool DebuggerTransport::SendMessage(uint32_t message, uint32_t wParam, uint32_t lParam) {
  std::vector<uint8_t> b;
  Put32(b, static_cast<uint32_t>(DebuggerFrameKind::Message));
  Put32(b, 12);
  Put32(b, message);
  Put32(b, wParam);
  Put32(b, lParam);
  return SendAll(b.data(), b.size());
}

bool DebuggerTransport::SendCopyData(uint32_t wParam, uint32_t dataWord, const void* data, size_t size) {
  // Refused before a byte is sent, since ParseOne at the other end would take a larger record as
  // malformed and end the link.
  if (size > kMaxDebuggerRecordBytes) return false;
  std::vector<uint8_t> b;
  Put32(b, static_cast<uint32_t>(DebuggerFrameKind::CopyData));
  // The body size counts the two words ahead of the record: 100 bytes of data announce 108, and
  // the whole frame takes 116.
  Put32(b, static_cast<uint32_t>(8 + size));
  Put32(b, wParam);
  Put32(b, dataWord);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  b.insert(b.end(), p, p + size);
  return SendAll(b.data(), b.size());
}

bool DebuggerTransport::SendReply(int32_t value) {
  std::vector<uint8_t> b;
  Put32(b, static_cast<uint32_t>(DebuggerFrameKind::Reply));
  Put32(b, 4);
  Put32(b, static_cast<uint32_t>(value));
  return SendAll(b.data(), b.size());
}

// Takes one frame from the buffer when it is complete. The header is checked before
// any body is awaited, so a bad size never makes the link wait or allocate.
bool DebuggerTransport::ParseOne(DebuggerFrame& out, bool* malformed) {
  *malformed = false;
  if (in_.size() < kHeaderBytes) return false;
  const uint32_t kind = Get32(in_.data());
  const uint32_t size = Get32(in_.data() + 4);
  switch (kind) {
    case static_cast<uint32_t>(DebuggerFrameKind::Message):
      *malformed = size != 12;
      break;
    case static_cast<uint32_t>(DebuggerFrameKind::Reply):
      *malformed = size != 4;
      break;
    case static_cast<uint32_t>(DebuggerFrameKind::CopyData):
      *malformed = size < 8 || size > 8 + kMaxDebuggerRecordBytes;
      break;
    default:
      *malformed = true;
  }
  if (*malformed) return false;
  // False with malformed unset means more bytes are needed. Nothing has been consumed, so the next
  // call reads the same header again.
  if (in_.size() < kHeaderBytes + size) return false;
  const uint8_t* body = in_.data() + kHeaderBytes;
  // Clears the fields this kind does not carry, so a frame object reused by the caller keeps no
  // old record or reply.
  out = DebuggerFrame{};
  out.kind = static_cast<DebuggerFrameKind>(kind);
  if (out.kind == DebuggerFrameKind::Message) {
    out.message = Get32(body);
    out.wParam = Get32(body + 4);
    out.lParam = Get32(body + 8);
  } else if (out.kind == DebuggerFrameKind::Reply) {
    out.reply = static_cast<int32_t>(Get32(body));
  } else {
    out.wParam = Get32(body);
    out.dataWord = Get32(body + 4);
    out.data.assign(body + 8, body + size);
  }
  // Must come after the copies above, because body points into in_. Bytes of a following frame
  // move to the front.
  in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(kHeaderBytes + size));
  return true;
}

DebuggerReceive DebuggerTransport::Receive(DebuggerFrame& out, int timeoutMs) {
  for (;;) {
    if (fd_ < 0) return DebuggerReceive::Closed;
    bool malformed = false;
    // The buffer is tried before the socket, since one recv can bring several frames; polling
    // first could wait while a complete frame is already here.
    if (ParseOne(out, &malformed)) return DebuggerReceive::Frame;
    if (malformed) {
      Close();
      return DebuggerReceive::Closed;
    }
    // With a timeout of 0 the poll is skipped, and an idle socket shows up as EAGAIN from recv
    // below.
    if (timeoutMs != 0) {
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, timeoutMs);
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) return DebuggerReceive::Empty;
    }
    uint8_t buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      in_.insert(in_.end(), buf, buf + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return DebuggerReceive::Empty;
    // Complete frames that arrived before the end have already been returned, as the buffer is
    // parsed before each recv; only a cut frame is lost here.
    Close();  // end of stream or an error
    return DebuggerReceive::Closed;
  }
}

void SetPeerUidSource(PeerUidSource source) { gPeerUid = source; }

bool IsPeerSameUser(int fd) {
  uint32_t uid = 0;
  const bool known = gPeerUid ? gPeerUid(fd, &uid) : SoPeerCred(fd, &uid);
  // A peer whose user id cannot be read counts as a different user.
  return known && uid == static_cast<uint32_t>(::getuid());
}

std::unique_ptr<DebuggerTransport> ConnectDebuggerSocket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, which leaves at least one byte of the zeroed array
  // as terminator.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return nullptr;
  std::memcpy(addr.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  // The peer has credentials only once connected, so the check follows connect. On failure the
  // descriptor is closed by hand because no transport owns it yet.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || !IsPeerSameUser(fd)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<DebuggerTransport>(fd);
}

}  // namespace plat
