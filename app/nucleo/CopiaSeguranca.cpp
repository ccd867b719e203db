#include "Plataforma.h"
#include "CopiaSeguranca.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>

#include "AgendaDigito9.h"
#include "Configuracao.h"
#include "IBServicoCopia.h"
#include "TextoBytes.h"

namespace fs = std::filesystem;

namespace {

std::string Minusculas(std::string texto) {
  for (char& c : texto) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return texto;
}

// The folder is on the server's machine, whose system the folder's own
// separators tell ("D:\\Copias", "/srv/copias"); a bare name takes this
// machine's.
std::string JuntaCaminho(const std::string& pasta, const std::string& nome) {
  if (pasta.empty() || pasta.back() == '/' || pasta.back() == '\\') return pasta + nome;
  const bool windows = pasta.find('\\') != std::string::npos ||
                       (pasta.size() >= 2 && pasta[1] == ':' && std::isalpha(static_cast<unsigned char>(pasta[0])));
  const bool barras = pasta.find('/') != std::string::npos;
  return pasta + (windows || (!barras && Plataforma::Separador == '\\') ? "\\" : "/") + nome;
}

}  // namespace

std::string NomeArquivoCopia(const std::string& banco, const std::tm& quando, int ordem) {
  std::string nome = banco.substr(banco.find_last_of("/\\") == std::string::npos ? 0 : banco.find_last_of("/\\") + 1);
  const std::size_t ponto = nome.rfind('.');
  if (ponto != std::string::npos && ponto > 0) nome.erase(ponto);
  for (char& c : nome) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 128 || (std::isalnum(u) == 0 && c != '_' && c != '-')) c = '_';
  }
  if (nome.empty()) nome = "BANCO";
  char data[32];
  std::strftime(data, sizeof data, "%Y%m%d-%H%M%S", &quando);
  return nome + "-" + data + (ordem > 1 ? "-" + std::to_string(ordem) : "") + ".fbk";
}

bool ServidorNestaMaquina(const std::string& servidor) {
  if (servidor.empty()) return true;
  // "host/porta": the port does not change the machine.
  const std::string host = Minusculas(servidor.substr(0, servidor.find('/')));
  return host == "localhost" || host.starts_with("127.") || host == "::1" || host == "[::1]" ||
         host == Minusculas(NomeComputador());
}

void FazCopiasDeSeguranca(TMDados& dados, const std::string& pasta, ILog& log) {
  const std::time_t agora = std::time(nullptr);
  const std::tm quando = Plataforma::HoraLocal(agora);
  const CredenciaisAdministrador administrador = dados.Administrador();

  std::set<std::string> usados;  // both databases may share a name
  for (AlvoBanco alvo : {AlvoBanco::Principal, AlvoBanco::Tarifacao}) {
    const LocalBanco local = SeparaServidor(dados.Conexao(alvo).DatabaseName());
    const bool visivel = ServidorNestaMaquina(local.servidor);
    // The embedded engine takes a relative folder from this process's working
    // directory; the log names the folder it means.
    std::error_code semAbsoluto;
    const fs::path absoluta = fs::absolute(Plataforma::Caminho(pasta), semAbsoluto);
    const std::string destino = local.servidor.empty() && !semAbsoluto ? Plataforma::Texto(absoluta) : pasta;
    // The server overwrites a file that is there: a name already taken, in
    // this run or on this machine's disk, gets the next number.
    std::string arquivo;
    for (int ordem = 1;; ++ordem) {
      arquivo = JuntaCaminho(destino, NomeArquivoCopia(local.banco, quando, ordem));
      std::error_code ec;
      if (usados.count(arquivo) == 0 && !(visivel && fs::exists(Plataforma::Caminho(arquivo), ec))) break;
    }
    usados.insert(arquivo);

    const std::string banco = alvo == AlvoBanco::Principal ? "Vortalinex" : "Tarifação";
    ResultadoCopia resultado;
    try {
      TIBServicoCopia servico(local.servidor, administrador.usuario, administrador.senha);
      resultado = servico.CopiaDeSeguranca(local.banco, arquivo);
    } catch (const std::exception& e) {
      throw ECopiaSeguranca("Cópia de segurança do banco " + banco + " não feita em " + destino + ": " +
                            LinhaUnica(e.what()) + "; nenhum banco de dados foi alterado");
    }

    std::optional<std::uintmax_t> tamanho;
    std::error_code ec;
    if (visivel) {
      const std::uintmax_t n = fs::file_size(Plataforma::Caminho(arquivo), ec);
      if (!ec) tamanho = n;
    }
    std::string linha = PrefixoLog(alvo) + "cópia de segurança gravada em " + arquivo;
    if (tamanho)
      linha += " (" + std::to_string(*tamanho) + " bytes)";
    else if (resultado.bytes)
      linha += " (" + std::to_string(*resultado.bytes) + " bytes, segundo o servidor; o arquivo não está acessível "
               "desta máquina)";
    else
      linha += " (tamanho desconhecido: o servidor não o informou e o arquivo não está acessível desta máquina)";
    log.Adiciona(linha);
  }
}
