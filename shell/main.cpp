#include "shell/app.h"

int main(int argc, char** argv) { return clientMain(argc, argv); }
