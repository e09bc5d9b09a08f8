// The scripted dialog host: tests queue what the player does in each dialog.
#include "platform/dialog_host.h"

namespace plat {

int32_t ScriptedDialogHost::RunModal(Dialog& dialog) {
  opened.push_back(dialog.name);
  dialog.ended = false;
  dialog.posted.clear();
  dialog.OnInit();
  DialogSession session(dialog);
  if (!scripts.empty()) {
    Script script = std::move(scripts.front());
    scripts.pop_front();
    if (!dialog.ended && script) script(session);
  }
  // Esc: the cancel command reaches the dialog even without a cancel button.
  if (!dialog.ended) dialog.OnCommand(2, BN_CLICKED);
  if (!dialog.ended) dialog.End(2);
  return dialog.endResult;
}

namespace {
DialogHost* gHost = nullptr;
}

ScriptedDialogHost& HeadlessDialogHost() {
  static ScriptedDialogHost host;
  return host;
}

DialogHost& DialogHosts() { return gHost ? *gHost : HeadlessDialogHost(); }
void SetDialogHost(DialogHost* host) { gHost = host; }

}  // namespace plat
