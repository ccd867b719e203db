#include "IBErros.h"
#include "TextoBytes.h"

#include <vector>

#include "ClienteFirebird.h"
#include "InterfaceUsuario.h"
#include "StatusFirebird.h"

namespace {

constexpr long CodigoExcecaoUsuario = -836;

// The error codes, text arguments and first system error number of a status
// vector, up to its end or its first warning.
void leVetor(const ISC_STATUS* status, ErroStatus& e) {
  for (const ISC_STATUS* p = status; *p != isc_arg_end;) {
    const ISC_STATUS tipo = *p++;
    if (tipo == isc_arg_warning) break;
    if (tipo == isc_arg_gds) {
      if (*p != 0) e.codigos.push_back(static_cast<long>(*p));
      ++p;
    } else if (tipo == isc_arg_cstring) {
      e.textos.emplace_back(reinterpret_cast<const char*>(p[1]), static_cast<std::size_t>(p[0]));
      p += 2;  // length, then text
    } else if (tipo == isc_arg_string || tipo == isc_arg_interpreted) {
      e.textos.emplace_back(reinterpret_cast<const char*>(*p++));
    } else if (tipo == isc_arg_unix) {
      if (e.erroSistema == 0) e.erroSistema = static_cast<long>(*p);
      ++p;
    } else {
      ++p;  // number, SQLSTATE...: one value
    }
  }
}
constexpr std::size_t TamanhoMaximo = 255;
constexpr std::size_t TamanhoCorte = 250;

}  // namespace

ErroStatus InterpretaStatus(const ISC_STATUS* status) {
  const ApiFirebird& api = ClienteFirebird::Api();
  ErroStatus e;
  e.errcode = (status[0] == 1) ? static_cast<long>(status[1]) : 0;
  e.sqlcode = api.sqlcode(status);
  leVetor(status, e);

  // The server's lines (each may hold breaks of its own: a trigger's text)
  // make one line, since every refusal is one line of the log; the primary
  // code closes it, once.
  std::vector<std::string> mensagens;
  std::vector<char> buffer(4096);
  const ISC_STATUS* p = status;
  while (api.interpret(buffer.data(), static_cast<unsigned>(buffer.size()), &p) > 0) {
    std::string texto = LinhaUnica(std::string(buffer.data()));
    if (!mensagens.empty() && mensagens.back() == texto) continue;
    // The place inside a block of our own that wraps a statement (the
    // journal's) says nothing to the user; a trigger's place stays.
    if (texto.rfind("At block line", 0) == 0) continue;
    mensagens.push_back(texto);
  }

  // An exception raised by the database's own code: its text alone is what
  // the user needs to read.
  if (e.sqlcode == CodigoExcecaoUsuario) {
    std::string propria;
    if (mensagens.size() > 2)
      propria = mensagens[2];
    else if (mensagens.size() == 2)
      propria = mensagens[1];
    if (!propria.empty()) {
      e.mensagem = propria;
      if (e.mensagem.size() > TamanhoMaximo) e.mensagem = e.mensagem.substr(0, TamanhoCorte) + "(...)";
      return e;
    }
  }

  std::string texto;
  for (const std::string& m : mensagens) {
    if (m.empty()) continue;
    if (!texto.empty()) texto += " / ";
    texto += m;
  }
  const std::string codigo = e.errcode != 0 ? "(código " + std::to_string(e.errcode) + ")" : "";
  // The code survives a cut: it is what tells one failure from another.
  const std::size_t junto = texto.size() + (texto.empty() || codigo.empty() ? 0 : 1) + codigo.size();
  if (junto > TamanhoMaximo)
    texto = texto.substr(0, TamanhoCorte - (codigo.empty() ? 0 : codigo.size() + 1)) + "(...)";
  e.mensagem = texto.empty() || codigo.empty() ? texto + codigo : texto + " " + codigo;
  return e;
}

void LancaErroISC(const ISC_STATUS* status) {
  ErroStatus e = InterpretaStatus(status);
  EIB_ISCError erro(e.mensagem, e.errcode, e.sqlcode, std::move(e.codigos));
  erro.Textos = std::move(e.textos);
  erro.ErroSistema = e.erroSistema;
  throw erro;
}

void LancaErroServico(const ISC_STATUS* status) {
  ErroStatus e = InterpretaStatus(status);
  throw EIBInterBaseError(e.mensagem, e.errcode);
}
