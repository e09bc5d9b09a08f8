// The link to an external script debugger: breakpoints on script lines, stops and
// steps line by line, and variable reads, over the transport of platform/debugger_link.h.
// The command line names the debugger's socket: "/DEBUG:<path>".
#pragma once
#include <cstdint>
#include <memory>

#include "platform/debugger_link.h"
#include "platform/window.h"

enum : uint32_t {
  DBG_HELLO = 0xA000,
  DBG_BYE = 0xA001,
  DBG_READY = 0xA002,
  DBG_CONTINUE = 0xA003,
  DBG_ADD_BREAKPOINT = 0xA004,
  DBG_CLEAR_BREAKPOINTS = 0xA005,
  DBG_STEP_OVER = 0xA007,
  DBG_BREAK_NEXT = 0xA008,
  DBG_STEP_IN = 0xA009,
  DBG_RESUME = 0xA00A,
  DBG_REMOVE_BREAKPOINT = 0xA00C,
  DBG_BREAK_ANY = 0xA00D,
  DBG_GET_VARIABLE = 0xA00E,
  DBG_GET_STRING = 0xA00F,
  DBG_GET_LOCAL = 0xA011,
  DBG_LOCAL_VALUE = 0xA012,
  DBG_GLOBAL_VALUE = 0xA013,
  // The link's own notice to the main window: frames are waiting on the socket.
  DBG_LINK_READABLE = 0xA0F0,
};
// The data words of the records the engine sends.
enum : uint32_t { DBG_RECORD_POSITION = 0, DBG_RECORD_VALUE = 1, DBG_RECORD_STRING = 2 };
constexpr int kMaxBreakPoints = 64;

// Start-up, once the main window exists: attaches when the command line names a socket
// whose peer is this user, then waits for the debugger's DBG_CONTINUE.
void ConnectDebugger(const char* commandLine);
// The same over a transport already connected (headless runs, tests). watch starts the
// thread that tells the main window when frames arrive; without it PollDebuggerLink
// must be called.
void AttachDebugger(std::unique_ptr<plat::DebuggerTransport> transport, bool watch);
// Non-zero while a debugger is attached.
WindowHandle GetDebuggerWindow();
void DebuggerLineHook(int32_t line);
int32_t DebuggerMessageHandler(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Handles every waiting frame; the number handled.
int PollDebuggerLink();
// Sends DBG_BYE and closes the link (process exit).
void DisconnectDebugger();
// Forgets the link and its state without a message (tests).
void ResetDebuggerLink();

bool IsDebuggerPaused();
int GetBreakPointCount();
