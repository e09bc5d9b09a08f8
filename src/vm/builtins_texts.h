// Texts of the general built-ins, as CP932 bytes (the UTF-8 form beside each).
#pragma once

// 乱数の種に０が指定されました。
inline constexpr char kMsgRandZero[] = "\227\220\220\224\202\314\216\355\202\311\202O\202\252\216w\222\350\202\263\202\352\202\334\202\265\202\275\201B";
// 配列数は1以上を指定してください。
inline constexpr char kMsgArrayDimension[] = "\224z\227\361\220\224\202\3151\210\310\217\343\202\360\216w\222\350\202\265\202\304\202\255\202\276\202\263\202\242\201B";
// %s : 配列の要素数が多すぎます
inline constexpr char kMsgArrayTooLarge[] = "%s : \224z\227\361\202\314\227v\221f\220\224\202\252\221\275\202\267\202\254\202\334\202\267";
// get_variable : 変数[ %s ]は存在しません
inline constexpr char kMsgVariableMissing[] = "get_variable : \225\317\220\224[ %s ]\202\315\221\266\215\335\202\265\202\334\202\271\202\361";
// set_variable : [ %s ]ローカル変数は設定できません
inline constexpr char kMsgSetLocalVariable[] = "set_variable : [ %s ]\203\215\201[\203J\203\213\225\317\220\224\202\315\220\335\222\350\202\305\202\253\202\334\202\271\202\361";
// set_variable : [ %s ]変数名が間違っています
inline constexpr char kMsgSetBadVariableName[] = "set_variable : [ %s ]\225\317\220\224\226\274\202\252\212\324\210\341\202\301\202\304\202\242\202\334\202\267";
// テキストの保存
inline constexpr char kTitleSaveText[] = "\203e\203L\203X\203g\202\314\225\333\221\266";
// ファイル名が長すぎます
inline constexpr char kMsgFileNameTooLong[] = "\203t\203@\203C\203\213\226\274\202\252\222\267\202\267\202\254\202\334\202\267";
// エラーです
inline constexpr char kMsgError[] = "\203G\203\211\201[\202\305\202\267";
// %s : ファイルハンドルが正しくありません
inline constexpr char kMsgBadFileHandle[] = "%s : \203t\203@\203C\203\213\203n\203\223\203h\203\213\202\252\220\263\202\265\202\255\202\240\202\350\202\334\202\271\202\361";
// %s : ファイル名[ %s ]は使用できません
inline constexpr char kMsgNameNotConfined[] = "%s : \203t\203@\203C\203\213\226\274[ %s ]\202\315\216g\227p\202\305\202\253\202\334\202\271\202\361";
// open_url : [ %s ]は開けません
inline constexpr char kMsgUrlRefused[] = "open_url : [ %s ]\202\315\212J\202\257\202\334\202\271\202\361";
// %s : [ %s ]はスクリプトから書き込めません
inline constexpr char kMsgRegistryRefused[] = "%s : [ %s ]\202\315\203X\203N\203\212\203v\203g\202\251\202\347\217\221\202\253\215\236\202\337\202\334\202\271\202\361";
// %s : この設定ダイアログはまだ使用できません
inline constexpr char kMsgDialogUnavailable[] = "%s : \202\261\202\314\220\335\222\350\203_\203C\203A\203\215\203O\202\315\202\334\202\276\216g\227p\202\305\202\253\202\334\202\271\202\361";
