#include "ui/fonts.h"

namespace {
float g_scale = 1.0f;
}

float uiScale() { return g_scale; }
void applyUiScale(float scale) { g_scale = scale; }
