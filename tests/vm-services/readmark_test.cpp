#include "services_fixture.h"
