/*
 * Has the file-size signal ignored before launcherMain runs, whose result becomes the exit code.
 */
#include "platform/process.h"

int launcherMain(int argc, char** argv);

int main(int argc, char** argv) {
    platform::ignoreFileSizeSignal();
    return launcherMain(argc, argv);
}
