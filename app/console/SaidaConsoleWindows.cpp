/*
 * Turns UTF-8 text written to a standard stream into UTF-16 console writes when the handle is a
 * console, and turns off input echo for hidden typing. ehConsole decides for all three entry
 * points. BufferConsole gathers bytes and, on a flush or once 4096 bytes are pending, converts
 * only the prefix that ends on a whole UTF-8 sequence, keeping a cut character for the next flush.
 */
#include "SaidaConsoleWindows.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "Plataforma.h"

namespace {

bool ehConsole(HANDLE h) {
  DWORD modo = 0;
  // A handle counts as a console only if it is a character device and GetConsoleMode also accepts
  // it, which is how NUL is told apart.
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &modo);
}

// How many leading bytes of `texto` end on a whole UTF-8 sequence: a line
// may be flushed with a character cut in two, whose rest comes next.
std::size_t inteiros(const std::string& texto) {
  std::size_t fim = texto.size();
  std::size_t volta = 0;
  while (volta < 3 && volta < fim && (static_cast<unsigned char>(texto[fim - 1 - volta]) & 0xC0) == 0x80) ++volta;
  // Only continuation bytes, or an empty string: there is no lead byte to wait for, so everything
  // is passed on.
  if (volta == fim) return fim;
  const auto inicio = static_cast<unsigned char>(texto[fim - 1 - volta]);
  const std::size_t tamanho = inicio >= 0xF0 ? 4 : inicio >= 0xE0 ? 3 : inicio >= 0xC0 ? 2 : 1;
  // For example, "a\xC3" gives volta 0 and a lead that needs 2 bytes, so 1 is returned and the
  // lone lead byte waits in pendente_.
  return tamanho > volta + 1 ? fim - 1 - volta : fim;
}

class BufferConsole : public std::streambuf {
 public:
  explicit BufferConsole(HANDLE h) : h_(h) {}
  // Writes what is still pending when the buffer dies, so the stream's last text reaches the
  // console.
  ~BufferConsole() override { sync(); }

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) pendente_ += static_cast<char>(c);
    // Past 4096 pending bytes the text is written without waiting for the stream to flush.
    if (pendente_.size() >= 4096) sync();
    return traits_type::not_eof(c);
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pendente_.append(s, static_cast<std::size_t>(n));
    if (pendente_.size() >= 4096) sync();
    return n;
  }

  // Writes in chunks of at most 8192 wide characters; a failed or zero-length write makes sync
  // return -1 to the stream.
  int sync() override {
    const std::size_t n = inteiros(pendente_);
    const std::wstring texto = Plataforma::Largo(pendente_.substr(0, n));
    pendente_.erase(0, n);
    std::size_t feito = 0;
    while (feito < texto.size()) {
      DWORD escritos = 0;
      const DWORD parte = static_cast<DWORD>(std::min<std::size_t>(texto.size() - feito, 8192));
      if (!WriteConsoleW(h_, texto.data() + feito, parte, &escritos, nullptr) || escritos == 0) return -1;
      feito += escritos;
    }
    return 0;
  }

 private:
  HANDLE h_;
  std::string pendente_;
};

}  // namespace

bool EntradaEhConsole() { return ehConsole(GetStdHandle(STD_INPUT_HANDLE)); }

std::unique_ptr<std::streambuf> SaidaUtf16SeConsole(unsigned long saida) {
  const HANDLE h = GetStdHandle(saida);
  if (!ehConsole(h)) return nullptr;
  return std::make_unique<BufferConsole>(h);
}

// ehConsole discards the mode it reads, so the mode is read again here and saved for the
// destructor.
SemEcoConsole::SemEcoConsole() {
  const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  DWORD modo = 0;
  ativo_ = ehConsole(h) && GetConsoleMode(h, &modo);
  if (!ativo_) return;
  anterior_ = modo;
  // Clears only the echo flag, keeping line input and the rest of the saved mode.
  SetConsoleMode(h, modo & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
}

SemEcoConsole::~SemEcoConsole() {
  if (ativo_) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), anterior_);
}
