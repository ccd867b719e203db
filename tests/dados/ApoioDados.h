// What the data module's tests share: a scripted user, a private
// configuration directory, and account handling on the test servers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BancoTeste.h"
#include "ContasTeste.h"
#include "IBAcesso.h"
#include "InterfaceUsuario.h"
#include "MDados.h"

// Answers message boxes and the administrator dialog from a script and
// records everything it was shown, in order.
class UsuarioRoteirizado : public IInterfaceUsuario {
 public:
  struct Caixa {
    std::string titulo;
    std::string texto;
    IconeMensagem icone;
    BotoesMensagem botoes;
  };
  struct Resposta {
    RespostaMensagem resposta;
    std::function<void()> antes;  // runs while the box is "open"
  };

  std::vector<Caixa> caixas;
  std::vector<std::string> eventos;  // "caixa:<title>", "credenciais:<suggested>", "termino"
  std::vector<std::string> sugestoes;
  int terminos = 0;

  std::deque<Resposta> respostas;
  // Each ask of the administrator dialog takes the next entry; nullopt, or
  // an empty script, is Cancel.
  std::deque<std::optional<CredenciaisAdministrador>> credenciais;

  RespostaMensagem MostraMensagem(const std::string& titulo, const std::string& texto,
                                  IconeMensagem icone, BotoesMensagem botoes) override {
    caixas.push_back({titulo, texto, icone, botoes});
    eventos.push_back("caixa:" + titulo);
    if (respostas.empty()) {
      if (botoes == BotoesMensagem::Ok) return RespostaMensagem::Ok;
      ADD_FAILURE() << "unscripted question box: " << texto;
      return RespostaMensagem::Nao;  // ends a retry loop instead of spinning
    }
    Resposta r = std::move(respostas.front());
    respostas.pop_front();
    if (r.antes) r.antes();
    return r.resposta;
  }

  std::optional<CredenciaisAdministrador> PedeCredenciaisAdministrador(
      const std::string& usuarioSugerido) override {
    eventos.push_back("credenciais:" + usuarioSugerido);
    sugestoes.push_back(usuarioSugerido);
    if (credenciais.empty()) return std::nullopt;
    auto c = std::move(credenciais.front());
    credenciais.pop_front();
    return c;
  }

  void SolicitaTermino() override {
    ++terminos;
    eventos.push_back("termino");
  }
};

// WINDIR pointing at a fresh directory for the configuration file.
class DiretorioConfiguracao {
 public:
  DiretorioConfiguracao() {
    if (const char* v = std::getenv("WINDIR")) anterior_ = v;
    char modelo[] = "/tmp/insere9-dados-XXXXXX";
    if (mkdtemp(modelo) == nullptr) throw std::runtime_error("mkdtemp failed");
    diretorio_ = modelo;
    setenv("WINDIR", diretorio_.c_str(), 1);
  }
  ~DiretorioConfiguracao() {
    if (anterior_) setenv("WINDIR", anterior_->c_str(), 1);
    else unsetenv("WINDIR");
    std::error_code ec;
    std::filesystem::remove_all(diretorio_, ec);
  }
  DiretorioConfiguracao(const DiretorioConfiguracao&) = delete;
  DiretorioConfiguracao& operator=(const DiretorioConfiguracao&) = delete;

  void Escreve(const std::string& conteudo) const { EscreveArquivo("VORTALINEX.INI", conteudo); }
  void EscreveArquivo(const std::string& nome, const std::string& conteudo) const {
    std::ofstream f(diretorio_ + "/" + nome, std::ios::binary | std::ios::trunc);
    f << conteudo;
    if (!f) throw std::runtime_error("cannot write " + nome);
  }
  const std::string& Diretorio() const { return diretorio_; }

 private:
  std::string diretorio_;
  std::optional<std::string> anterior_;
};

struct DadosConta {
  std::string primeiroNome, nomeDoMeio, sobrenome;
};

// nullopt when the server has no such account.
inline std::optional<DadosConta> Conta(const ServidorTeste& s, const std::string& usuario) {
  TIB_Connection c;
  TIB_Transaction t(c);
  TIB_Cursor q(c, t);
  c.SetDatabaseName(s.Banco("VORTALINEX"));
  c.SetUsername("SYSDBA");
  c.SetPassword(s.senhaSysdba);
  c.Connect();
  q.SQL.Add("SELECT SEC$FIRST_NAME, SEC$MIDDLE_NAME, SEC$LAST_NAME FROM SEC$USERS WHERE SEC$USER_NAME = '" +
            usuario + "'");
  q.First();
  std::optional<DadosConta> r;
  if (!q.Eof())
    r = DadosConta{q.Fields(0)->AsString(), q.Fields(1)->AsString(), q.Fields(2)->AsString()};
  q.Close();
  t.Commit();
  c.Disconnect();
  return r;
}

// The message of a login attempt that is expected to fail.
inline std::string MensagemDaFalha(const std::string& banco, const std::string& usuario,
                                   const std::string& senha) {
  TIB_Connection c;
  c.SetDatabaseName(banco);
  c.SetUsername(usuario);
  c.SetPassword(senha);
  try {
    c.Connect();
  } catch (const EIB_ISCError& e) {
    return e.what();
  }
  c.Disconnect();
  return "<the login succeeded>";
}

// The attachment's id and user, read through a data-module triple.
struct Sessao {
  std::string conexao, usuario;
};

inline Sessao SessaoAtual(TIB_Cursor& q, TIB_Transaction& t) {
  q.SQL.Clear();
  q.SQL.Add("SELECT CURRENT_CONNECTION, CURRENT_USER FROM RDB$DATABASE");
  q.First();
  Sessao s{q.Fields(0)->AsString(), q.Fields(1)->AsString()};
  q.Close();
  t.Commit();
  return s;
}


