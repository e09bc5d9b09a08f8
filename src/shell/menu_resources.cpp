// The main menu resources and their variants, as data.
#include <cstring>
#include <initializer_list>

#include "shell/menu.h"

namespace {

// A command entry. Shortcut text follows a tab in the label, as in the F4 of 40002; it is only
// text, and no key is bound here.
MenuItem Item(uint32_t id, const char* label) {
  MenuItem m;
  m.id = id;
  m.label = label;
  return m;
}
MenuItem Sep() {
  MenuItem m;
  m.separator = true;
  return m;
}
// The id stays 0, which together with separator being false makes IsPopup true.
MenuItem Popup(const char* label, std::initializer_list<MenuItem> items, bool help = false) {
  MenuItem m;
  m.label = label;
  // Elements of an initializer list are const, so each entry is copied here with its whole
  // subtree.
  m.items = items;
  m.help = help;
  return m;
}

// Shared by both Main variants and NoConfig. Ruv and Pira spell out their own screen popup, and
// Qon has none.
MenuItem MainScreenPopup() {
  return Popup("画面設定(&S)", {Item(40002, "フルスクリーン(&F)\tF4"), Item(40003, "ウインドウ(&W)\tAlt+Enter"),
                              Item(40049, "ワイドモード(&M)"), Item(40034, "スクリーン詳細設定(&O)...")});
}

// Used by every menu but Ruv, which lists 40042 in place of 40028 and adds 40041.
MenuItem MainHelpPopup() {
  return Popup("ヘルプ(&H)",
               {Item(40028, "ヘルプ(&H)"), Item(40004, "バージョン情報(&A)..."), Item(40037, "エラーログを開く(&E)")},
               true);
}

// The first popup of the plain menu; extra adds the extended settings after the font one.
MenuItem MainFilePopup(bool extra) {
  MenuItem file = Popup("ファイル/設定(&F)", {Item(40009, "セーブ(&S)\tF2"), Item(40011, "名前を付けてセーブ(&A)\tAlt+F2"),
                                          Item(40010, "ロード(&O)\tF3"), Item(40012, "名前で指定してロード(&L)\tAlt+F3"),
                                          Sep(), Item(40007, "画面の保存(&T)...\tF5"),
                                          Item(40039, "ジョイスティック使用(&J)"), Item(40040, "ムービーを禁止(&M)"), Sep(),
                                          Item(40005, "スピード設定(&P)..."), Item(40006, "サウンド設定(&V)..."),
                                          Item(40038, "音声個別設定(&C)..."), Item(40035, "フォント設定(&F)...")});
  // Must come before the separator below, so that 40050 ends the settings group and not the
  // closing one. The popup then has 17 entries, separators included, against 16 without it.
  if (extra) file.items.push_back(Item(40050, "拡張設定(&E)"));
  file.items.push_back(Sep());
  file.items.push_back(Item(40017, "タイトルへ戻る(&B)"));
  file.items.push_back(Item(40001, "終了(&X)\tAlt+F4"));
  return file;
}

// The two variants differ only in their name and in 40050. The bar mixes popups with plain
// commands: an entry such as 40014 sits directly on it and has no children.
MenuModel Main(const char* name, bool extra) {
  MenuModel m;
  m.name = name;
  m.bar = {MainFilePopup(extra),
           MainScreenPopup(),
           Item(40014, "オートプレイ(F6)"),
           Item(40013, "既読スキップ(F7)"),
           Item(40008, "強制スキップ(F8)"),
           Item(40047, "前の選択に戻る(&P)"),
           MainHelpPopup()};
  return m;
}

// The file popup lacks the settings commands 40005, 40006, 40038 and 40035; the bar offers 40030
// instead.
MenuModel NoConfig() {
  MenuModel m;
  m.name = "VELARN_MAIN_NOCONFIG";
  m.bar = {Popup("ファイル(&F)", {Item(40009, "セーブ(&S)\tF2"), Item(40011, "名前を付けてセーブ(&A)\tAlt+F2"),
                                Item(40010, "ロード(&O)\tF3"), Item(40012, "名前で指定してロード(&L)\tAlt+F3"), Sep(),
                                Item(40007, "画面の保存(&T)...\tF5"), Item(40039, "ジョイスティック使用(&J)"),
                                Item(40040, "ムービーを禁止(&M)"), Sep(), Item(40017, "タイトルへ戻る(&B)"),
                                Item(40001, "終了(&X)\tAlt+F4")}),
           MainScreenPopup(),
           Item(40014, "オートプレイ(F6)"),
           Item(40013, "既読スキップ(F7)"),
           Item(40008, "強制スキップ(F8)"),
           Item(40030, "設定(F9)"),
           Item(40047, "前の選択に戻る(&P)"),
           MainHelpPopup()};
  return m;
}

// The same ids appear with other shortcut texts: 40009 shows F4 here and F2 elsewhere, while 40002
// shows F2. 40011, 40012, 40008 and 40047 are absent, so graying or checking them returns false
// and changes nothing, which callers must expect.
MenuModel Ruv() {
  MenuModel m;
  m.name = "VELARN_MAIN_RUV";
  m.bar = {Popup("ファイル(&F)", {Item(40009, "セーブ(&S)\tF4"), Item(40010, "ロード(&O)\tF5"), Sep(),
                                Item(40007, "画面の保存(&T)..."), Item(40039, "ジョイスティック使用(&J)"),
                                Item(40040, "ムービーを禁止(&M)"), Sep(), Item(40017, "タイトルへ戻る(&B)"),
                                Item(40001, "終了(&X)\tAlt+F4")}),
           Popup("スクリーン(&S)", {Item(40002, "フルスクリーン(&F)\tF2"), Item(40003, "ウインドウ(&W)\tAlt+Enter"),
                                  Item(40049, "ワイドモード(&M)"), Item(40034, "スクリーン詳細設定(&O)...")}),
           Item(40035, "フォント(&O)"),
           Item(40030, "コンフィグ(F3)"),
           Item(40014, "オートモード(F6)"),
           Item(40013, "スキップ(F7)"),
           Popup("ヘルプ(&H)",
                 {Item(40042, "ヘルプ(&H)\tF1"), Item(40004, "バージョン情報(&A)..."),
                  Item(40041, "ユーザーサポート(&U)..."), Item(40037, "エラーログを開く(&E)")},
                 true)};
  return m;
}

// The only menu with popups inside a popup: 40018 to 40026 lie three levels down, counting the bar
// as the first. The lookups in the menu model recurse, so these ids are found like any other.
MenuModel Pira() {
  MenuModel m;
  m.name = "VELARN_MAIN_PIRA";
  m.bar = {Popup("ファイル(&F)", {Item(40009, "セーブ(&S)\tF2"), Item(40010, "ロード(&O)\tF3"), Sep(),
                                Item(40007, "画面の保存(&T)...\tF5"), Sep(), Item(40017, "タイトルへ戻る(&B)"),
                                Item(40001, "終了(&X)\tAlt+F4")}),
           Popup("スクリーン(F4)", {Item(40002, "フルスクリーン(&F)\tF4"), Item(40003, "ウインドウ(&W)\tAlt+Enter"),
                                  Item(40049, "ワイドモード(&M)")}),
           Item(40014, "オートプレイ(F6)"),
           Item(40013, "既読スキップ(F7)"),
           Item(40015, "バックログ(F8)"),
           Popup("麻雀設定(&O)",
                 {Popup("麻雀ゲームスピード(S)", {Item(40023, "ゆっくり(&0)"), Item(40024, "普通(&1)"),
                                                Item(40025, "せっかち(&2)"), Item(40026, "瞬時(&3)")}),
                  Popup("フリーモード難易度(&L)", {Item(40018, "普通(&0)"), Item(40019, "ピリ辛(&1)"),
                                                 Item(40020, "大辛(&2)"), Item(40021, "激辛(&3)"),
                                                 Item(40022, "新宿歌舞伎町(&4)")})}),
           MainHelpPopup()};
  return m;
}

// 40014 sits in the file popup here, not on the bar, so code must address it by id and not by
// position. 40045, 40046 and 40048 exist in this menu alone.
MenuModel Qon() {
  MenuModel m;
  m.name = "VELARN_MAIN_QON";
  m.bar = {Popup("ファイル(&F)", {Item(40009, "セーブ(&S)\tF2"), Item(40010, "ロード(&O)\tF3"), Sep(),
                                Item(40014, "オートプレイ\tF6"), Item(40030, "コンフィグ(&F)...\tF9"), Sep(),
                                Item(40007, "画面の保存(&T)...\tF5"), Item(40039, "ジョイスティック使用(&J)"),
                                Item(40040, "ムービーを禁止(&M)"), Sep(), Item(40017, "タイトルへ戻る(&B)"),
                                Item(40001, "終了(&X)\tAlt+F4")}),
           Item(40045, "Qセーブ(&S)"),
           Item(40046, "Qロード(&L)"),
           Item(40013, "既読スキップ(F7)"),
           Item(40008, "強制スキップ(F8)"),
           Item(40047, "前の選択に戻る(&P)"),
           Item(40048, "次の選択に飛ぶ(&N)"),
           MainHelpPopup()};
  return m;
}

const std::vector<MenuModel>& Resources() {
  // Built at the first call and kept until the program ends. The vector is const and never grows,
  // so pointers into it stay valid, and edits to the chosen menu, made on a copy, cannot reach it.
  static const std::vector<MenuModel> resources = {Main("VELARN_MAIN", false), Main("VELARN_MAIN_EXTRAMENU", true),
                                                   NoConfig(), Ruv(), Pira(), Qon()};
  return resources;
}

}  // namespace

// The name must not be null, since strcmp reads it; FindMenuResource makes that check. The match
// is exact, including case.
const MenuModel* FindMenuResourceTable(const char* name) {
  for (const MenuModel& m : Resources())
    if (std::strcmp(m.name.c_str(), name) == 0) return &m;
  return nullptr;
}
