#include "sprite_fixture.h"
