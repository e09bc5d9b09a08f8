// Texts the mahjong engine reports, as CP932 bytes (the UTF-8 form beside each).
#pragma once

// item[%s]が発見できませんでした
inline constexpr char kMsgMahjongItemMissing[] =
    "item[%s]\202\252\224\255\214\251\202\305\202\253\202\334\202\271\202\361\202\305\202\265\202\275";
// item[%s]の型が違います
inline constexpr char kMsgMahjongItemWrongType[] =
    "item[%s]\202\314\214^\202\252\210\341\202\242\202\334\202\267";
// 役名[%s]が役の表にありません
inline constexpr char kMsgMahjongYakuUnknown[] =
    "\226\360\226\274[%s]\202\252\226\360\202\314\225\134\202\311\202\240\202\350\202\334\202\271\202\361";
