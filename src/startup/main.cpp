// The program entry of Setup.
#include "startup/setup_main.h"

int main(int argc, char** argv) { return setup::RunSetup(argc, argv); }
