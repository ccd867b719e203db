// The tests' seat at the client library's edge: while an object of this
// class lives, every call the program makes into the client for a statement
// (prepare, execute, execute2, execute immediate) passes through it first.
// It records what each call runs, on which attachment, and lets a test act
// just before a statement reaches the server: make it fail as the server
// would (a status vector of its own, nothing sent), let another connection
// work at that moment, or end the process. The program under test is the
// one that ships; nothing inside it knows a test is watching.
//
// What counts as one statement is what goes out in one request: a prepared
// statement's execution, or an immediate statement. A block (EXECUTE BLOCK
// over many rows) is one statement here, however many row statements it
// carries; a row statement is seen on its own only when it runs alone.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ClienteFirebird.h"
#include "IBTipos.h"

// Raised by a watcher (BordaCliente::AntesDe) to make the statement fail
// without reaching the server: the caller gets a status vector with
// `codigo` as its error code, which the access layer reads as
// "falha simulada (código <codigo>)" with SQL code -803.
struct RecusaNaBorda {
  long codigo;
};

class BordaCliente {
 public:
  // Called before a statement runs, with its attachment's handle and its
  // text; a prepared statement's parameters are written into the text as
  // the engine's literals would be (text quoted, doubled quotes inside).
  using Vigia = std::function<void(HandleFb banco, const std::string& texto)>;

  BordaCliente();   // installs itself; one at a time
  ~BordaCliente();  // puts the client's entry points back
  BordaCliente(const BordaCliente&) = delete;
  BordaCliente& operator=(const BordaCliente&) = delete;

  // The statements that went out (or were about to, when refused) on the
  // attachment `banco`, in order; a preparation the server refused counts
  // as one.
  std::vector<std::string> Comandos(HandleFb banco) const;
  void LimpaComandos();
  // Replaces the watcher; nullptr for none. While it runs, statements of
  // the same thread pass without being watched (so that it may use a
  // connection of its own), though they are still recorded.
  void AntesDe(Vigia vigia);
  // The two phases of a distributed transaction's commit, seen before they
  // reach the client: its first phase (prepare), and the commit of a
  // transaction whose first phase went through. A watcher may refuse either
  // (RecusaNaBorda) or end the process there. Plain commits pass unwatched.
  enum class Fase { Prepara, ConfirmaPreparada };
  using VigiaFase = std::function<void(Fase fase)>;
  void AntesDeFase(VigiaFase vigia);

  // Calls made so far through the edge, by kind.
  unsigned long Preparacoes() const;
  unsigned long Execucoes() const;  // execute, execute2 and execute immediate

  // The text of a statement with its parameters written in, as the wrapper
  // records it. Exposed for the test that pins it.
  static std::string ComParametros(const std::string& texto, const XSQLDA* entrada);

 private:
  struct Comando {
    HandleFb banco = 0;
    std::string texto;
  };
  friend struct ChamadasBorda;

  mutable std::mutex trava_;
  ApiFirebird anterior_{};
  std::map<HandleFb, Comando> preparados_;  // by statement handle
  std::vector<HandleFb> transacoesPreparadas_;
  std::vector<Comando> registro_;
  Vigia vigia_;
  VigiaFase vigiaFase_;
  unsigned long preparacoes_ = 0;
  unsigned long execucoes_ = 0;
};
