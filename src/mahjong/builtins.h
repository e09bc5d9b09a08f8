// The thirty mahjong built-ins the scripts call by name hash.
#pragma once

// Binds them in the dispatcher; false when a hash was already bound.
bool RegisterMahjongBuiltins();
