// Texts of the save data, as CP932 bytes.
#pragma once

// エターナルフラグの読み込みに失敗しました
inline constexpr char kMsgEternalReadFailed[] = "\203G\203^\201[\203i\203\213\203t\203\211\203O\202\314\223\307\202\335\215\236\202\335\202\311\216\270\224s\202\265\202\334\202\265\202\275";
// ファイルの書き込みでエラーが発生しました
inline constexpr char kMsgSaveWriteFailed[] = "\203t\203@\203C\203\213\202\314\217\221\202\253\215\236\202\335\202\305\203G\203\211\201[\202\252\224\255\220\266\202\265\202\334\202\265\202\275";
// make_thumbnail: 作成元ページが存在しません
inline constexpr char kMsgThumbNoPage[] = "make_thumbnail: \215\354\220\254\214\263\203y\201[\203W\202\252\221\266\215\335\202\265\202\334\202\271\202\361";
// make_thumbnail: 24Bitのみのサポートです
inline constexpr char kMsgThumbOnly24[] = "make_thumbnail: 24Bit\202\314\202\335\202\314\203T\203|\201[\203g\202\305\202\267";
// ∵
inline constexpr char kTitleSeparator[] = "\201\346";
