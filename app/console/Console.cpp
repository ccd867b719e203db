#include "Console.h"

#include <termios.h>
#include <unistd.h>

#include <exception>
#include <iostream>

#include "ExecucaoMigracao.h"
#include "MDados.h"
#include "Programa.h"

namespace {

// The system's boxes separate sentences with a lone carriage return, which a
// terminal would use to overwrite the line.
std::string quebrasDeTerminal(const std::string& texto) {
  std::string resultado;
  for (const std::string& linha : DivideLinhas(texto)) {
    if (!resultado.empty()) resultado += '\n';
    resultado += linha;
  }
  return resultado;
}

// Echo off for a password typed at the terminal, restored on every way out.
class SemEco {
 public:
  SemEco() : ativo_(tcgetattr(STDIN_FILENO, &anterior_) == 0) {
    if (!ativo_) return;
    termios novo = anterior_;
    novo.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &novo);
  }
  ~SemEco() {
    if (ativo_) tcsetattr(STDIN_FILENO, TCSANOW, &anterior_);
  }
  SemEco(const SemEco&) = delete;
  SemEco& operator=(const SemEco&) = delete;

 private:
  termios anterior_{};
  bool ativo_;
};

}  // namespace

TConsole::TConsole(std::istream& entrada, std::ostream& saida, std::ostream& erros, bool interativo)
    : entrada_(entrada), saida_(saida), erros_(erros), interativo_(interativo) {}

void TConsole::Adiciona(const std::string& texto) {
  for (const std::string& linha : DivideLinhas(texto)) saida_ << linha << '\n';
  saida_.flush();  // a scheduled run's log must be complete up to a crash
}

void TConsole::Caixa(const std::string& titulo, const std::string& texto) {
  saida_.flush();
  erros_ << "[" << titulo << "] " << quebrasDeTerminal(texto) << '\n';
  erros_.flush();
}

std::optional<std::string> TConsole::Pergunta(const std::string& pergunta, bool semEco) {
  erros_ << pergunta;
  erros_.flush();
  std::string resposta;
  bool lido;
  if (semEco) {
    SemEco guarda;
    lido = static_cast<bool>(std::getline(entrada_, resposta));
    erros_ << '\n';
  } else {
    lido = static_cast<bool>(std::getline(entrada_, resposta));
  }
  if (!lido) return std::nullopt;
  return resposta;
}

RespostaMensagem TConsole::MostraMensagem(const std::string& titulo, const std::string& texto,
                                          IconeMensagem icone, BotoesMensagem botoes) {
  (void)icone;  // the caption tells the kind of box on a terminal
  Caixa(titulo, texto);
  if (botoes == BotoesMensagem::Ok) return RespostaMensagem::Ok;
  if (!interativo_) {
    erros_ << "Resposta: Não (sem terminal)\n";
    return RespostaMensagem::Nao;
  }
  for (;;) {
    const auto resposta = Pergunta("Sim ou Não? [s/n] ", false);
    if (!resposta) return RespostaMensagem::Nao;
    if (*resposta == "s" || *resposta == "S" || *resposta == "sim" || *resposta == "Sim")
      return RespostaMensagem::Sim;
    if (*resposta == "n" || *resposta == "N" || *resposta == "não" || *resposta == "Não" ||
        *resposta == "nao")
      return RespostaMensagem::Nao;
  }
}

std::optional<CredenciaisAdministrador> TConsole::PedeCredenciaisAdministrador(
    const std::string& usuarioSugerido) {
  if (!interativo_) return std::nullopt;
  // The suggested name is shown and taken on Enter, as the window's dialog
  // has it filled in; the server has no administrator without a password,
  // so an empty one is the way to cancel.
  erros_ << "Administrador do banco de dados (Enter aceita o usuário sugerido; senha vazia cancela)\n";
  const auto usuario = Pergunta("Usuário [" + usuarioSugerido + "]: ", false);
  if (!usuario) return std::nullopt;
  CredenciaisAdministrador credenciais;
  credenciais.usuario = usuario->empty() ? usuarioSugerido : *usuario;
  const auto senha = Pergunta("Senha: ", true);
  if (!senha || senha->empty()) return std::nullopt;
  credenciais.senha = *senha;
  return credenciais;
}

void TConsole::MostraFalha(const std::string& mensagem) {
  Caixa(TituloAplicacao, TextoCaixaFalha(mensagem));
}

int ExecutaConsole(TConsole& console, bool simular) {
  // The window starts with these two lines in its log; the console's log
  // starts the same way.
  console.Adiciona(LinhaInicial1);
  console.Adiciona(LinhaInicial2);
  DiretorioPrograma = DiretorioDoPrograma(CaminhoProgramaEmExecucao());

  TMDados dados(console);
  MDados = &dados;
  struct Esquece {
    ~Esquece() { MDados = nullptr; }
  } esquece;

  try {
    dados.DataModuleCreate();
  } catch (const std::exception& e) {
    console.MostraFalha(e.what());
  } catch (...) {
    console.MostraFalha("");
  }
  // As in the window: declining to look for the database again ends the
  // program before the run.
  if (console.TerminoSolicitado()) return 1;

  try {
    TExecucaoMigracao execucao(dados, console, console, simular);
    switch (execucao.TimerAtivaTimer()) {
      case FimExecucao::Relatorio:
        return 0;
      case FimExecucao::RelatorioPendente:
        return 3;
      case FimExecucao::BaseNaoLocalizada:
        return 1;
    }
  } catch (const std::exception& e) {
    console.MostraFalha(e.what());
  } catch (...) {
    console.MostraFalha("");
  }
  return 2;
}
