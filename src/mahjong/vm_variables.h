// The mahjong state exchange bound to the script machine's variable tables.
#pragma once
#include "mahjong/state.h"

// Finds variables by name hash and scope; an int must hold an int and an int array an
// int array (anything else is refused, never reinterpreted). A missing variable is shown
// in an error box (in product mode too); a variable of the wrong type goes to the
// script error reporter; notices go to an information box.
class MahjongVmVariables : public MahjongVariables {
 public:
  MahjongVarStatus GetInt(const MahjongVarKey& key, int32_t* value) override;
  MahjongVarStatus SetInt(const MahjongVarKey& key, int32_t value) override;
  MahjongVarStatus GetIntArray(const MahjongVarKey& key, int32_t* out, size_t room, size_t* copied) override;
  MahjongVarStatus SetIntArray(const MahjongVarKey& key, const int32_t* in, size_t room) override;
  MahjongVarStatus GetString(const MahjongVarKey& key, std::string* value) override;
  MahjongVarStatus SetString(const MahjongVarKey& key, const char* cp932) override;
  void Report(MahjongVarStatus why, const char* cp932Message) override;
  void Inform(const char* cp932Message) override;
};

// The binding the mahjong built-ins exchange through.
MahjongVariables& MahjongScriptVariables();

// The exchange of the whole state with the script variables, as every mahjong built-in
// runs it before and after its work.
void LoadMahjongState();
void StoreMahjongState();
