#pragma once

float uiScale();
void applyUiScale(float scale);
