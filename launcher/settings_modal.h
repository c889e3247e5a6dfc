#pragma once
#include "launcher/launcher_settings.h"

// The settings panel over the launcher window: graphics preset, upscaler mode, FPS counter,
// fullscreen, renderer and volumes, each saved when changed. Clears open when it closes.
void drawSettingsModal(LauncherSettings& settings, bool& open);
