/*
 * Attaches to a server's service manager and asks it to add a user account. SetActive(true) builds
 * a parameter block from the user name and password in Params, attaches to ServerName's
 * service_mgr and keeps the handle; SetActive(false) detaches. AddUser needs that handle. It sends
 * an add-user request built from the account fields, clears those fields whatever the outcome, and
 * raises the server's refusal as EIBInterBaseError.
 */
#include "IBSecurityService.h"

#include <vector>

#include "ClienteFirebird.h"
#include "Interno.h"
#include "StatusFirebird.h"

// Any failure of the detach is swallowed here, where SetActive(false) would raise
// EIBInterBaseError.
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
    AdicionaCurtoServico(spb, isc_spb_user_name, Params.Values("user_name"));
    AdicionaCurtoServico(spb, isc_spb_password, Params.Values("password"));
    ISC_STATUS_ARRAY status{};
    isc_svc_handle novo = 0;
    api.service_attach(status, 0, servico.c_str(), &novo, static_cast<unsigned short>(spb.size()),
                       spb.data());
    ClienteFirebird::DevolveSinais();
    if (Falhou(status)) LancaErroServico(status);
    // The handle is stored only after a successful attach, so a refused attach leaves Active()
    // false.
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
  AdicionaTextoServico(pedido, isc_spb_sec_username, UserName);
  AdicionaInteiroServico(pedido, isc_spb_sec_userid, UserID);
  AdicionaInteiroServico(pedido, isc_spb_sec_groupid, GroupID);
  // Empty optional fields are left out of the request. The name and both IDs are always sent, the
  // IDs as 0 when unset.
  if (!Password.empty()) AdicionaTextoServico(pedido, isc_spb_sec_password, Password);
  if (!FirstName.empty()) AdicionaTextoServico(pedido, isc_spb_sec_firstname, FirstName);
  if (!MiddleName.empty()) AdicionaTextoServico(pedido, isc_spb_sec_middlename, MiddleName);
  if (!LastName.empty()) AdicionaTextoServico(pedido, isc_spb_sec_lastname, LastName);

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
  // The status is checked only after the fields are cleared, so a refused request clears them too.
  if (Falhou(status)) LancaErroServico(status);
}
