#pragma once

// The video clip part of the demo screen (VrlUiDemo): a clip the program encodes itself on first use,
// played in a small panel with a pause button and its progress.
void drawClipDemo();
// Stops the clip and frees its texture; call while the renderer still exists.
void releaseClipDemo();

// Where the panel's picture goes on a display of the given size (for checks of the drawn frame).
struct ClipDemoLayout {
    float x0, y0, x1, y1;
};
ClipDemoLayout clipDemoLayout(float displayWidth, float displayHeight);
