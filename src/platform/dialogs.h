// Modal message boxes and the one modeless start-up notice.
#pragma once
#include <string>
#include "platform/window.h"

namespace plat {

enum class BoxButtons { Ok, RetryCancel, YesNo, OkCancel };
enum class BoxIcon { None, Stop, Exclamation, Question };
enum : int { IDOK = 1, IDCANCEL = 2, IDRETRY = 4, IDYES = 6, IDNO = 7 };

struct BoxRequest {
  WindowHandle owner = 0;  // 0 before the main window exists
  std::string textUtf8;
  std::string captionUtf8;
  BoxButtons buttons = BoxButtons::Ok;
  BoxIcon icon = BoxIcon::None;
  bool topmost = false;
};

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows the box modally and returns the ID of the pressed button.
  virtual int Show(const BoxRequest& request) = 0;
  // A modeless notice (title and one line of text); false when it cannot be shown.
  virtual bool ShowNotice(WindowHandle owner, const std::string& titleUtf8, const std::string& textUtf8) = 0;
  virtual void CloseNotice() = 0;
};

}  // namespace plat
