#include "IBSecurityService.h"

#include <vector>

#include "ClienteFirebird.h"
#include "StatusFirebird.h"

namespace {

void adicionaTexto(std::vector<char>& spb, char item, const std::string& valor) {
  // Service parameter items carry a two-byte little-endian length.
  spb.push_back(item);
  const std::size_t n = std::min<std::size_t>(valor.size(), 0xFFFF);
  spb.push_back(static_cast<char>(n & 0xFF));
  spb.push_back(static_cast<char>((n >> 8) & 0xFF));
  spb.insert(spb.end(), valor.begin(), valor.begin() + static_cast<std::ptrdiff_t>(n));
}

void adicionaInteiro(std::vector<char>& spb, char item, std::int32_t valor) {
  spb.push_back(item);
  const auto u = static_cast<std::uint32_t>(valor);
  for (int i = 0; i < 4; ++i) spb.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

void adicionaCurto(std::vector<char>& spb, char item, const std::string& valor) {
  // The attach block's items carry a one-byte length.
  spb.push_back(item);
  const std::size_t n = std::min<std::size_t>(valor.size(), 255);
  spb.push_back(static_cast<char>(n));
  spb.insert(spb.end(), valor.begin(), valor.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

TIBSecurityService::~TIBSecurityService() {
  try {
    SetActive(false);
  } catch (...) {
  }
}

void TIBSecurityService::SetActive(bool valor) {
  if (valor) {
    if (Active()) return;
    if (ServerName.empty()) throw EIBClientError("Server Name Missing");
    const ApiFirebird& api = ClienteFirebird::Api();
    const std::string servico = ServerName + ":service_mgr";
    std::vector<char> spb{static_cast<char>(isc_spb_version), static_cast<char>(isc_spb_current_version)};
    adicionaCurto(spb, isc_spb_user_name, Params.Values("user_name"));
    adicionaCurto(spb, isc_spb_password, Params.Values("password"));
    ISC_STATUS_ARRAY status{};
    isc_svc_handle novo = 0;
    api.service_attach(status, 0, servico.c_str(), &novo, static_cast<unsigned short>(spb.size()),
                       spb.data());
    ClienteFirebird::DevolveSinais();
    if (Falhou(status)) LancaErroServico(status);
    handle_ = novo;
  } else {
    if (!Active()) return;
    ISC_STATUS_ARRAY status{};
    ClienteFirebird::Api().service_detach(status, &handle_);
    // The handle is finished either way; a refused detach leaves nothing to retry.
    handle_ = 0;
    if (Falhou(status)) LancaErroServico(status);
  }
}

void TIBSecurityService::AddUser() {
  SecurityAction = ActionAddUser;
  if (!Active()) throw EIBClientError("Service is not active");
  std::vector<char> pedido{static_cast<char>(isc_action_svc_add_user)};
  adicionaTexto(pedido, isc_spb_sec_username, UserName);
  adicionaInteiro(pedido, isc_spb_sec_userid, UserID);
  adicionaInteiro(pedido, isc_spb_sec_groupid, GroupID);
  if (!Password.empty()) adicionaTexto(pedido, isc_spb_sec_password, Password);
  if (!FirstName.empty()) adicionaTexto(pedido, isc_spb_sec_firstname, FirstName);
  if (!MiddleName.empty()) adicionaTexto(pedido, isc_spb_sec_middlename, MiddleName);
  if (!LastName.empty()) adicionaTexto(pedido, isc_spb_sec_lastname, LastName);

  ISC_STATUS_ARRAY status{};
  ClienteFirebird::Api().service_start(status, &handle_, nullptr,
                                       static_cast<unsigned short>(pedido.size()), pedido.data());
  // The account fields are single-use: the next request starts from the name alone.
  Password.clear();
  FirstName.clear();
  MiddleName.clear();
  LastName.clear();
  UserID = 0;
  GroupID = 0;
  if (Falhou(status)) LancaErroServico(status);
}
