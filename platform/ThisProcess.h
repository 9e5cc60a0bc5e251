#pragma once

#include <string>

// The cores this process may run on (its CPU affinity, which taskset and container
// limits narrow), at least 1.
int AvailableCores();

// The running program's file, as /proc/self/exe links to it (under an interpreter such as
// valgrind the link still names the program); empty when it cannot be read.
std::string ProgramPath();
