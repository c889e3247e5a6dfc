int launcherMain(int argc, char** argv);
int main(int argc, char** argv) { return launcherMain(argc, argv); }
