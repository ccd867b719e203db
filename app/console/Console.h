// The console runner's presentation: log lines on standard output as they are
// appended, message boxes on standard error, questions at the terminal when
// there is one and the safe answer when there is not.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "InterfaceUsuario.h"

class TConsole : public ILog, public IInterfaceUsuario {
 public:
  // `interativo`: whether `entrada` is a person at a terminal.
  TConsole(std::istream& entrada, std::ostream& saida, std::ostream& erros, bool interativo);

  void Adiciona(const std::string& texto) override;

  RespostaMensagem MostraMensagem(const std::string& titulo, const std::string& texto,
                                  IconeMensagem icone, BotoesMensagem botoes) override;
  std::optional<CredenciaisAdministrador> PedeCredenciaisAdministrador(
      const std::string& usuarioSugerido) override;
  void SolicitaTermino() override { terminoSolicitado_ = true; }

  bool TerminoSolicitado() const { return terminoSolicitado_; }

  // A failure that no step handled, worded as the window's failure box.
  void MostraFalha(const std::string& mensagem);

 private:
  void Caixa(const std::string& titulo, const std::string& texto);
  std::optional<std::string> Pergunta(const std::string& pergunta, bool semEco);

  std::istream& entrada_;
  std::ostream& saida_;
  std::ostream& erros_;
  bool interativo_;
  bool terminoSolicitado_ = false;
};

// The whole program without a window. Returns the exit status: 0 when the
// run reached the report, 1 when the databases were not found (the run ended
// with "Base de dados não localizada", or never started because the user
// declined to look for the database again), 2 after a failure.
// `simular`: a preview run (`--simular`).
int ExecutaConsole(TConsole& console, bool simular = false);
