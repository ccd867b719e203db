/*
 * Reads the command line before and after the toolkit starts. It decides whether a window can have
 * a display and which X display to probe, and it turns the arguments into OpcoesPrograma.
 * AnalisaArgumentos stops at the first bad argument with acao Erro. AtendeSemExecutar then prints
 * help, version or the error with usage and gives each action except a run its exit status, so
 * callers run AnalisaArgumentos first and act only on a nullopt.
 */
#include "Argumentos.h"

#include <algorithm>
#include <ostream>

#ifndef INSERE9_VERSAO
#error "INSERE9_VERSAO comes from the project's version in CMake"
#endif

namespace {

// One spelling serves for matching, for slicing off the value after "=" and for the error text.
constexpr const char* OpcaoCopia = "--copia-de-seguranca";

bool ehAlheia(const OpcaoAlheia& alheia, const std::string& argumento) {
  // A name ending in '=' matches as a prefix with a non-empty value after it: "-style=" matches
  // "-style=fusion" but not "-style=" alone. Every other name must match exactly.
  if (!alheia.nome.empty() && alheia.nome.back() == '=')
    return argumento.size() > alheia.nome.size() && argumento.starts_with(alheia.nome);
  return argumento == alheia.nome;
}

}  // namespace

// True only when nothing could give the window a display: no DISPLAY, no WAYLAND_DISPLAY, no
// -display on the line, and every platform entry is xcb or wayland.
bool SemTelaParaJanela(const std::vector<std::string>& argumentos, const char* plataformaAmbiente,
                       const char* display, const char* waylandDisplay) {
  // Null and empty environment values both count as unset.
  auto preenchida = [](const char* v) { return v != nullptr && *v != '\0'; };
  std::string plataforma = preenchida(plataformaAmbiente) ? plataformaAmbiente : "";
  bool displayNaLinha = false;
  for (std::size_t i = 0; i < argumentos.size(); ++i) {
    const std::string& a = argumentos[i];
    // The last -platform on the line wins over QT_QPA_PLATFORM. A -platform or -display that is
    // the last argument, with no value after it, is ignored.
    if ((a == "-platform" || a == "--platform") && i + 1 < argumentos.size()) plataforma = argumentos[++i];
    else if ((a == "-display" || a == "--display") && i + 1 < argumentos.size()) displayNaLinha = true;
  }
  // Any named display means one may exist. Whether it answers is asked later, through
  // DisplayX11ParaJanela and TelaX11Responde.
  if (preenchida(display) || preenchida(waylandDisplay) || displayNaLinha) return false;
  if (plataforma.empty()) return true;  // the default, X11
  // "wayland;xcb", "xcb:option=...": any entry that needs no display is enough.
  std::size_t inicio = 0;
  // Walks the ';'-separated entries. The `<=` lets a trailing empty entry run once. Example:
  // "wayland;offscreen" gives "wayland", then "offscreen", which is neither xcb nor wayland, so
  // the result is false. "xcb" alone gives true.
  while (inicio <= plataforma.size()) {
    const std::size_t fim = std::min(plataforma.find(';', inicio), plataforma.size());
    const std::string entrada = plataforma.substr(inicio, fim - inicio);
    // Only the part before ':' names the plugin: "xcb:option=x" gives "xcb".
    const std::string nome = entrada.substr(0, entrada.find(':'));
    if (!nome.empty() && nome != "xcb" && !nome.starts_with("wayland")) return false;
    inicio = fim + 1;
  }
  return true;
}

// The X display that X alone would be tried on. Nullopt when no display name is known, when a
// Wayland session with WAYLAND_DISPLAY and no platform set leaves Wayland to be tried, or when
// another platform or a list is named.
std::optional<std::string> DisplayX11ParaJanela(const std::vector<std::string>& argumentos,
                                                const char* plataformaAmbiente, const char* display,
                                                const char* waylandDisplay, const char* tipoSessao) {
  auto preenchida = [](const char* v) { return v != nullptr && *v != '\0'; };
  std::string plataforma = preenchida(plataformaAmbiente) ? plataformaAmbiente : "";
  std::string nome = preenchida(display) ? display : "";
  // The bound `i + 1 < size` guarantees ++i lands on a value. A trailing option with nothing after
  // it is left alone.
  for (std::size_t i = 0; i + 1 < argumentos.size(); ++i) {
    const std::string& a = argumentos[i];
    // -display on the line replaces DISPLAY. A later -platform replaces an earlier one or
    // QT_QPA_PLATFORM.
    if (a == "-platform" || a == "--platform") plataforma = argumentos[++i];
    else if (a == "-display" || a == "--display") nome = argumentos[++i];
  }
  if (plataforma.empty()) {
    if (preenchida(tipoSessao) && std::string(tipoSessao) == "wayland" && preenchida(waylandDisplay))
      return std::nullopt;
  } else if (plataforma.substr(0, plataforma.find(':')) != "xcb") {
    return std::nullopt;  // another platform, or a list of them
  }
  if (nome.empty()) return std::nullopt;
  return nome;
}

std::vector<std::string> ArgumentosDoPrograma(int argc, const char* const* argv) {
  // Drops argv[0]. An argc of 0 or 1 gives an empty list.
  if (argc < 2) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

// One pass. The first bad argument returns at once with acao Erro and the message in erro. Help
// and version are applied only after the combination check, so "--help --historico --desfazer" is
// still an error, and so is "--help --bogus".
OpcoesPrograma AnalisaArgumentos(const std::vector<std::string>& argumentos, bool aceitaSimular,
                                 std::span<const OpcaoAlheia> alheias) {
  OpcoesPrograma opcoes;
  bool ajuda = false, versao = false;
  for (std::size_t i = 0; i < argumentos.size(); ++i) {
    const std::string& argumento = argumentos[i];
    if (argumento == "--help" || argumento == "-h") {
      ajuda = true;
    } else if (argumento == "--version") {
      versao = true;
    } else if (argumento == "--simular" && aceitaSimular) {
      opcoes.simular = true;
    } else if (argumento == "--historico") {
      opcoes.historico = true;
    } else if (argumento == "--desfazer" || argumento.starts_with("--desfazer=")) {
      opcoes.desfazer = true;
      // The run's number may follow, on its own or after "="; a word that is
      // not one is an error, never a different run undone.
      std::string numero;
      if (argumento != "--desfazer") {
        // 11 is the length of "--desfazer=", so "--desfazer=7" gives "7".
        numero = argumento.substr(11);
      } else if (i + 1 < argumentos.size() && !argumentos[i + 1].empty() && argumentos[i + 1][0] != '-') {
        numero = argumentos[++i];
      }
      // A bare "--desfazer" with no number skips validation. "--desfazer=" with nothing after it
      // is checked and rejected as empty.
      if (argumento != "--desfazer" || !numero.empty()) {
        // At most nine digits keeps stoll far from overflow, and > 0 rejects "0" and "000".
        // Example: "--desfazer=abc" gives the error "número de execução inválido: abc".
        const bool valido = !numero.empty() && numero.size() < 10 &&
                            numero.find_first_not_of("0123456789") == std::string::npos && std::stoll(numero) > 0;
        if (!valido) {
          opcoes.acao = AcaoPrograma::Erro;
          opcoes.erro = "número de execução inválido: " + numero;
          return opcoes;
        }
        opcoes.execucao = std::stoll(numero);
      }
    } else if (argumento == OpcaoCopia || argumento.starts_with(std::string(OpcaoCopia) + "=")) {
      // A backup asked for and then not made would leave a run without the
      // way back its user counted on: a missing folder starts nothing.
      std::string pasta;
      if (argumento == OpcaoCopia) {
        // The next word is taken whatever it is, even one starting with '-'. When there is none,
        // pasta stays empty and the error below follows.
        if (i + 1 < argumentos.size()) pasta = argumentos[++i];
      } else {
        // Skips the option's name and its '='.
        pasta = argumento.substr(std::string(OpcaoCopia).size() + 1);
      }
      if (pasta.empty()) {
        opcoes.acao = AcaoPrograma::Erro;
        opcoes.erro = std::string("falta o valor da opção ") + OpcaoCopia;
        return opcoes;
      }
      opcoes.pastaCopia = pasta;
    } else if (const auto alheia = std::find_if(alheias.begin(), alheias.end(),
                                                [&](const OpcaoAlheia& a) { return ehAlheia(a, argumento); });
               alheia != alheias.end()) {
      // An option that takes a value, written without '=', consumes the next word. "-display" as
      // the last argument is an error. Names ending in '=' already carry their value.
      if (alheia->comValor && alheia->nome.back() != '=') {
        if (i + 1 == argumentos.size()) {
          opcoes.acao = AcaoPrograma::Erro;
          opcoes.erro = "falta o valor da opção " + argumento;
          return opcoes;
        }
        ++i;
      }
    } else {
      opcoes.acao = AcaoPrograma::Erro;
      // A leading '-' means an unknown option; anything else, the empty string included, is an
      // unexpected argument.
      opcoes.erro = (!argumento.empty() && argumento[0] == '-' ? "opção desconhecida: "
                                                               : "argumento inesperado: ") +
                    argumento;
      return opcoes;
    }
  }
  // The bools add up as integers: "--desfazer --copia-de-seguranca /b" gives 2 > 1. --desfazer
  // with --simular stays allowed, as the usage text shows.
  if (opcoes.historico + opcoes.desfazer + !opcoes.pastaCopia.empty() > 1 ||
      (opcoes.historico && opcoes.simular)) {
    opcoes.acao = AcaoPrograma::Erro;
    opcoes.erro = "--historico, --desfazer e --copia-de-seguranca não se combinam";
    return opcoes;
  }
  // When both are given, help takes precedence over version.
  if (ajuda)
    opcoes.acao = AcaoPrograma::Ajuda;
  else if (versao)
    opcoes.acao = AcaoPrograma::Versao;
  return opcoes;
}

std::string TextoVersao(const std::string& programa) { return programa + " " + INSERE9_VERSAO; }

// The window's text leaves out --historico and --desfazer and lists its own exit statuses.
// --simular appears only when SimulacaoDisponivel is set.
std::string TextoUso(const std::string& programa, bool janela) {
  std::string texto = "Uso: " + programa + (SimulacaoDisponivel ? " [--simular]" : "") +
                      " [--copia-de-seguranca PASTA]\n       " +
                      (janela ? "" : programa + " --historico\n       " + programa + " [--simular] --desfazer [N]\n       ") +
                      programa + " --help | --version\n\n";
  texto += janela ? "Abre a janela \"Insere dígito 9 em prefixos celulares\" e faz uma execução:\n"
                  : "Faz uma execução sem janela, para uso agendado ou sem supervisão:\n";
  texto +=
      "insere o dígito 9 nos celulares dos DDDs cuja data de início passou e remove\n"
      "os números de 8 dígitos dos DDDs cuja data final passou, nos dois bancos de\n"
      "dados do VORTALINEX, que localiza pelo arquivo VORTALINEX.INI no diretório\n"
#ifdef _WIN32
      "do Windows (variável WINDIR).\n\n"
#else
      "da variável WINDIR (em /etc quando ela está vazia ou ausente).\n\n"
#endif
      "Opções:\n";
  if (SimulacaoDisponivel)
    texto += "  --simular   mostra o que a execução faria, sem alterar nenhum dos bancos\n";
  texto +=
      "  --copia-de-seguranca PASTA\n"
      "              antes da primeira alteração, grava uma cópia de segurança (gbak)\n"
      "              de cada banco na PASTA da máquina do servidor dele; sem as duas\n"
      "              cópias, nada é alterado\n";
  if (!janela)
    texto +=
        "  --historico lista as execuções registradas no diário dos bancos e o que\n"
        "              cada uma alterou, sem alterar nada\n"
        "  --desfazer [N]\n"
        "              desfaz a execução N do diário (sem N, a última não desfeita),\n"
        "              só onde as linhas ainda estão como ela as deixou\n";
  texto +=
      "  -h, --help  mostra esta ajuda e termina\n"
      "  --version   mostra o nome e a versão do programa e termina\n";
  // Every status, in the words of the manual pages.
  if (janela)
    texto +=
#ifndef _WIN32
        "\nAs opções do Qt (como -platform offscreen) são passadas ao Qt.\n"
#endif
        "\nCódigo de saída, quando a janela é fechada:\n"
        "  0   a execução converteu cada DDD devido das duas bases sem deixar nenhuma\n"
        "      linha para trás (ou a janela foi fechada antes de qualquer execução)\n"
        "  1   os bancos de dados não foram localizados, ou a pergunta sobre o banco\n"
        "      não encontrado foi respondida com Não\n"
#ifndef _WIN32
        "  2   uma falha interrompeu a execução, ou não há tela (nenhuma responde em\n"
        "      DISPLAY/WAYLAND_DISPLAY): use insere9-console\n"
#else
        "  2   uma falha interrompeu a execução\n"
#endif
        "  3   a execução chegou ao relatório, mas deixou trabalho para a próxima: um\n"
        "      DDD não convertido ou não removido, uma linha recusada pelos próprios\n"
        "      dados ou agendas das duas bases que não concordam\n"
        "  64  linha de comando inválida; nada foi executado\n";
  else
    texto +=
        "\nO registro vai para a saída padrão; as mensagens e as falhas, para a saída\n"
        "de erros. Sem terminal na entrada, cada pergunta recebe a resposta segura (Não).\n"
        "\nCódigo de saída:\n"
        "  0   a execução chegou ao relatório, e cada DDD devido das duas bases foi\n"
        "      convertido (ou teve as entradas de 8 dígitos removidas) sem nenhuma\n"
        "      linha deixada para trás; --historico e --desfazer: feito (ou nada a\n"
        "      desfazer)\n"
        "  3   a execução chegou ao relatório, mas deixou trabalho para a próxima: um\n"
        "      DDD não convertido ou não removido, uma linha recusada pelos próprios\n"
        "      dados ou agendas das duas bases que não concordam; --desfazer: linhas\n"
        "      alteradas depois da execução impediram desfazê-la (nomeadas no registro)\n"
        "  1   os bancos de dados não foram localizados\n"
        "  2   uma falha interrompeu a execução (também uma cópia de segurança pedida\n"
        "      e não feita: nada foi alterado)\n"
        "  64  linha de comando inválida; nada foi executado\n";
#ifdef _WIN32
  texto += "\nVeja LEIA-ME.txt, ao lado do programa.\n";
#else
  texto += "\nVeja man " + programa + ".\n";
#endif
  return texto;
}

// Nullopt means carry on with the run. Help and version go to saida with status 0. An error goes
// to erros with the usage text and SaidaUsoIncorreto. Each branch flushes so the text is out
// before the caller returns.
std::optional<int> AtendeSemExecutar(const OpcoesPrograma& opcoes, const std::string& programa,
                                     bool janela, std::ostream& saida, std::ostream& erros) {
  switch (opcoes.acao) {
    case AcaoPrograma::Executa:
      return std::nullopt;
    case AcaoPrograma::Ajuda:
      saida << TextoUso(programa, janela);
      saida.flush();
      return 0;
    case AcaoPrograma::Versao:
      saida << TextoVersao(programa) << '\n';
      saida.flush();
      return 0;
    case AcaoPrograma::Erro:
      // Falls out of the switch to the error output below, which is also where an acao outside
      // these four cases ends up.
      break;
  }
  erros << programa << ": " << opcoes.erro << '\n' << TextoUso(programa, janela);
  erros.flush();
  return SaidaUsoIncorreto;
}
