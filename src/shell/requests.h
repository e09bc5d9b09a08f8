// The request queue between the window side (menus, function keys, window events) and the
// running scripts: one pending code, taken once per interpreter pass.
#pragma once
#include <cstdint>

constexpr int32_t REQ_LOAD_MENU = 1;
constexpr int32_t REQ_LOAD_AS = 2;
constexpr int32_t REQ_SAVE_MENU = 3;
constexpr int32_t REQ_SAVE_AS = 4;
constexpr int32_t REQ_QUICK_LOAD = 5;
constexpr int32_t REQ_QUICK_SAVE = 6;
constexpr int32_t REQ_FULL_SCREEN = 92;
constexpr int32_t REQ_WINDOW = 93;
constexpr int32_t REQ_WIDE_MODE = 94;
// REQ_EXIT (95) lives in shell/links.h.
constexpr int32_t REQ_NEXT_CHOICE = 96;
constexpr int32_t REQ_PREV_CHOICE = 97;
constexpr int32_t REQ_HELP = 98;
constexpr int32_t REQ_CONFIG = 99;
// The active request of a system menu opened without one.
constexpr int32_t REQ_MENU_WITHOUT_REQUEST = 9999;

// Script events the requests raise.
constexpr uint32_t kEventLoadMenu = 0xAAF02220u;
constexpr uint32_t kEventSaveMenu = 0x7CE76169u;
constexpr uint32_t kEventFullScreen = 0x57B19BF8u;
constexpr uint32_t kEventWindow = 0xAD050BFFu;
constexpr uint32_t kEventWideMode = 0xEDF9F4F1u;
constexpr uint32_t kEventExitDialog = 0x4A6BF175u;
constexpr uint32_t kEventNextChoice = 0x5CF65741u;
constexpr uint32_t kEventPrevChoice = 0x2BF167D7u;
constexpr uint32_t kEventHelp = 0xCA908215u;
constexpr uint32_t kEventConfig = 0x24B05F59u;
constexpr uint32_t kEventRequestCancel = 0x42629F01u;

struct RequestState {
  int32_t pending = 0;        // gPendingRequest
  int32_t active = 0;         // gActiveRequest
  int32_t last = 0;           // gLastRequest
  int32_t cancelPending = 0;  // gRequestCancelPending
};
RequestState& GetRequestState();

// All four words back to 0 (the script reset).
void ResetRequests();
// 0 when code is the request whose menu is open; else marks a cancel and gives 1.
int32_t MayRequest(int32_t code);
// Codes 92-95 always; others only while the input lock is off.
void QueueSystemRequest(int32_t code);
// MayRequest, then QueueSystemRequest on 1.
void PostSystemRequest(int32_t code);
int32_t GetLastRequest();
void SetActiveRequest(int32_t code);
void SetLastRequest(int32_t code);
// Once per pass: the cancel event when a request came while a system menu is open.
void CheckRequestCancel();
// Once per pass: carries out the pending request; -1 when a save file was prepared for
// loading (the interpreter then ends its run to load it), else 0.
int32_t DispatchSystemRequest();

// What carrying out a request calls outside the queue; tests replace them. Defaults: the
// script event with its int arguments pushed first, the save file writer and the quick
// save of the save data.
struct RequestCalls {
  void (*raiseEvent)(uint32_t hash, int32_t argc, const int32_t* args) = nullptr;
  bool (*writeSaveFile)(const char* path) = nullptr;
  bool (*quickSave)() = nullptr;
};
RequestCalls& GetRequestCalls();
void ResetRequestCalls();

// Puts the queue into the interpreter's pass, the save data's system-menu built-ins, the
// input lock and the shell's links. Safe to call more than once.
void InstallRequestQueue();
