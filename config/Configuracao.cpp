#include "Configuracao.h"
#include "TextoBytes.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "ConfiguracaoInterna.h"
#include "LeitorIni.h"
#include "Plataforma.h"

namespace {

const char* const NomeArquivo = "VORTALINEX.INI";
const char* const SecaoPrincipal = "BD";
const char* const SecaoTarifacao = "BDTARIFACAO";

// Trimmed of bytes of code 32 or lower, as the builders judge emptiness.
bool VazioAparado(const std::string& s) { return AparaControle(s).empty(); }

ArquivoIni LeArquivo() { return ArquivoIni::Carrega(CaminhoArquivoConfiguracao()); }

}  // namespace

std::string NomeComputador() {
#ifdef _WIN32
  return Plataforma::NomeComputador();
#else
  char nome[257] = {};  // room for 256 and a NUL that gethostname may leave out
  if (gethostname(nome, 256) != 0) return "";
  return std::string(nome);  // ends at the first NUL
#endif
}

std::string RemoveBarrasIniciais(const std::string& s) {
  std::string r = s;
  for (int i = 0; i < 2 && !r.empty() && r.front() == '\\'; ++i) r.erase(0, 1);
  return r;
}

std::string ServidorPadrao(const std::string& nomeComputador) {
  return "\\\\" + MaiusculasAscii(nomeComputador);
}

std::string MontaCaminhoDaSecao(const ArquivoIni& ini, const std::string& secao,
                                const std::string& aliasPadrao, const std::string& nomeComputador) {
  const std::string alias = ini.Le(secao, "Alias", aliasPadrao);
  std::string resultado;
  std::string servidor = RemoveBarrasIniciais(ini.Le(secao, "Server", ServidorPadrao(nomeComputador)));
  if (ini.LeInteiro(secao, "Adv", 0) != 0) {
    servidor = RemoveBarrasIniciais(ini.Le(secao, "AdvServer", ""));
    if (!VazioAparado(servidor)) servidor += ":";
    resultado = servidor + ini.Le(secao, "AdvPath", "");
  }
  if (resultado.empty()) {
    if (VazioAparado(servidor))
      resultado = "127.0.0.1:" + alias;
    else
      resultado = servidor + ":" + alias;
  }
  return resultado;
}

std::string SecaoTarifas(const ArquivoIni& ini) {
  return ini.Le(SecaoTarifacao, "Server", "").empty() ? SecaoPrincipal : SecaoTarifacao;
}

std::string MontaCaminhoBancoDados() {
  return MontaCaminhoDaSecao(LeArquivo(), SecaoPrincipal, "VORTALINEX", NomeComputador());
}

std::string MontaCaminhoBancoTarifas() {
  const ArquivoIni ini = LeArquivo();
  return MontaCaminhoDaSecao(ini, SecaoTarifas(ini), "TARIFACAO", NomeComputador());
}

std::string LeTextoConfiguracao(const std::string& secao, const std::string& chave,
                                const std::string& padrao) {
  return LeArquivo().Le(secao, chave, padrao);
}

std::string ServidorBancoDados() {
  return RemoveBarrasIniciais(
      LeTextoConfiguracao(SecaoPrincipal, "Server", ServidorPadrao(NomeComputador())));
}

std::string DiretorioConfiguracao() {
#ifdef _WIN32
  // The Windows folder: WINDIR, or the one the system names when it is empty.
  return Plataforma::PastaWindows();
#else
  const char* windir = std::getenv("WINDIR");
  return (windir != nullptr && *windir != '\0') ? std::string(windir) : std::string("/etc");
#endif
}

std::string CaminhoArquivoConfiguracao() {
  namespace fs = std::filesystem;
  const fs::path diretorio = Plataforma::Caminho(DiretorioConfiguracao());
  const fs::path exato = diretorio / NomeArquivo;
  std::error_code ec;
  // The entry itself, not what it points to: a link without a target under
  // the exact name is that name's file, and is reported as not read.
  if (fs::exists(fs::symlink_status(exato, ec))) return Plataforma::Texto(exato);

  // Windows finds the file whatever the case of its name; here a file copied
  // from there may well be called vortalinex.ini.
  std::vector<std::string> candidatos;
  for (fs::directory_iterator it(diretorio, ec), fim; !ec && it != fim; it.increment(ec)) {
    const std::string nome = Plataforma::Texto(it->path().filename());
    if (IguaisSemCaixa(nome, NomeArquivo)) candidatos.push_back(Plataforma::Texto(it->path()));
  }
  if (candidatos.empty()) return Plataforma::Texto(exato);
  std::sort(candidatos.begin(), candidatos.end());  // the same choice on every call
  return candidatos.front();
}

std::string AvisoArquivoConfiguracao() {
  const std::string caminho = CaminhoArquivoConfiguracao();
  std::string motivo;
  ArquivoIni::Carrega(caminho, motivo);
  if (motivo.empty()) return "";
  return "O arquivo de configuração \"" + caminho + "\" não foi lido (" + motivo + ").";
}

std::string LinhaProcuraConfiguracao() {
  namespace fs = std::filesystem;
  const std::string inicio = std::string("Procurado ") + NomeArquivo + " em " + DiretorioConfiguracao() + ": ";
  const fs::path caminho = Plataforma::Caminho(CaminhoArquivoConfiguracao());
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(caminho, ec))) return inicio + "não encontrado";
  const std::string nome = Plataforma::Texto(caminho.filename());
  const std::string achado = nome == NomeArquivo ? "encontrado" : "encontrado como " + nome;
  std::string motivo;
  ArquivoIni::Carrega(Plataforma::Texto(caminho), motivo);
  if (!motivo.empty()) return inicio + achado + ", mas não lido (" + motivo + ")";
  return inicio + achado;
}
