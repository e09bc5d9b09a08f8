// The sprite and screen built-ins, and what the start-up installs of the sprite system.
#pragma once

// Registers the sprite built-ins (create, move, animate, order, draw, release), the
// dirty-marking switches and the screen built-ins with the dispatcher.
bool RegisterSpriteBuiltins();
// Everything the sprite system hooks into: the interpreter's frame hooks (isFrameDue,
// updateSprites, getSpriteFreezeCount), the script clock of the animations, the
// frontbuffer access of the page layer and the sprite queries of the page built-ins.
void InstallSpriteSystem();
