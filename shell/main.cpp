#include "platform/heap.h"
#include "shell/app.h"

int main(int argc, char** argv) {
    platform::useOneHeap();
    return clientMain(argc, argv);
}
