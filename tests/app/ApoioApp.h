// Fixtures of the program's tests: a product installation on embedded
// databases found through a VORTALINEX.INI, a log that records its lines and
// a user whose answers are scripted.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BancoTeste.h"
#include "InterfaceUsuario.h"

// A temporary directory holding VORTALINEX.INI; WINDIR points at it while
// the object lives.
class InstalacaoTeste {
 public:
  // The INI points the main database at `principal` and the tariffing one at
  // `tarifacao`, both by local path ("Adv" entries).
  InstalacaoTeste(const std::string& principal, const std::string& tarifacao);
  ~InstalacaoTeste();
  InstalacaoTeste(const InstalacaoTeste&) = delete;
  InstalacaoTeste& operator=(const InstalacaoTeste&) = delete;

  const std::string& Diretorio() const { return diretorio_; }
  // A path in the directory where no database is.
  std::string Ausente() const { return diretorio_ + "/NAOEXISTE.FDB"; }

 private:
  std::string diretorio_;
  std::optional<std::string> windirAnterior_;
};

// One schedule row as the product stores it; dates as 'YYYY-MM-DD'; an
// empty optional writes NULL.
struct LinhaDigito9 {
  std::optional<std::string> ddd;
  std::string inicio;
  std::optional<std::string> fim;
  int situacao;
};

// DIGITO9 with the product's definition and grants, holding `linhas` in
// that order.
void CriaDigito9(const BancoTemporario& banco, const std::vector<LinhaDigito9>& linhas);

// DIG_DDD (trimmed) and DIG_STATUS of every schedule row, in storage order.
std::vector<std::pair<std::string, std::string>> SituacoesDigito9(const BancoTemporario& banco);

// A log without a real run's closing line about the journal (and the blank
// line before it), or the one a run stopped by a failure writes: the line
// names the run, which two runs that leave the
// same tables do not share, and a preview, journaling nothing, has not.
std::vector<std::string> SemLinhaDoDiario(std::vector<std::string> log);

class LogGravado : public ILog {
 public:
  using ILog::Adiciona;
  void Adiciona(const std::string& texto, Gravidade gravidade) override {
    for (const std::string& linha : DivideLinhas(texto)) {
      linhas.push_back(linha);
      gravidades.push_back(gravidade);
    }
  }
  void Limpa() {
    linhas.clear();
    gravidades.clear();
  }
  std::vector<std::string> linhas;
  std::vector<Gravidade> gravidades;  // one per line
};

struct CaixaMostrada {
  std::string titulo;
  std::string texto;
  BotoesMensagem botoes;
};

// Answers Yes/No boxes from a queue (No once it is empty); OK boxes need no
// answer. Remembers where in the log each yield point fell.
class UsuarioRoteirizado : public IInterfaceUsuario {
 public:
  explicit UsuarioRoteirizado(const LogGravado* log = nullptr) : log_(log) {}

  RespostaMensagem MostraMensagem(const std::string& titulo, const std::string& texto,
                                  IconeMensagem, BotoesMensagem botoes) override {
    caixas.push_back({titulo, texto, botoes});
    if (botoes == BotoesMensagem::Ok) return RespostaMensagem::Ok;
    if (respostas.empty()) return RespostaMensagem::Nao;
    const RespostaMensagem r = respostas.front();
    respostas.pop_front();
    return r;
  }
  std::optional<CredenciaisAdministrador> PedeCredenciaisAdministrador(const std::string&) override {
    ++pedidosAdministrador;
    return std::nullopt;
  }
  void SolicitaTermino() override { terminoSolicitado = true; }
  void ProcessaMensagens() override {
    pontosCedidos.push_back(log_ != nullptr ? log_->linhas.size() : 0);
  }

  std::deque<RespostaMensagem> respostas;
  std::vector<CaixaMostrada> caixas;
  std::vector<std::size_t> pontosCedidos;  // log size at each yield
  int pedidosAdministrador = 0;
  bool terminoSolicitado = false;

 private:
  const LogGravado* log_;
};

// Sets an environment variable for the life of the object.
class VariavelAmbiente {
 public:
  VariavelAmbiente(const char* nome, const std::string& valor);
  ~VariavelAmbiente();
  VariavelAmbiente(const VariavelAmbiente&) = delete;
  VariavelAmbiente& operator=(const VariavelAmbiente&) = delete;

 private:
  std::string nome_;
  std::optional<std::string> anterior_;
};

// A fresh temporary directory, removed with its content.
class DiretorioTemporario {
 public:
  DiretorioTemporario();
  ~DiretorioTemporario();
  DiretorioTemporario(const DiretorioTemporario&) = delete;
  DiretorioTemporario& operator=(const DiretorioTemporario&) = delete;
  const std::string& Caminho() const { return caminho_; }

 private:
  std::string caminho_;
};
