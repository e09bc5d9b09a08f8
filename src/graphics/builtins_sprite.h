// The sprite and screen built-ins, and what the start-up installs of the sprite system.
#pragma once

// Registers the sprite built-ins (create, move, animate, order, draw, release), the
// dirty-marking switches and the screen built-ins with the dispatcher.
bool RegisterSpriteBuiltins();
// Everything the sprite system hooks into: the interpreter's frame hooks (isFrameDue,
// updateSprites, getSpriteFreezeCount) and the frontbuffer access of the page layer.
void InstallSpriteSystem();
