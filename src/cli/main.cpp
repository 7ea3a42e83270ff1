// The process entry of `zarvo`: the program with this build's command paths.
#include "cli/process_main.h"

int main(int argc, char** argv) { return zarvo::run_process(argc, argv, zarvo::CommandPaths{}); }
