// The client's start-up up to its first presented frame, for the start-up benchmark: prints
// "first-frame-ns <monotonic time>" on standard output once that frame is on the screen, then
// closes as if the window was closed. Takes the client's own switches.
#include "platform/heap.h"
#include "shell/app.h"

int main(int argc, char** argv) {
    platform::useOneHeap();
    return clientMain(argc, argv, [](App& app) { app.exitAfterFirstFrame = true; });
}
