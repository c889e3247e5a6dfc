#include "app/shell/app.h"
