#pragma once
#include <imgui.h>

// Flickering torch glows: queued on a draw list while the UI is built, drawn additively by a
// draw-list callback when that list is rendered.

// Empties this frame's glows. Called once at the start of a screen's frame, never between
// building and rendering the draw lists (callbacks name their glow by its place in the list).
void beginTorchFrame();
// Queues one glow centred at (x, y). Nothing is queued without a draw list, with a half size
// below 1 or with an intensity of 0.01 or less.
void drawTorchLight(ImDrawList* drawList, float centreX, float centreY, float halfWidth,
                    float halfHeight, float red, float green, float blue, float intensity);
void torchDrawCallback(const ImDrawList* parentList, const ImDrawCmd* command);

// Number of glows queued this frame, and the centre of the index-th (tests look where they burn).
int torchCount();
ImVec2 torchCentre(int index);
// Seconds that animate the flame; the window library's clock unless a test sets another.
void setTorchClock(double (*clock)());

// Deletes the glow's GL program while its context is still current, or its Vulkan pipeline while
// the device exists (at shutdown); the next glow builds them again.
void releaseTorchResources();
