// Two embedded databases wired into a data module, with the engine on top,
// a log that keeps its entries, and the client's edge (BordaCliente), which
// records every statement sent to the server and can make a chosen one fail.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "BancoTeste.h"
#include "BordaCliente.h"
#include "Digito9.h"
#include "Lotes.h"
#include "MDados.h"

class LogMemoria : public ILog {
 public:
  using ILog::Adiciona;
  void Adiciona(const std::string& texto, Gravidade gravidade) override {
    entradas.push_back(texto);
    gravidades.push_back(gravidade);
  }
  std::vector<std::string> entradas;
  std::vector<Gravidade> gravidades;  // one per entry
};

// The engine never asks the user anything; any message box is recorded so
// that a test can see it happened.
class UsuarioSemResposta : public IInterfaceUsuario {
 public:
  RespostaMensagem MostraMensagem(const std::string& titulo, const std::string& texto, IconeMensagem,
                                  BotoesMensagem) override {
    mensagens.push_back(titulo + ": " + texto);
    return RespostaMensagem::Ok;
  }
  std::optional<CredenciaisAdministrador> PedeCredenciaisAdministrador(const std::string&) override {
    return std::nullopt;
  }
  void SolicitaTermino() override {}
  std::vector<std::string> mensagens;
};

// The message of a failure the edge injects with that Firebird error code.
inline std::string MensagemSimulada(long codigo) {
  return "falha simulada (código " + std::to_string(codigo) + ")";
}
// A duplicate key, the failure the edge injects unless told otherwise.
inline constexpr long CodigoFalhaSimulada = 335544665;
inline const std::string MensagemFalhaSimulada = MensagemSimulada(CodigoFalhaSimulada);

using Tabela = std::vector<std::vector<std::string>>;

// Refuses at the client's edge, as the server would, the statements of
// `conexao` that begin with `inicio`, with the error code `codigo`.
inline BordaCliente::Vigia RecusaNaBordaEm(TIB_Connection& conexao, const std::string& inicio,
                                          long codigo = CodigoFalhaSimulada) {
  return [&conexao, inicio, codigo](HandleFb banco, const std::string& texto) {
    if (banco == conexao.HandleBanco() && texto.rfind(inicio, 0) == 0) throw RecusaNaBorda{codigo};
  };
}

class AmbienteMigracao {
 public:
  // Without `esquemaPrincipal` the main database starts empty, for tests
  // that define the product tables their own way.
  explicit AmbienteMigracao(bool esquemaPrincipal = true);
  ~AmbienteMigracao();

  BancoTemporario& Banco(AlvoBanco alvo) { return alvo == AlvoBanco::Principal ? principal : tarifacao; }
  // The statements that reached (or, refused at the edge, were about to
  // reach) `alvo`'s server, in order, each with its values written in as
  // q() quotes them. A statement the engine asks about as "does it find a
  // row" is recorded as the query itself. Rows that go in blocks go as one
  // EXECUTE BLOCK: a test that follows row statements runs one by one
  // (DefineLimitesLote(UmAUm)).
  std::vector<std::string> Comandos(AlvoBanco alvo);
  void LimpaComandos() { borda.LimpaComandos(); }
  // Statements of `alvo` that begin with `inicio` fail at the edge, before
  // reaching the server, as EIB_ISCError with `codigo` and
  // MensagemSimulada(codigo). Empty: none fail.
  void FalhaEm(AlvoBanco alvo, const std::string& inicio, long codigo = CodigoFalhaSimulada);
  // Called with every statement of `alvo` before it reaches the server,
  // e.g. to let another connection act at that moment (which it may: the
  // edge does not watch the statements the action itself runs).
  void AntesDe(AlvoBanco alvo, std::function<void(const std::string&)> acao);

  // DIGITO9 with one row per (area code, status), dates in the past.
  static void CriaDigito9(const BancoTemporario& banco, const std::vector<std::pair<std::string, int>>& linhas);
  // Every row of the product tables and of DIGITO9 when present, in a fixed order.
  static Tabela Conteudo(const BancoTemporario& banco);

  // First in, last out: it sees every statement of the environment's life.
  BordaCliente borda;
  BancoTemporario principal;
  BancoTemporario tarifacao;
  UsuarioSemResposta ui;
  LogMemoria log;
  TMDados dados{ui};
  TMigracao migracao{dados, log};

 private:
  struct Falha {
    std::string inicio;
    long codigo = CodigoFalhaSimulada;
  };
  Falha falhaPrincipal_;
  Falha falhaTarifacao_;
  std::function<void(const std::string&)> acaoPrincipal_;
  std::function<void(const std::string&)> acaoTarifacao_;
};

// Every statement alone, no blocks.
inline const LimitesLote UmAUm{0, 0};
