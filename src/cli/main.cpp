// The process entry of `zarvo`: the program with this build's command paths. The allocator's
// settings come with the SQL layer (sql/allocator_settings.cpp).
#include "cli/process_main.h"

int main(int argc, char** argv) { return zarvo::run_process(argc, argv, zarvo::CommandPaths{}); }
