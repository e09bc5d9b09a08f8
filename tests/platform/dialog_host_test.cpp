// The control model's notifications for list views, edit fields and disabled controls.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/dialog_host.h"

namespace {

class Recorder : public plat::Dialog {
 public:
  Recorder() {
    Add(1, plat::ControlKind::Button, "OK").enabled = false;
    plat::Control& list = Add(10, plat::ControlKind::ListView, "");
    list.rows = {{"a"}, {"b"}};
    Add(11, plat::ControlKind::Edit, "old");
  }
  void OnCommand(int32_t id, int32_t code) override { calls.emplace_back(id, code); }
  std::vector<std::pair<int32_t, int32_t>> calls;
};

TEST(DialogHostTest, ListViewEditAndDisabledControlsNotifyAsTheHostDelivers) {
  Recorder d;
  plat::DialogSession s(d);
  s.Press(1);  // disabled: nothing
  EXPECT_TRUE(d.calls.empty());
  EXPECT_EQ(d.Value(10), -1);

  s.Select(10, 1);
  s.Activate(10, 1);  // already selected: only the activation
  s.Activate(10, 0);  // a double click on another row selects it first
  s.Activate(10, 5);  // past the rows: the selection goes, nothing is activated
  using P = std::pair<int32_t, int32_t>;
  EXPECT_EQ(d.calls, (std::vector<P>{{10, plat::LVN_ITEMCHANGED},
                                      {10, plat::LVN_ITEMACTIVATE},
                                      {10, plat::LVN_ITEMCHANGED},
                                      {10, plat::LVN_ITEMACTIVATE},
                                      {10, plat::LVN_ITEMCHANGED}}));
  EXPECT_EQ(d.Value(10), -1);

  d.calls.clear();
  s.SetText(11, "new text");
  EXPECT_EQ(d.Find(11)->text, "new text");
  EXPECT_EQ(d.calls, (std::vector<P>{{11, plat::EN_CHANGE}}));
  d.Find(11)->enabled = false;
  s.SetText(11, "ignored");
  EXPECT_EQ(d.Find(11)->text, "new text");
}

}  // namespace
