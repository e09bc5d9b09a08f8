// Fixed texts of the text subsystem, as CP932 bytes.
#pragma once

// ＭＳ ゴシック
inline constexpr char kTemplateFace[] = "\x82l\x82r \x83S\x83V\x83" "b\x83N";
// 明朝
inline constexpr char kMincho[] = "\x96\xbe\x92\xa9";
// load_font: ファイル[%s]が存在しません
inline constexpr char kMsgLoadFontMissing[] = "load_font: \x83t\x83@\x83" "C\x83\x8b[%s]\x82\xaa\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1";
// fontout_locate: 出力先ページが存在しません
inline constexpr char kMsgFontoutLocatePage[] = "fontout_locate: \x8fo\x97\xcd\x90\xe6\x83y\x81[\x83W\x82\xaa\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1";
// fontout: 出力先ページが存在しません
inline constexpr char kMsgFontoutPage[] = "fontout: \x8fo\x97\xcd\x90\xe6\x83y\x81[\x83W\x82\xaa\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1";
// message : ページからはみ出しました
inline constexpr char kMsgPageOverflow[] = "message : \x83y\x81[\x83W\x82\xa9\x82\xe7\x82\xcd\x82\xdd\x8fo\x82\xb5\x82\xdc\x82\xb5\x82\xbd";
// console_set : ページが存在しません
inline constexpr char kMsgConsoleSetPage[] = "console_set : \x83y\x81[\x83W\x82\xaa\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1";
// ー、。，．」』）？！ぁぃぅぇぉっゃゅょゎァィゥェォャュョヮヵヶ゛゜ゝゞヽヾ〟・…：；‐】〕］｝〉》
inline constexpr char kKinsokuHeadDefault[] = "\x81[\x81" "A\x81" "B\x81" "C\x81" "D\x81v\x81x\x81j\x81H\x81I\x82\x9f\x82\xa1\x82\xa3\x82\xa5\x82\xa7\x82\xc1\x82\xe1\x82\xe3\x82\xe5\x82\xec\x83@\x83" "B\x83" "D\x83" "F\x83H\x83\x83\x83\x85\x83\x87\x83\x8e\x83\x95\x83\x96\x81J\x81K\x81T\x81U\x81R\x81S\x87\x81\x81" "E\x81" "c\x81" "F\x81G\x81]\x81z\x81l\x81n\x81p\x81r\x81t";
// 「『（【‘“〔［｛〈《
inline constexpr char kKinsokuEndDefault[] = "\x81u\x81w\x81i\x81y\x81" "e\x81g\x81k\x81m\x81o\x81q\x81s";
// 「
inline constexpr char kOpenQuote[] = "\x81u";
// 」
inline constexpr char kCloseQuote[] = "\x81v";
// （
inline constexpr char kOpenParen[] = "\x81i";
// ）
inline constexpr char kCloseParen[] = "\x81j";
// 『
inline constexpr char kOpenDQuote[] = "\x81w";
// 』
inline constexpr char kCloseDQuote[] = "\x81x";
// －
inline constexpr char kDash[] = "\x81|";
// 　
inline constexpr char kWideSpace[] = "\x81@";
// 「（
inline constexpr char kQuoteParen[] = "\x81u\x81i";
// 「『
inline constexpr char kQuoteDQuote[] = "\x81u\x81w";
// ）」
inline constexpr char kParenQuote[] = "\x81j\x81v";
// 』」
inline constexpr char kDQuoteQuote[] = "\x81x\x81v";
// 「「
inline constexpr char kQuoteQuote[] = "\x81u\x81u";
// 」」
inline constexpr char kCloseClose[] = "\x81v\x81v";
