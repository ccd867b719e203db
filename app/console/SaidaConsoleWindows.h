// The console runner's output on Windows. A console shows text as UTF-16 and
// takes bytes in its own code page, which is never UTF-8 on a technician's
// machine: the run's accented lines go through the console's UTF-16 call
// instead. Output sent to a file or a pipe stays UTF-8 bytes, as on Linux.
#pragma once

#ifdef _WIN32

#include <memory>
#include <streambuf>

// Whether standard input is a console a person types at: NUL and pipes are
// not, though the C library calls NUL a terminal.
bool EntradaEhConsole();

// A buffer that writes UTF-8 text to the console of `saida` (STD_OUTPUT_HANDLE
// or STD_ERROR_HANDLE) as UTF-16; nullptr when that handle is not a console,
// so the standard stream keeps writing bytes.
std::unique_ptr<std::streambuf> SaidaUtf16SeConsole(unsigned long saida);

// Echo of typed characters off while it lives, on a console input only.
class SemEcoConsole {
 public:
  SemEcoConsole();
  ~SemEcoConsole();
  SemEcoConsole(const SemEcoConsole&) = delete;
  SemEcoConsole& operator=(const SemEcoConsole&) = delete;

 private:
  unsigned long anterior_ = 0;
  bool ativo_ = false;
};

#endif
