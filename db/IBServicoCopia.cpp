/*
 * Splits a connection string into server and database, names the service manager, and runs backup
 * and restore through it. The constructor attaches with the user and an optional password.
 * CopiaDeSeguranca and Restaura build an action request and hand it to Executa, which starts the
 * action and polls the service line by line until the output ends. The backup asks for verbose
 * output so that BytesGravados can take the byte count from it.
 */
#include "IBServicoCopia.h"

#include <cctype>

#include "ClienteFirebird.h"
#include "Interno.h"
#include "StatusFirebird.h"

LocalBanco SeparaServidor(const std::string& conexao) {
  const std::size_t doisPontos = conexao.find(':');
  // No server part; a single letter before the colon is a drive, as the
  // client takes it.
  if (doisPontos == std::string::npos || doisPontos == 0 ||
      (doisPontos == 1 && std::isalpha(static_cast<unsigned char>(conexao[0])) != 0))
    return {"", conexao};
  return {conexao.substr(0, doisPontos), conexao.substr(doisPontos + 1)};
}

std::string NomeServico(const std::string& servidor) {
  return servidor.empty() ? "service_mgr" : servidor + ":service_mgr";
}

std::optional<std::uint64_t> BytesGravados(const std::vector<std::string>& linhas) {
  static const std::string marca = " bytes written";
  // Scans from the last line back, so the latest figure wins.
  for (auto linha = linhas.rbegin(); linha != linhas.rend(); ++linha) {
    const std::size_t fim = linha->rfind(marca);
    if (fim == std::string::npos) continue;
    std::size_t inicio = fim;
    while (inicio > 0 && std::isdigit(static_cast<unsigned char>((*linha)[inicio - 1])) != 0) --inicio;
    // A marker with no digits right before it is skipped. So is a figure of more than 19 digits,
    // which keeps stoull within uint64 range. For "... 1605632 bytes written" the loop steps back
    // over 7 digits and gives 1605632.
    if (inicio == fim || fim - inicio > 19) continue;
    return std::stoull(linha->substr(inicio, fim - inicio));
  }
  return std::nullopt;
}

TIBServicoCopia::TIBServicoCopia(const std::string& servidor, const std::string& usuario,
                                 const std::string& senha) {
  const ApiFirebird& api = ClienteFirebird::Api();
  const std::string servico = NomeServico(servidor);
  std::vector<char> spb{static_cast<char>(isc_spb_version), static_cast<char>(isc_spb_current_version)};
  AdicionaCurtoServico(spb, isc_spb_user_name, usuario);
  if (!senha.empty()) AdicionaCurtoServico(spb, isc_spb_password, senha);
  ISC_STATUS_ARRAY status{};
  isc_svc_handle novo = 0;
  api.service_attach(status, 0, servico.c_str(), &novo, static_cast<unsigned short>(spb.size()), spb.data());
  ClienteFirebird::DevolveSinais();
  if (Falhou(status)) LancaErroISC(status);
  handle_ = novo;
}

TIBServicoCopia::~TIBServicoCopia() {
  if (handle_ == 0) return;
  ISC_STATUS_ARRAY status{};
  ClienteFirebird::Api().service_detach(status, &handle_);
  // The detach's status is not checked, and the handle is dropped either way.
  handle_ = 0;
}

std::vector<std::string> TIBServicoCopia::Executa(const std::vector<char>& pedido) {
  const ApiFirebird& api = ClienteFirebird::Api();
  ISC_STATUS_ARRAY status{};
  api.service_start(status, &handle_, nullptr, static_cast<unsigned short>(pedido.size()), pedido.data());
  if (Falhou(status)) LancaErroISC(status);

  // One line per request; the query waits for the next line, and an empty
  // line is the end of the service's work.
  const char itens[] = {static_cast<char>(isc_info_svc_line)};
  std::vector<char> resposta(16384);
  std::vector<std::string> linhas;
  for (;;) {
    api.service_query(status, &handle_, nullptr, 0, nullptr, sizeof itens, itens,
                      static_cast<unsigned short>(resposta.size()), resposta.data());
    if (Falhou(status)) LancaErroISC(status);
    const char* p = resposta.data();
    // A reply is the item tag, a two-byte length read by vax_integer, then the text. Any other
    // first byte ends the reading.
    if (*p != isc_info_svc_line) break;
    ++p;
    const auto tamanho = static_cast<std::size_t>(api.vax_integer(p, 2));
    p += 2;
    if (tamanho == 0) break;
    // Tag and length take 3 bytes, so the text must fit in the rest of the 16384-byte buffer.
    if (tamanho > resposta.size() - 3) break;  // a malformed answer: nothing more to read
    linhas.emplace_back(p, tamanho);
  }
  return linhas;
}

ResultadoCopia TIBServicoCopia::CopiaDeSeguranca(const std::string& banco, const std::string& arquivo) {
  std::vector<char> pedido{static_cast<char>(isc_action_svc_backup)};
  AdicionaTextoServico(pedido, isc_spb_dbname, banco);
  AdicionaTextoServico(pedido, isc_spb_bkp_file, arquivo);
  // Only the verbose output closes with the bytes written.
  pedido.push_back(static_cast<char>(isc_spb_verbose));
  return {BytesGravados(Executa(pedido))};
}

void TIBServicoCopia::Restaura(const std::string& arquivo, const std::string& banco) {
  std::vector<char> pedido{static_cast<char>(isc_action_svc_restore)};
  AdicionaTextoServico(pedido, isc_spb_bkp_file, arquivo);
  AdicionaTextoServico(pedido, isc_spb_dbname, banco);
  // isc_spb_res_create has the restore create a new database rather than replace one.
  AdicionaInteiroServico(pedido, isc_spb_options, isc_spb_res_create);
  pedido.push_back(static_cast<char>(isc_spb_verbose));
  // The lines are discarded: the polling in Executa is what waits for the restore and raises its
  // failure.
  Executa(pedido);
}
