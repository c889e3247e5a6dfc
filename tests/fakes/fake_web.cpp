#include "tests/fakes/fake_web.h"
