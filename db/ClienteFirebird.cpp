#include "ClienteFirebird.h"

#ifdef _WIN32
#include <windows.h>

#include "Plataforma.h"
#else
#include <dlfcn.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#endif

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "IBErros.h"

namespace {

#ifdef _WIN32
using Biblioteca = HMODULE;

std::wstring pastaDoPrograma() {
  wchar_t programa[32768];
  const DWORD n = GetModuleFileNameW(nullptr, programa, 32768);
  if (n == 0 || n >= 32768) return L"";
  std::wstring pasta(programa, n);
  const auto corte = pasta.find_last_of(L"\\/");
  if (corte == std::wstring::npos) return L"";
  pasta.resize(corte + 1);
  return pasta;
}

// The bits of a Windows program or DLL by its header's machine field; 0
// when the file is not one.
int bitsDoArquivo(const std::wstring& caminho) {
  const HANDLE f = CreateFileW(caminho.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 0;
  auto le = [f](LONG onde, void* destino, DWORD tamanho) {
    DWORD lidos = 0;
    return SetFilePointer(f, onde, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           ReadFile(f, destino, tamanho, &lidos, nullptr) && lidos == tamanho;
  };
  LONG cabecalho = 0;
  char assinatura[4] = {};
  WORD maquina = 0;
  const bool lido = le(0x3C, &cabecalho, sizeof cabecalho) && le(cabecalho, assinatura, 4) &&
                    std::memcmp(assinatura, "PE\0\0", 4) == 0 && le(cabecalho + 4, &maquina, sizeof maquina);
  CloseHandle(f);
  if (!lido) return 0;
  if (maquina == IMAGE_FILE_MACHINE_I386) return 32;
  if (maquina == IMAGE_FILE_MACHINE_AMD64 || maquina == 0xAA64 /* ARM64 */) return 64;
  return 0;
}

constexpr int BitsDoPrograma = static_cast<int>(sizeof(void*) * 8);

// Why a client DLL that is there did not load, in the words a technician
// can act on: the loader's own code says which of the usual causes it was.
std::string motivoDaFalha(const std::wstring& caminho, DWORD erro) {
  const std::string arquivo = "A biblioteca cliente do Firebird " + Plataforma::Utf8(caminho);
  const std::string bits = std::to_string(BitsDoPrograma);
  const std::string outros = BitsDoPrograma == 64 ? "32" : "64";
  switch (erro) {
    case ERROR_BAD_EXE_FORMAT: {
      const int doArquivo = bitsDoArquivo(caminho);
      if (doArquivo != 0 && doArquivo != BitsDoPrograma)
        return arquivo + " é de " + std::to_string(doArquivo) + " bits e este programa é de " + bits +
               " bits: use o programa de " + std::to_string(doArquivo) + " bits (pacote windows-" +
               (doArquivo == 32 ? "x86" : "x64") + ") ou um cliente do Firebird de " + bits + " bits";
      return arquivo + " não é uma DLL para Windows de " + bits + " bits (erro 193 do sistema)";
    }
    case ERROR_MOD_NOT_FOUND:
      return arquivo + " não carregou: falta uma DLL de que ela depende. O cliente do Firebird 3 precisa de "
                       "msvcr100.dll e msvcp100.dll na mesma pasta (e de firebird.msg, para os textos dos erros)";
    default:
      return arquivo + " não carregou (erro " + std::to_string(erro) + " do sistema)";
  }
}

bool arquivoComum(const std::wstring& caminho) {
  const DWORD atributos = GetFileAttributesW(caminho.c_str());
  return atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The client DLL beside the program first (a Firebird client copied there
// with its own dependencies, which LOAD_WITH_ALTERED_SEARCH_PATH finds next
// to it), then wherever Windows looks for a DLL of that name. A DLL that is
// found and does not load leaves its reason in `motivo`.
Biblioteca carrega(const std::string& nome, std::string& motivo) {
  const std::wstring largo = Plataforma::Largo(nome);
  const std::wstring pasta = pastaDoPrograma();
  if (!pasta.empty() && arquivoComum(pasta + largo)) {
    if (HMODULE b = LoadLibraryExW((pasta + largo).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) return b;
    motivo = motivoDaFalha(pasta + largo, GetLastError());
    return nullptr;
  }
  if (HMODULE b = LoadLibraryW(largo.c_str())) return b;
  const DWORD erro = GetLastError();
  wchar_t achado[32768];
  const DWORD n = SearchPathW(nullptr, largo.c_str(), nullptr, 32768, achado, nullptr);
  if (n > 0 && n < 32768) motivo = motivoDaFalha(std::wstring(achado, n), erro);
  return nullptr;
}

void* simbolo(Biblioteca b, const char* nome) { return reinterpret_cast<void*>(GetProcAddress(b, nome)); }

std::string textoSemCliente() {
  const std::wstring pasta = pastaDoPrograma();
  return "Biblioteca cliente do Firebird não encontrada: fbclient.dll (ou gds32.dll) não está na pasta do programa" +
         (pasta.empty() ? std::string() : " (" + Plataforma::Utf8(pasta) + ")") +
         " nem no caminho de busca do Windows";
}
#else
using Biblioteca = void*;

Biblioteca carrega(const std::string& nome, std::string&) { return dlopen(nome.c_str(), RTLD_NOW | RTLD_GLOBAL); }

void* simbolo(Biblioteca b, const char* nome) { return dlsym(b, nome); }

std::string textoSemCliente() { return "Firebird/Interbase Client DLL is not installed"; }

constexpr int SinaisDeFim[] = {SIGINT, SIGTERM};
#endif

struct Estado {
  std::mutex trava;
  std::vector<std::string> candidatos = ClienteFirebird::CandidatosPadrao();
  bool carregada = false;
  ApiFirebird api{};     // what callers get: the name-taking calls wrapped
  ApiFirebird direta{};  // the library's own entry points
  bool sinalPadrao[2] = {false, false};  // per SinaisDeFim, as found at load time
  std::optional<std::string> falha;      // why the last load failed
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

const char* simboloAusente = nullptr;  // the entry point resolveTudo last missed

template <typename F>
bool resolve(Biblioteca biblioteca, const char* nome, F& destino) {
  destino = reinterpret_cast<F>(simbolo(biblioteca, nome));
  if (destino == nullptr) simboloAusente = nome;
  return destino != nullptr;
}

bool resolveTudo(Biblioteca b, ApiFirebird& a) {
  return resolve(b, "isc_attach_database", a.attach_database) &&
         resolve(b, "isc_detach_database", a.detach_database) &&
         resolve(b, "isc_create_database", a.create_database) &&
         resolve(b, "isc_drop_database", a.drop_database) &&
         resolve(b, "isc_start_transaction", a.start_transaction) &&
         resolve(b, "isc_commit_transaction", a.commit_transaction) &&
         resolve(b, "isc_rollback_transaction", a.rollback_transaction) &&
         resolve(b, "isc_prepare_transaction", a.prepare_transaction) &&
         resolve(b, "isc_reconnect_transaction", a.reconnect_transaction) &&
         resolve(b, "isc_dsql_allocate_statement", a.dsql_allocate_statement) &&
         resolve(b, "isc_dsql_prepare", a.dsql_prepare) &&
         resolve(b, "isc_dsql_describe", a.dsql_describe) &&
         resolve(b, "isc_dsql_sql_info", a.dsql_sql_info) &&
         resolve(b, "isc_dsql_execute", a.dsql_execute) &&
         resolve(b, "isc_dsql_execute2", a.dsql_execute2) &&
         resolve(b, "isc_dsql_execute_immediate", a.dsql_execute_immediate) &&
         resolve(b, "isc_dsql_fetch", a.dsql_fetch) &&
         resolve(b, "isc_dsql_free_statement", a.dsql_free_statement) &&
         resolve(b, "fb_interpret", a.interpret) && resolve(b, "isc_sqlcode", a.sqlcode) &&
         resolve(b, "isc_vax_integer", a.vax_integer) &&
         resolve(b, "isc_service_attach", a.service_attach) &&
         resolve(b, "isc_service_detach", a.service_detach) &&
         resolve(b, "isc_service_start", a.service_start) &&
         resolve(b, "isc_service_query", a.service_query);
}

// The calls that hand the client a name, each under a UTF-8 LC_CTYPE.
const ApiFirebird& direta() { return estado().direta; }

ISC_STATUS ISC_EXPORT attachUtf8(ISC_STATUS* s, short n, const ISC_SCHAR* nome, isc_db_handle* h, short t,
                                 const ISC_SCHAR* dpb) {
  ClienteFirebird::NomesEmUtf8 utf8;
  return direta().attach_database(s, n, nome, h, t, dpb);
}

ISC_STATUS ISC_EXPORT createUtf8(ISC_STATUS* s, short n, const ISC_SCHAR* nome, isc_db_handle* h, short t,
                                 const ISC_SCHAR* dpb, short tipo) {
  ClienteFirebird::NomesEmUtf8 utf8;
  return direta().create_database(s, n, nome, h, t, dpb, tipo);
}

// CREATE DATABASE comes this way.
ISC_STATUS ISC_EXPORT executeImmediateUtf8(ISC_STATUS* s, isc_db_handle* h, isc_tr_handle* tr, unsigned short n,
                                           const ISC_SCHAR* sql, unsigned short dialeto, const XSQLDA* da) {
  ClienteFirebird::NomesEmUtf8 utf8;
  return direta().dsql_execute_immediate(s, h, tr, n, sql, dialeto, da);
}

ISC_STATUS ISC_EXPORT serviceAttachUtf8(ISC_STATUS* s, unsigned short n, const ISC_SCHAR* nome,
                                        isc_svc_handle* h, unsigned short t, const ISC_SCHAR* spb) {
  ClienteFirebird::NomesEmUtf8 utf8;
  return direta().service_attach(s, n, nome, h, t, spb);
}

std::atomic<unsigned long> pedidosDeComando{0};

ISC_STATUS ISC_EXPORT prepareContado(ISC_STATUS* s, isc_tr_handle* tr, isc_stmt_handle* st, unsigned short n,
                                     const ISC_SCHAR* sql, unsigned short dialeto, XSQLDA* da) {
  ++pedidosDeComando;
  return direta().dsql_prepare(s, tr, st, n, sql, dialeto, da);
}

ISC_STATUS ISC_EXPORT executeContado(ISC_STATUS* s, isc_tr_handle* tr, isc_stmt_handle* st, unsigned short dialeto,
                                     const XSQLDA* da) {
  ++pedidosDeComando;
  return direta().dsql_execute(s, tr, st, dialeto, da);
}

ISC_STATUS ISC_EXPORT execute2Contado(ISC_STATUS* s, isc_tr_handle* tr, isc_stmt_handle* st, unsigned short dialeto,
                                      const XSQLDA* entrada, const XSQLDA* saida) {
  ++pedidosDeComando;
  return direta().dsql_execute2(s, tr, st, dialeto, entrada, saida);
}

#ifndef _WIN32
// A UTF-8 LC_CTYPE on top of `base`; nullptr when the system has none.
locale_t comCtypeUtf8(locale_t base) {
  for (const char* nome : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    locale_t l = newlocale(LC_CTYPE_MASK, nome, base);
    if (l != static_cast<locale_t>(nullptr)) return l;
  }
  return static_cast<locale_t>(nullptr);
}
#endif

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
#ifdef _WIN32
  return {"fbclient.dll", "gds32.dll"};
#else
  return {"libfbclient.so.2", "libfbclient.so", "libgds.so"};
#endif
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
#ifndef _WIN32
    for (int i = 0; i < 2; ++i) {
      struct sigaction atual {};
      e.sinalPadrao[i] = sigaction(SinaisDeFim[i], nullptr, &atual) == 0 && atual.sa_handler == SIG_DFL &&
                         (atual.sa_flags & SA_SIGINFO) == 0;
    }
#endif
    // The first candidate that is there and fails says why; none there, the
    // text of a missing client.
    std::string motivo;
    for (const std::string& nome : e.candidatos) {
      // Kept loaded for the life of the program: never dlclose'd.
      std::string motivoDeste;
      Biblioteca b = carrega(nome, motivoDeste);
      if (motivo.empty()) motivo = motivoDeste;
      if (b == nullptr) continue;
      ApiFirebird api{};
      if (resolveTudo(b, api)) {
        e.direta = api;
        api.attach_database = attachUtf8;
        api.create_database = createUtf8;
        api.dsql_execute_immediate = executeImmediateUtf8;
        api.service_attach = serviceAttachUtf8;
        api.dsql_prepare = prepareContado;
        api.dsql_execute = executeContado;
        api.dsql_execute2 = execute2Contado;
        e.api = api;
        e.carregada = true;
        shutdownCliente = reinterpret_cast<FuncaoShutdown>(simbolo(b, "fb_shutdown"));
        std::atexit(encerraCliente);
        e.falha.reset();
        break;
      }
#ifdef _WIN32
      if (motivo.empty())
        motivo = "A biblioteca " + nome + " carregada não é um cliente do Firebird: falta a função " +
                 (simboloAusente != nullptr ? simboloAusente : "?");
#endif
    }
    if (!e.carregada) {
      e.falha = motivo.empty() ? textoSemCliente() : motivo;
      throw EIB_Error(*e.falha);
    }
  }
  return e.api;
}

std::optional<std::string> FalhaAoCarregar() {
  Estado& e = estado();
  std::lock_guard<std::mutex> g(e.trava);
  return e.falha;
}

ApiFirebird TrocaApi(const ApiFirebird& nova) {
  Api();
  Estado& e = estado();
  std::lock_guard<std::mutex> g(e.trava);
  const ApiFirebird anterior = e.api;
  e.api = nova;
  return anterior;
}

unsigned long PedidosDeComando() noexcept { return pedidosDeComando.load(); }

void DevolveSinais() noexcept {
#ifndef _WIN32
  Estado& e = estado();
  for (int i = 0; i < 2; ++i) {
    if (!e.sinalPadrao[i]) continue;
    struct sigaction padrao {};
    padrao.sa_handler = SIG_DFL;
    sigemptyset(&padrao.sa_mask);
    sigaction(SinaisDeFim[i], &padrao, nullptr);
  }
#endif
}

bool Utf8Valido(const std::string& texto) {
  const auto* p = reinterpret_cast<const unsigned char*>(texto.data());
  const auto* const fim = p + texto.size();
  while (p < fim) {
    const unsigned char c = *p;
    std::size_t seguintes;
    unsigned minimo;
    unsigned codigo;
    if (c < 0x80) {
      ++p;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      seguintes = 1, minimo = 0x80, codigo = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      seguintes = 2, minimo = 0x800, codigo = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      seguintes = 3, minimo = 0x10000, codigo = c & 0x07;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(fim - p) <= seguintes) return false;
    for (std::size_t i = 1; i <= seguintes; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      codigo = (codigo << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if (codigo < minimo || (codigo >= 0xD800 && codigo <= 0xDFFF) || codigo > 0x10FFFF) return false;
    p += seguintes + 1;
  }
  return true;
}

NomesEmUtf8::NomesEmUtf8() noexcept {
#ifdef _WIN32
  // The Windows client takes a UTF-8 name as such when the attach block
  // says so (isc_dpb_utf8_filename); no locale is involved.
#else
  const locale_t atual = uselocale(static_cast<locale_t>(nullptr));
  const char* codigo = nl_langinfo(CODESET);  // the thread's own locale
  if (codigo != nullptr && std::strcmp(codigo, "UTF-8") == 0) return;
  const locale_t base = duplocale(atual);
  if (base == static_cast<locale_t>(nullptr)) return;
  const locale_t utf8 = comCtypeUtf8(base);
  if (utf8 == static_cast<locale_t>(nullptr)) {
    freelocale(base);  // newlocale leaves its base alone when it fails
    return;
  }
  proprio_ = utf8;
  anterior_ = uselocale(utf8);
#endif
}

NomesEmUtf8::~NomesEmUtf8() {
#ifndef _WIN32
  if (proprio_ == nullptr) return;
  uselocale(static_cast<locale_t>(anterior_));
  freelocale(static_cast<locale_t>(proprio_));
#endif
}

}  // namespace ClienteFirebird
