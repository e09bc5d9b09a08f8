// A connected socket pair for the debugger link of headless runs and tests.
#include <sys/socket.h>
#include <unistd.h>

#include "platform/debugger_link.h"

namespace plat {

bool MakeDebuggerSocketPair(DebuggerSocketPair& out) {
  out = DebuggerSocketPair{};
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  if (!IsPeerSameUser(fds[0])) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  out.engine = std::make_unique<DebuggerTransport>(fds[0]);
  out.debugger = std::make_unique<DebuggerTransport>(fds[1]);
  return true;
}

}  // namespace plat
