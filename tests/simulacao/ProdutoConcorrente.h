// A preview on a live installation: while it runs, the product keeps
// updating rows of the area codes the preview converts, each update its own
// short transaction that gives up at once on a locked row (NO WAIT). The
// preview may hold the rows of the area code it is working on, never those of
// the ones it is done with, so the product is refused only now and then.
// What the embedded and the server cases share.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "BancoTeste.h"
#include "IBAcesso.h"

// Area codes due for their insertion on both databases, each with fixed and
// mobile prefixes and, on the main one, a phonebook, large enough that the
// preview takes a while on each; their schedule rows.
void PreencheEmMassa(const BancoTemporario& principal, const BancoTemporario& tarifacao);

// Mobile prefixes of every due area code, taken in turn: each one falls on
// another area code than the one before.
std::vector<std::string> PrefixosDevidosAlternados();

// The product: one connection of its own, updating the given prefixes in
// turn, each update committed at once, until told to stop.
class ProdutoAtualizando {
 public:
  ProdutoAtualizando(const std::string& banco, const std::string& senha, std::vector<std::string> prefixos);
  ~ProdutoAtualizando();
  ProdutoAtualizando(const ProdutoAtualizando&) = delete;
  ProdutoAtualizando& operator=(const ProdutoAtualizando&) = delete;

  void Inicia();
  void Para();

  long tentativas = 0;
  long recusas = 0;  // the row was changed by another transaction not yet committed
  std::vector<std::string> outrasFalhas;

 private:
  void Atualiza(const std::string& prefixo, std::size_t i);

  std::vector<std::string> prefixos_;
  TIB_Connection conexao_;
  TIB_Transaction transacao_{conexao_};
  TIB_Cursor cursor_{conexao_, transacao_};
  std::thread fio_;
  std::atomic<bool> parar_{false};
};

// The product's share of refused updates during a preview, checked: enough
// updates for the share to mean something, no failure of another kind, and
// at most one in five refused.
void VerificaRecusas(const ProdutoAtualizando& produto);
