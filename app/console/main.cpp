// insere9-console: the migration run without a window, for scheduled and
// unattended runs.
#include "Console.h"

int main(int argc, char** argv) { return PrincipalConsole(argc, argv); }
