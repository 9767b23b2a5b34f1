#include "shell/Startup.h"

int main(int argc, char** argv) { return qav::shell::runProgram(argc, argv); }
