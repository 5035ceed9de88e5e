#include "launch/entry.h"

#include <unistd.h>

// Placeholder until the command line lands.
void runHelper(int, char**, Platform&) { _exit(0); }
