// The prefix clean-up the program runs at the end of a run, written as an
// isql-fb script, so that the benchmark's other contenders run exactly the
// program's own statements: one list, never a copy of it.
#include <iostream>

#include "Digito9.h"

int main() {
  std::cout << "-- The prefix clean-up the program runs on each database at the end of a run,\n"
               "-- statement by statement, each committed on its own.\n";
  for (const std::string& comando : ComandosLimpezaPrefixos) std::cout << comando << ";\nCOMMIT;\n";
  return std::cout ? 0 : 1;
}
