#include "ExecucaoDiario.h"
#include "Console.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>

#include "SaidaConsoleWindows.h"
#else
#include <termios.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "Argumentos.h"
#include "ClienteFirebird.h"
#include "ExecucaoMigracao.h"
#include "MDados.h"
#include "Programa.h"
#include "Registro.h"

namespace {

Gravidade gravidadeDaCaixa(IconeMensagem icone) {
  switch (icone) {
    case IconeMensagem::Erro: return Gravidade::Falha;
    case IconeMensagem::Aviso: return Gravidade::Aviso;
    case IconeMensagem::Informacao: break;
  }
  return Gravidade::Informacao;
}

// Echo off for a password typed at the terminal, restored on every way out.
#ifdef _WIN32
using SemEco = SemEcoConsole;
#else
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
#endif

}  // namespace

bool LigadoAoDiario(int descritor) {
#ifdef _WIN32
  (void)descritor;
  return false;  // no journal on Windows
#else
  const char* valor = std::getenv("JOURNAL_STREAM");
  if (valor == nullptr) return false;
  const std::string texto = valor;
  const auto doisPontos = texto.find(':');
  if (doisPontos == std::string::npos || doisPontos == 0 || doisPontos + 1 == texto.size()) return false;
  auto numero = [](const std::string& s, unsigned long long& n) {
    if (s.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    n = std::strtoull(s.c_str(), nullptr, 10);
    return errno == 0;
  };
  unsigned long long dispositivo = 0, inode = 0;
  if (!numero(texto.substr(0, doisPontos), dispositivo) || !numero(texto.substr(doisPontos + 1), inode)) return false;
  struct stat info {};
  if (fstat(descritor, &info) != 0) return false;
  return static_cast<unsigned long long>(info.st_dev) == dispositivo &&
         static_cast<unsigned long long>(info.st_ino) == inode;
#endif
}

const char* PrefixoDiario(Gravidade gravidade) {
  switch (gravidade) {
    case Gravidade::Falha: return "<3>";
    case Gravidade::Aviso: return "<4>";
    case Gravidade::Informacao: break;
  }
  return "<6>";
}

TConsole::TConsole(std::istream& entrada, std::ostream& saida, std::ostream& erros, bool interativo,
                   SaidasDiario diario)
    : entrada_(entrada), saida_(saida), erros_(erros), interativo_(interativo), diario_(diario) {}

void TConsole::Adiciona(const std::string& texto, Gravidade gravidade) {
  const char* prefixo = diario_.saida ? PrefixoDiario(gravidade) : "";
  for (const std::string& linha : DivideLinhas(texto)) {
    saida_ << prefixo << linha << '\n';
    if (registro_ != nullptr) registro_->Adiciona(linha);
  }
  saida_.flush();  // a scheduled run's log must be complete up to a crash
}

void TConsole::Caixa(const std::string& titulo, const std::string& texto, Gravidade gravidade) {
  saida_.flush();
  const char* prefixo = diario_.erros ? PrefixoDiario(gravidade) : "";
  // The system's boxes separate sentences with a lone carriage return, which
  // a terminal would use to overwrite the line: each sentence gets a line.
  bool primeira = true;
  for (const std::string& linha : DivideLinhas(texto)) {
    erros_ << prefixo;
    if (primeira) erros_ << "[" << titulo << "] ";
    erros_ << linha << '\n';
    primeira = false;
  }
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
  // The caption tells the kind of box on a terminal; the journal is told
  // by the icon.
  const Gravidade gravidade = gravidadeDaCaixa(icone);
  Caixa(titulo, texto, gravidade);
  if (botoes == BotoesMensagem::Ok) return RespostaMensagem::Ok;
  if (!interativo_) {
    erros_ << (diario_.erros ? PrefixoDiario(gravidade) : "") << "Resposta: Não (sem terminal)\n";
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
  Caixa(TituloAplicacao, TextoCaixaFalha(mensagem), Gravidade::Falha);
  Adiciona(LinhaFalha(mensagem), Gravidade::Falha);
}

namespace {

int executa(TConsole& console, const OpcoesPrograma& opcoes) {
  // The window starts with these two lines in its log; the console's log
  // starts the same way.
  console.Adiciona(LinhaInicial1);
  console.Adiciona(LinhaInicial2);
  DiretorioPrograma = DiretorioDoPrograma(CaminhoProgramaEmExecucao());

  TMDados dados(console, &console);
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
  // A client library that could not be loaded has just been told of; the
  // run would only fail on it, and tell it, again.
  if (ClienteFirebird::FalhaAoCarregar()) return 2;

  try {
    if (opcoes.historico || opcoes.desfazer) {
      return ExecutaDiario(dados, console, opcoes.historico ? ComandoDiario::Historico : ComandoDiario::Desfazer,
                           opcoes.execucao, opcoes.simular);
    }
    TExecucaoMigracao execucao(dados, console, console, opcoes.simular);
    execucao.DefineCopiaDeSeguranca(opcoes.pastaCopia);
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

}  // namespace

int ExecutaConsole(TConsole& console, bool simular, const std::string& pastaCopia) {
  OpcoesPrograma opcoes;
  opcoes.simular = simular;
  opcoes.pastaCopia = pastaCopia;
  return ExecutaConsole(console, opcoes);
}

int ExecutaConsole(TConsole& console, const OpcoesPrograma& opcoes) {
  TRegistro registro("insere9-console", opcoes);
  console.DefineRegistro(&registro);
  const int saida = executa(console, opcoes);
  console.DefineRegistro(nullptr);
  // The file's place is told in the manual; only a log that could not be
  // kept is worth a line here.
  if (registro.Caminho().empty()) console.Adiciona(registro.LinhaFinal(), Gravidade::Aviso);
  return saida;
}

int PrincipalConsole(int argc, char** argv) {
  const OpcoesPrograma opcoes = AnalisaArgumentos(ArgumentosDoPrograma(argc, argv), SimulacaoDisponivel);
#ifdef _WIN32
  // A console gets UTF-16; a file or a pipe the same UTF-8 bytes as on Linux.
  const auto consoleSaida = SaidaUtf16SeConsole(STD_OUTPUT_HANDLE);
  const auto consoleErros = SaidaUtf16SeConsole(STD_ERROR_HANDLE);
  std::ostream saida(consoleSaida ? consoleSaida.get() : std::cout.rdbuf());
  std::ostream erros(consoleErros ? consoleErros.get() : std::cerr.rdbuf());
  if (const auto fim = AtendeSemExecutar(opcoes, "insere9-console", false, saida, erros)) return *fim;
  AdotaLocalidadeDoAmbiente();
  TConsole console(std::cin, saida, erros, EntradaEhConsole(), {false, false});
#else
  if (const auto saida = AtendeSemExecutar(opcoes, "insere9-console", false, std::cout, std::cerr))
    return *saida;
  AdotaLocalidadeDoAmbiente();
  TConsole console(std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) != 0,
                   {LigadoAoDiario(STDOUT_FILENO), LigadoAoDiario(STDERR_FILENO)});
#endif
  return ExecutaConsole(console, opcoes);
}
