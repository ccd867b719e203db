// Two embedded databases wired into a data module, with the engine on top,
// a log that keeps its entries, and a statement trace per database that
// records every text sent to the server and can make a chosen one fail.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "BancoTeste.h"
#include "BordaCliente.h"
#include "Digito9.h"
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

// The message of a failure the trace injects with that Firebird error code.
inline std::string MensagemSimulada(long codigo) {
  return "falha simulada (código " + std::to_string(codigo) + ")";
}
// A duplicate key, the failure the trace injects unless told otherwise.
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
  // The texts that reached (or were about to reach) the server, in order;
  // those a block announced and then did not reach are dropped again.
  std::vector<std::string>& Comandos(AlvoBanco alvo) {
    return alvo == AlvoBanco::Principal ? comandosPrincipal_ : comandosTarifacao_;
  }
  void LimpaComandos() {
    comandosPrincipal_.clear();
    comandosTarifacao_.clear();
  }
  // Statements of `alvo` that begin with `inicio` fail before reaching the
  // server, raising EIB_ISCError with `codigo` and MensagemSimulada(codigo).
  // Empty: none fail.
  void FalhaEm(AlvoBanco alvo, const std::string& inicio, long codigo = CodigoFalhaSimulada);
  // Called with every statement of `alvo` before it reaches the server
  // (after the recording), e.g. to let another connection act at that moment.
  void AntesDe(AlvoBanco alvo, RastreioComandos acao) {
    (alvo == AlvoBanco::Principal ? acaoPrincipal_ : acaoTarifacao_) = std::move(acao);
  }

  // What the edge recorded on `alvo`'s attachment, in order.
  std::vector<std::string> ComandosNaBorda(const BordaCliente& borda, AlvoBanco alvo) {
    return borda.Comandos(dados.Conexao(alvo).HandleBanco());
  }

  // DIGITO9 with one row per (area code, status), dates in the past.
  static void CriaDigito9(const BancoTemporario& banco, const std::vector<std::pair<std::string, int>>& linhas);
  // Every row of the product tables and of DIGITO9 when present, in a fixed order.
  static Tabela Conteudo(const BancoTemporario& banco);

  BancoTemporario principal;
  BancoTemporario tarifacao;
  UsuarioSemResposta ui;
  LogMemoria log;
  TMDados dados{ui};
  TMigracao migracao{dados, log};

 private:
  std::vector<std::string> comandosPrincipal_;
  std::vector<std::string> comandosTarifacao_;
  struct Falha {
    std::string inicio;
    long codigo = CodigoFalhaSimulada;
  };
  Falha falhaPrincipal_;
  Falha falhaTarifacao_;
  RastreioComandos acaoPrincipal_;
  RastreioComandos acaoTarifacao_;
  static RastreioComandos Rastreio(std::vector<std::string>& comandos, const Falha& falha,
                                   const RastreioComandos& acao);
  static DescarteComandos Descarte(std::vector<std::string>& comandos);
};
