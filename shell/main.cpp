/*
 * Applies two process-wide platform settings, then hands the arguments to clientMain.
 */
#include "platform/heap.h"
#include "platform/process.h"
#include "shell/app.h"

int main(int argc, char** argv) {
    platform::useOneHeap();
    platform::ignoreFileSizeSignal();
    return clientMain(argc, argv);
}
