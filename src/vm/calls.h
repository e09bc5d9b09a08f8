// Calls and jumps into other objects, thread creation, and the runtime switches that
// every reset of the script state restores.
#pragma once
#include <cstddef>
#include <cstdint>

// Direct handlers (argc, discard) of call, load_library, call_sub, call_sub_str, exec
// and jump_function, and the regular handlers of thread_begin and thread_begin_child.
int32_t BuiltinCall(int32_t argc, int32_t discard);
int32_t BuiltinCallSub(int32_t argc, int32_t discard);
int32_t BuiltinCallSubStr(int32_t argc, int32_t discard);
int32_t BuiltinExec(int32_t argc, int32_t discard);
int32_t BuiltinJumpFunction(int32_t argc, int32_t discard);
int32_t BuiltinThreadBegin(int32_t argc);
int32_t BuiltinThreadBeginChild(int32_t argc);

// Clock speed 1.0 with base and offset 0, no fast-forward, skip-disable counter 0,
// input unlocked, cursor restored, read filter cleared.
void ResetRuntimeState();

// A shell folder as a path of this system: CSIDL_DESKTOP (0) and
// CSIDL_DESKTOPDIRECTORY (0x10) give the desktop folder, CSIDL_PERSONAL (5) the home
// folder. 1 on success, else 0. The owner window is not used.
int GetSpecialFolderPath(void* ownerWindow, int32_t folder, char* out, size_t outSize);
