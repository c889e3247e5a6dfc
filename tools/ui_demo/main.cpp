// The widget kit's demo screen (widgets, a clip the program encodes itself, the generated gladiator
// in the character preview), started like the client with the client's own switches.
#include "platform/heap.h"
#include "shell/app.h"

int main(int argc, char** argv) {
    platform::useOneHeap();
    return clientMain(argc, argv, [](App& app) { app.showUiDemo = true; });
}
