#include "ClienteFirebird.h"

#include <dlfcn.h>
#include <signal.h>

#include <cstdlib>
#include <mutex>

#include "IBErros.h"

namespace {

constexpr int SinaisDeFim[] = {SIGINT, SIGTERM};

struct Estado {
  std::mutex trava;
  std::vector<std::string> candidatos = ClienteFirebird::CandidatosPadrao();
  bool carregada = false;
  ApiFirebird api{};
  bool sinalPadrao[2] = {false, false};  // per SinaisDeFim, as found at load time
};

Estado& estado() {
  static Estado e;
  return e;
}

using FuncaoShutdown = decltype(&fb_shutdown);
FuncaoShutdown shutdownCliente = nullptr;

// The client library runs threads of its own (network, embedded engine); end
// them in order before the process tears its statics down.
void encerraCliente() {
  // A bounded wait: a server that stopped answering must not hold the exit.
  if (shutdownCliente != nullptr) shutdownCliente(5000, fb_shutrsn_app_stopped);
}

template <typename F>
bool resolve(void* biblioteca, const char* nome, F& destino) {
  destino = reinterpret_cast<F>(dlsym(biblioteca, nome));
  return destino != nullptr;
}

bool resolveTudo(void* b, ApiFirebird& a) {
  return resolve(b, "isc_attach_database", a.attach_database) &&
         resolve(b, "isc_detach_database", a.detach_database) &&
         resolve(b, "isc_create_database", a.create_database) &&
         resolve(b, "isc_drop_database", a.drop_database) &&
         resolve(b, "isc_start_transaction", a.start_transaction) &&
         resolve(b, "isc_commit_transaction", a.commit_transaction) &&
         resolve(b, "isc_rollback_transaction", a.rollback_transaction) &&
         resolve(b, "isc_dsql_allocate_statement", a.dsql_allocate_statement) &&
         resolve(b, "isc_dsql_prepare", a.dsql_prepare) &&
         resolve(b, "isc_dsql_describe", a.dsql_describe) &&
         resolve(b, "isc_dsql_sql_info", a.dsql_sql_info) &&
         resolve(b, "isc_dsql_execute", a.dsql_execute) &&
         resolve(b, "isc_dsql_execute_immediate", a.dsql_execute_immediate) &&
         resolve(b, "isc_dsql_fetch", a.dsql_fetch) &&
         resolve(b, "isc_dsql_free_statement", a.dsql_free_statement) &&
         resolve(b, "fb_interpret", a.interpret) && resolve(b, "isc_sqlcode", a.sqlcode) &&
         resolve(b, "isc_vax_integer", a.vax_integer) &&
         resolve(b, "isc_service_attach", a.service_attach) &&
         resolve(b, "isc_service_detach", a.service_detach) &&
         resolve(b, "isc_service_start", a.service_start);
}

}  // namespace

// In sanitizer builds: what the client library, its embedded engine and the
// window's libraries keep for the life of the process (ICU collations, plugin
// registries, font caches) is not a leak of ours. Ignored by builds without LeakSanitizer.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libicuuc.so\nleak:libicui18n.so\nleak:libfbclient.so\nleak:libEngine12.so\n"
         "leak:libSrp.so\nleak:libtommath.so\nleak:libtomcrypt.so\n"
         "leak:add_to_global_resize\nleak:_dl_map_object\nleak:_dl_new_object\n"
         // The window's toolkit start-up and font caches, kept until exit.
         "leak:libglib-2.0.so\nleak:libfontconfig.so\n";
}

// The client library unloads plugin modules of its own while it runs; the
// leak checker then trips over their stale thread-local blocks, so it leaves
// thread-local storage out of its scan (and the loader's own tables with it).
extern "C" const char* __lsan_default_options() { return "print_suppressions=0:use_tls=0"; }

namespace ClienteFirebird {

std::vector<std::string> CandidatosPadrao() {
  return {"libfbclient.so.2", "libfbclient.so", "libgds.so"};
}

void DefineCandidatos(std::vector<std::string> nomes) {
  Estado& e = estado();
  std::lock_guard<std::mutex> g(e.trava);
  if (!e.carregada) e.candidatos = std::move(nomes);
}

const ApiFirebird& Api() {
  Estado& e = estado();
  std::lock_guard<std::mutex> g(e.trava);
  if (!e.carregada) {
    for (int i = 0; i < 2; ++i) {
      struct sigaction atual {};
      e.sinalPadrao[i] = sigaction(SinaisDeFim[i], nullptr, &atual) == 0 && atual.sa_handler == SIG_DFL &&
                         (atual.sa_flags & SA_SIGINFO) == 0;
    }
    for (const std::string& nome : e.candidatos) {
      // Kept loaded for the life of the program: never dlclose'd.
      void* b = dlopen(nome.c_str(), RTLD_NOW | RTLD_GLOBAL);
      if (b == nullptr) continue;
      ApiFirebird api{};
      if (resolveTudo(b, api)) {
        e.api = api;
        e.carregada = true;
        shutdownCliente = reinterpret_cast<FuncaoShutdown>(dlsym(b, "fb_shutdown"));
        std::atexit(encerraCliente);
        break;
      }
    }
    if (!e.carregada) throw EIB_Error("Firebird/Interbase Client DLL is not installed");
  }
  return e.api;
}

void DevolveSinais() noexcept {
  Estado& e = estado();
  for (int i = 0; i < 2; ++i) {
    if (!e.sinalPadrao[i]) continue;
    struct sigaction padrao {};
    padrao.sa_handler = SIG_DFL;
    sigemptyset(&padrao.sa_mask);
    sigaction(SinaisDeFim[i], &padrao, nullptr);
  }
}

}  // namespace ClienteFirebird
