// insere9.exe: the window that runs the nine-digit migration once per start,
// on Windows. Start-up as in the Qt program: the window is made (hidden), the
// kept log opened, the data module created, which connects the main
// database and may ask its questions before the window shows; then the
// window is shown, which arms the run.
#include <windows.h>
#include <commctrl.h>

#include <exception>
#include <memory>
#include <sstream>

#include "Argumentos.h"
#include "Form1.h"
#include "MDados.h"
#include "Plataforma.h"
#include "Programa.h"
#include "ProgramaJanela.h"
#include "Registro.h"

namespace {

// A window program has no console of its own: `--help` and the like write to
// the file or pipe it was given, else to the console of whoever started it
// (a Command Prompt), as UTF-16 there.
void escreve(DWORD qual, const std::string& texto) {
  if (texto.empty()) return;
  HANDLE saida = GetStdHandle(qual);
  DWORD modo = 0;
  if (saida == nullptr || saida == INVALID_HANDLE_VALUE) {
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return;
    saida = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (saida == INVALID_HANDLE_VALUE) return;
  }
  DWORD escritos = 0;
  if (GetConsoleMode(saida, &modo)) {
    std::wstring largo = Plataforma::Largo(texto);
    WriteConsoleW(saida, largo.data(), static_cast<DWORD>(largo.size()), &escritos, nullptr);
  } else {
    WriteFile(saida, texto.data(), static_cast<DWORD>(texto.size()), &escritos, nullptr);
  }
}

int executa(const OpcoesPrograma& opcoes) {
  auto janela = std::make_unique<TForm1>();
  janela->DefineSimulacao(opcoes.simular);
  janela->DefineCopiaDeSeguranca(opcoes.pastaCopia);
  // Before the first connection: a start that ends at the not-found box is
  // a run worth keeping too.
  auto registro = std::make_unique<TRegistro>("insere9", opcoes.simular);
  janela->DefineRegistro(registro.get());
  auto dados = std::make_unique<TMDados>(*janela, janela.get());
  MDados = dados.get();
  try {
    dados->DataModuleCreate();
  } catch (const std::exception& e) {
    MostraFalha(e.what());
  } catch (...) {
    MostraFalha("");
  }

  int saida = 1;  // declining to look for the database ends as "not found"
  if (janela->Mostra()) {
    MSG mensagem;
    while (GetMessageW(&mensagem, nullptr, 0, 0) > 0) {
      TranslateMessage(&mensagem);
      DispatchMessageW(&mensagem);
    }
    saida = janela->CodigoSaida();
  }
  janela->DefineRegistro(nullptr);
  janela.reset();
  MDados = nullptr;
  dados.reset();  // DataModuleDestroy closes both connections
  return saida;
}

}  // namespace

int main() {
  OpcoesPrograma opcoes = AnalisaArgumentos(Plataforma::ArgumentosDoProcesso(), SimulacaoDisponivel);
  RecusaComandosDoDiario(opcoes);
  std::ostringstream saida, erros;
  if (const auto fim = AtendeSemExecutar(opcoes, "insere9", true, saida, erros)) {
    escreve(STD_OUTPUT_HANDLE, saida.str());
    escreve(STD_ERROR_HANDLE, erros.str());
    return *fim;
  }
  AdotaLocalidadeDoAmbiente();
  INITCOMMONCONTROLSEX controles{sizeof controles, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controles);
  try {
    return executa(opcoes);
  } catch (const std::exception& e) {
    MostraCaixaFalha(e.what());
  } catch (...) {
    MostraCaixaFalha("");
  }
  return 2;
}
