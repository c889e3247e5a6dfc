#pragma once
// The 3D part of the demo screen (VrlUiDemo): the generated gladiator with its helmet in the character
// preview, turning slowly, in a small panel beside the widget kit.

void drawPreviewDemo();
// Drops the preview and its models; call while the renderer still exists.
void releasePreviewDemo();

// Where the panel's picture goes on a display of the given size (for checks of the drawn frame).
struct PreviewDemoLayout {
    float x0, y0, x1, y1;
};
PreviewDemoLayout previewDemoLayout(float displayWidth, float displayHeight);

// Asset paths of the demo's models under the public root.
extern const char* const kPreviewDemoBody;
extern const char* const kPreviewDemoHelmet;
