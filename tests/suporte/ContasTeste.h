// The product's accounts on a private test server, changed through SQL as
// its SYSDBA, for the tests that log in as the product does.
#pragma once

#include <string>

#include "BancoTeste.h"
#include "IBErros.h"
#include "MDados.h"

inline void RemoveConta(const ServidorTeste& s, const std::string& usuario) {
  try {
    ExecutaScript(s.Banco("VORTALINEX"), "DROP USER " + usuario + ";", "SYSDBA", s.senhaSysdba);
  } catch (const EIB_ISCError&) {
    // absent already
  }
}

inline void RemoveContasProduto(const ServidorTeste& s) {
  RemoveConta(s, ContasProduto::UsuarioPrincipal);
  RemoveConta(s, ContasProduto::UsuarioColetor);
}

inline void CriaConta(const ServidorTeste& s, const std::string& usuario, const std::string& senha) {
  ExecutaScript(s.Banco("VORTALINEX"), "CREATE USER " + usuario + " PASSWORD '" + senha + "';", "SYSDBA",
                s.senhaSysdba);
}

// Both product accounts present with the product's passwords.
inline void GaranteContasProduto(const ServidorTeste& s) {
  RemoveContasProduto(s);
  CriaConta(s, ContasProduto::UsuarioPrincipal, ContasProduto::SenhaPrincipal);
  CriaConta(s, ContasProduto::UsuarioColetor, ContasProduto::SenhaColetor);
}
