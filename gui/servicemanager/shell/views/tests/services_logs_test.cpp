#include "editing_fixture.h"
