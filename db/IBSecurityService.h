// The server's service manager, used to add user accounts.
#pragma once

#include <cstdint>
#include <string>

#include "IBAcesso.h"
#include "IBErros.h"
#include "ListaTexto.h"

enum TSecurityAction { ActionAddUser };

// Holds at most one service-manager attachment in handle_. Copying is deleted so two objects do
// not detach the same handle.
class TIBSecurityService {
 public:
  TIBSecurityService() = default;
  ~TIBSecurityService();  // detaches; never throws
  TIBSecurityService(const TIBSecurityService&) = delete;
  TIBSecurityService& operator=(const TIBSecurityService&) = delete;

  std::string ServerName;
  // SetActive reads these two keys for the attach's credentials.
  TListaTexto Params;  // "user_name=...", "password=..."
  bool LoginPrompt = false;
  TSecurityAction SecurityAction = ActionAddUser;

  std::string UserName;
  std::string Password;
  std::string FirstName;
  std::string MiddleName;
  std::string LastName;
  std::int32_t UserID = 0;
  std::int32_t GroupID = 0;

  // A zero handle means not attached, and SetActive(false) resets it to zero even when the detach
  // is refused.
  bool Active() const { return handle_ != 0; }
  void SetActive(bool valor);
  void AddUser();

 private:
  HandleFb handle_ = 0;
};
