// Texts of the save data, as CP932 bytes.
#pragma once

// エターナルフラグの読み込みに失敗しました
inline constexpr char kMsgEternalReadFailed[] = "\203G\203^\201[\203i\203\213\203t\203\211\203O\202\314\223\307\202\335\215\236\202\335\202\311\216\270\224s\202\265\202\334\202\265\202\275";
// ファイルの書き込みでエラーが発生しました
inline constexpr char kMsgSaveWriteFailed[] = "\203t\203@\203C\203\213\202\314\217\221\202\253\215\236\202\335\202\305\203G\203\211\201[\202\252\224\255\220\266\202\265\202\334\202\265\202\275";
// ロードに失敗しました
inline constexpr char kMsgLoadFailed[] = "\203\215\201[\203h\202\311\216\270\224s\202\265\202\334\202\265\202\275";
// make_thumbnail: 作成元ページが存在しません
inline constexpr char kMsgThumbNoPage[] = "make_thumbnail: \215\354\220\254\214\263\203y\201[\203W\202\252\221\266\215\335\202\265\202\334\202\271\202\361";
// make_thumbnail: 24Bitのみのサポートです
inline constexpr char kMsgThumbOnly24[] = "make_thumbnail: 24Bit\202\314\202\335\202\314\203T\203|\201[\203g\202\305\202\267";
// ∵
inline constexpr char kTitleSeparator[] = "\201\346";

// ---- the save and load dialogs ----
// ファイル名が長すぎます
inline constexpr char kMsgFileNameTooLong[] = "\203t\203@\203C\203\213\226\274\202\252\222\267\202\267\202\254\202\334\202\267";
// エラーです
inline constexpr char kMsgChooserError[] = "\203G\203\211\201[\202\305\202\267";
// データのロード
inline constexpr char kCaptionLoad[] = "\203f\201[\203^\202\314\203\215\201[\203h";
// データのセーブ
inline constexpr char kCaptionSave[] = "\203f\201[\203^\202\314\203Z\201[\203u";
// ロードするデータを選択してください
inline constexpr char kPromptLoad[] = "\203\215\201[\203h\202\267\202\351\203f\201[\203^\202\360\221I\221\360\202\265\202\304\202\255\202\276\202\263\202\242";
// セーブする場所を選択してください
inline constexpr char kPromptSave[] = "\203Z\201[\203u\202\267\202\351\217\352\217\212\202\360\221I\221\360\202\265\202\304\202\255\202\276\202\263\202\242";
// ロード
inline constexpr char kOkLoad[] = "\203\215\201[\203h";
// セーブ
inline constexpr char kOkSave[] = "\203Z\201[\203u";
// 章題
inline constexpr char kColumnChapter[] = "\217\315\221\350";
// コメント
inline constexpr char kColumnComment[] = "\203R\203\201\203\223\203g";
// 日時
inline constexpr char kColumnDate[] = "\223\372\216\236";
// ゲームデータ (*.sav)
inline constexpr char kChooserFilter[] = "\203Q\201[\203\200\203f\201[\203^ (*.sav)";
// データに名前を指定してセーブ
inline constexpr char kChooserTitleSave[] = "\203f\201[\203^\202\311\226\274\221O\202\360\216w\222\350\202\265\202\304\203Z\201[\203u";
// データの名前を指定してロード
inline constexpr char kChooserTitleLoad[] = "\203f\201[\203^\202\314\226\274\221O\202\360\216w\222\350\202\265\202\304\203\215\201[\203h";
// ㊥
inline constexpr char kTitleCutMark[] = "\207\206";
// %s（%s年%s月%s日 %s時%s分）.sav
inline constexpr char kProposedNameFormat[] = "%s\201i%s\224N%s\214\216%s\223\372 %s\216\236%s\225\252\201j.sav";
// The characters a file name cannot hold and their full-width forms: \ / : , ; * ? " < > |
struct FullWidthForm {
  // The key of the entry: one plain byte, compared against a single-byte character. It must not be
  // matched against the second byte of a CP932 pair, since such trail bytes can fall in the ASCII
  // range.
  char ascii;
  // Two bytes and the closing zero, so the array is exactly full. A longer literal would not
  // compile, and a shorter form would still end in a zero and can be used as a C string.
  char cp932[3];
};
// Each form is one byte longer than the character it stands for, so a name grows as it is
// converted: three such characters take 3 bytes before and 6 after, and a length limit has to be
// checked on the converted name. The octal escapes use three digits each, the most C++ reads for
// one, so neighbouring escapes cannot run together. A new entry needs the same two-byte shape.
inline constexpr FullWidthForm kFullWidthForms[] = {{'\\', "\201\217"}, {'/', "\201\136"}, {':', "\201\106"}, {',', "\201\103"}, {';', "\201\107"}, {'*', "\201\226"}, {'?', "\201\110"}, {'"', "\201\150"}, {'<', "\201\203"}, {'>', "\201\204"}, {'|', "\201\142"}};
