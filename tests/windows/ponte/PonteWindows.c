/* A fbclient.dll for the tests only, so that insere9-console.exe reaches a real
   Firebird 3 engine under Wine: there is no Windows client library on this
   machine. Built with winegcc as a Wine builtin DLL in two halves: this
   Windows half exports the client API's entry points that the program
   resolves (fbclient.def), the Linux half (PonteLinux.c) calls Debian's
   libfbclient.so.2. The API's types have the same sizes on both systems
   (status words are pointer-sized, handles and ISC_LONG 32 bits, XSQLDA laid
   out alike), so arguments pass through untouched; only the calling
   convention and the one variadic call differ. Never shipped. */
#include <stdarg.h>
#include <stdint.h>
#include <string.h>
#include <windef.h>
#include <winbase.h>
#include <winnls.h>

/* Wine's interface between a builtin DLL and its Linux half (winecrt0). */
typedef uint64_t unixlib_handle_t;
extern unixlib_handle_t __wine_unixlib_handle;
extern long (WINAPI* __wine_unix_call_dispatcher)(unixlib_handle_t, unsigned int, void*);
extern long WINAPI __wine_init_unix_call(void);

struct Chamada {
  const char* nome;
  intptr_t a[9];
  intptr_t r;
};

/* The entry point's Linux name and its arguments, as PonteLinux.c reads them. */
static intptr_t chama9(const char* nome, intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                       intptr_t a5, intptr_t a6, intptr_t a7, intptr_t a8) {
  struct Chamada c = {nome, {a0, a1, a2, a3, a4, a5, a6, a7, a8}, 0};
  __wine_unix_call_dispatcher(__wine_unixlib_handle, 0, &c);
  return c.r;
}

static intptr_t chama(const char* nome, intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5,
                      intptr_t a6) {
  return chama9(nome, a0, a1, a2, a3, a4, a5, a6, 0, 0);
}

/* A database or backup name as a technician writes it on Windows
   ("C:\\Dados\\VORTALINEX.FDB", or "Z:\\tmp\\..." as Wine maps Linux's root), alone
   or after a server ("127.0.0.1/3050:Z:\\..."; the test servers run on this
   machine), becomes the Linux path Debian's engine opens, through Wine's own
   mapping of drives. Any other name passes unchanged. The result is
   allocated with HeapAlloc; NULL when nothing changes. */
typedef char*(CDECL* ParaUnix)(const WCHAR*);

static int letra(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
static int barra(char c) { return c == '\\' || c == '/'; }

/* Where the drive letter of a Windows path begins in `nome`; -1 for none. */
static long inicio_do_caminho(const char* nome, size_t tamanho) {
  for (size_t i = 0; i + 3 <= tamanho; ++i) {
    if ((i == 0 || nome[i - 1] == ':') && letra(nome[i]) && nome[i + 1] == ':' && barra(nome[i + 2])) return (long)i;
    if (nome[i] == '\\') return -1; /* a server's name has none */
  }
  return -1;
}

static char* caminho_linux(const char* nome, size_t tamanho) {
  static ParaUnix para_unix;
  if (para_unix == NULL)
    para_unix = (ParaUnix)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
  const long achado = inicio_do_caminho(nome, tamanho);
  if (para_unix == NULL || achado < 0) return NULL;
  const size_t inicio = (size_t)achado;
  WCHAR largo[32768];
  const int n = MultiByteToWideChar(CP_UTF8, 0, nome + inicio, (int)(tamanho - inicio), largo, 32767);
  if (n <= 0) return NULL;
  largo[n] = 0;
  char* unix = para_unix(largo);
  if (unix == NULL) return NULL;
  const size_t resto = strlen(unix);
  char* resultado = HeapAlloc(GetProcessHeap(), 0, inicio + resto + 1);
  memcpy(resultado, nome, inicio);
  memcpy(resultado + inicio, unix, resto + 1);
  HeapFree(GetProcessHeap(), 0, unix);
  return resultado;
}

static size_t tamanho_nome(short n, const char* nome) { return n != 0 ? (size_t)(unsigned short)n : strlen(nome); }

#define P(x) ((intptr_t)(x))
typedef intptr_t Status;
typedef unsigned int Handle;

BOOL WINAPI DllMain(HINSTANCE inst, DWORD motivo, void* reservado) {
  if (motivo == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(inst);
    if (__wine_init_unix_call()) return FALSE;
  }
  return TRUE;
}

Status WINAPI ponte_attach_database(Status* s, short n, const char* nome, Handle* h, short t, const char* dpb) {
  char* linux = caminho_linux(nome, tamanho_nome(n, nome));
  const Status r = chama("isc_attach_database", P(s), linux != NULL ? 0 : n, P(linux != NULL ? linux : nome), P(h), t,
                         P(dpb), 0);
  if (linux != NULL) HeapFree(GetProcessHeap(), 0, linux);
  return r;
}
Status WINAPI ponte_detach_database(Status* s, Handle* h) { return chama("isc_detach_database", P(s), P(h), 0, 0, 0, 0, 0); }
Status WINAPI ponte_create_database(Status* s, short n, const char* nome, Handle* h, short t, const char* dpb, short tipo) {
  char* linux = caminho_linux(nome, tamanho_nome(n, nome));
  const Status r = chama("isc_create_database", P(s), linux != NULL ? 0 : n, P(linux != NULL ? linux : nome), P(h), t,
                         P(dpb), tipo);
  if (linux != NULL) HeapFree(GetProcessHeap(), 0, linux);
  return r;
}
Status WINAPI ponte_drop_database(Status* s, Handle* h) { return chama("isc_drop_database", P(s), P(h), 0, 0, 0, 0, 0); }

/* What isc_start_multiple takes: one (database, parameter block) per database. */
struct Teb {
  Handle* banco;
  int tamanho;
  const char* tpb;
};

Status WINAPIV ponte_start_transaction(Status* s, Handle* tr, short n, ...) {
  struct Teb teb[16];
  if (n < 0 || n > 16) n = 16;
  va_list args;
  va_start(args, n);
  for (int i = 0; i < n; ++i) {
    teb[i].banco = va_arg(args, Handle*);
    teb[i].tamanho = va_arg(args, int);
    teb[i].tpb = va_arg(args, const char*);
  }
  va_end(args);
  return chama("isc_start_multiple", P(s), P(tr), n, P(teb), 0, 0, 0);
}
Status WINAPI ponte_commit_transaction(Status* s, Handle* tr) { return chama("isc_commit_transaction", P(s), P(tr), 0, 0, 0, 0, 0); }
Status WINAPI ponte_rollback_transaction(Status* s, Handle* tr) { return chama("isc_rollback_transaction", P(s), P(tr), 0, 0, 0, 0, 0); }
Status WINAPI ponte_prepare_transaction(Status* s, Handle* tr) { return chama("isc_prepare_transaction", P(s), P(tr), 0, 0, 0, 0, 0); }
Status WINAPI ponte_reconnect_transaction(Status* s, Handle* db, Handle* tr, short n, const char* id) {
  return chama("isc_reconnect_transaction", P(s), P(db), P(tr), n, P(id), 0, 0);
}
Status WINAPI ponte_dsql_allocate_statement(Status* s, Handle* db, Handle* st) {
  return chama("isc_dsql_allocate_statement", P(s), P(db), P(st), 0, 0, 0, 0);
}
Status WINAPI ponte_dsql_prepare(Status* s, Handle* tr, Handle* st, unsigned short n, const char* sql, unsigned short d, void* da) {
  return chama("isc_dsql_prepare", P(s), P(tr), P(st), n, P(sql), d, P(da));
}
Status WINAPI ponte_dsql_describe(Status* s, Handle* st, unsigned short d, void* da) {
  return chama("isc_dsql_describe", P(s), P(st), d, P(da), 0, 0, 0);
}
Status WINAPI ponte_dsql_sql_info(Status* s, Handle* st, short n, const char* itens, short t, char* saida) {
  return chama("isc_dsql_sql_info", P(s), P(st), n, P(itens), t, P(saida), 0);
}
Status WINAPI ponte_dsql_execute(Status* s, Handle* tr, Handle* st, unsigned short d, const void* da) {
  return chama("isc_dsql_execute", P(s), P(tr), P(st), d, P(da), 0, 0);
}
Status WINAPI ponte_dsql_execute2(Status* s, Handle* tr, Handle* st, unsigned short d, const void* e, const void* o) {
  return chama("isc_dsql_execute2", P(s), P(tr), P(st), d, P(e), P(o), 0);
}
Status WINAPI ponte_dsql_execute_immediate(Status* s, Handle* db, Handle* tr, unsigned short n, const char* sql,
                                           unsigned short d, const void* da) {
  return chama("isc_dsql_execute_immediate", P(s), P(db), P(tr), n, P(sql), d, P(da));
}
Status WINAPI ponte_dsql_fetch(Status* s, Handle* st, unsigned short d, const void* da) {
  return chama("isc_dsql_fetch", P(s), P(st), d, P(da), 0, 0, 0);
}
Status WINAPI ponte_dsql_free_statement(Status* s, Handle* st, unsigned short o) {
  return chama("isc_dsql_free_statement", P(s), P(st), o, 0, 0, 0, 0);
}
int WINAPI ponte_interpret(char* texto, unsigned int t, const Status** v) {
  return (int)chama("fb_interpret", P(texto), t, P(v), 0, 0, 0, 0);
}
int WINAPI ponte_sqlcode(const Status* s) { return (int)chama("isc_sqlcode", P(s), 0, 0, 0, 0, 0, 0); }
int WINAPI ponte_vax_integer(const char* p, short n) { return (int)chama("isc_vax_integer", P(p), n, 0, 0, 0, 0, 0); }
Status WINAPI ponte_service_attach(Status* s, unsigned short n, const char* nome, Handle* h, unsigned short t, const char* spb) {
  return chama("isc_service_attach", P(s), n, P(nome), P(h), t, P(spb), 0);
}
Status WINAPI ponte_service_detach(Status* s, Handle* h) { return chama("isc_service_detach", P(s), P(h), 0, 0, 0, 0, 0); }
/* A backup's or a restore's request names the database and the backup file:
   both become Linux paths; the request is rebuilt item by item (a string item
   has a two-byte length, options four bytes, verbose none). Any other request,
   or an item it does not know, passes as it is. */
Status WINAPI ponte_service_start(Status* s, Handle* h, Handle* r, unsigned short n, const char* spb) {
  enum { Backup = 1, Restore = 2, Dbname = 106, BkpFile = 5, Options = 108, Verbose = 107 };
  static char novo[65536];
  size_t feito = 0, i = 1;
  int traduz = n > 0 && (spb[0] == Backup || spb[0] == Restore);
  if (traduz) novo[feito++] = spb[0];
  while (traduz && i < n) {
    const unsigned char item = (unsigned char)spb[i];
    if (item == Dbname || item == BkpFile) {
      if (i + 3 > n) { traduz = 0; break; }
      const size_t tamanho = (unsigned char)spb[i + 1] | ((unsigned char)spb[i + 2] << 8);
      if (i + 3 + tamanho > n) { traduz = 0; break; }
      char* linux = caminho_linux(spb + i + 3, tamanho);
      const char* valor = linux != NULL ? linux : spb + i + 3;
      const size_t novoTamanho = linux != NULL ? strlen(linux) : tamanho;
      if (feito + 3 + novoTamanho > sizeof novo || novoTamanho > 65535) { traduz = 0; break; }
      novo[feito++] = (char)item;
      novo[feito++] = (char)(novoTamanho & 0xFF);
      novo[feito++] = (char)(novoTamanho >> 8);
      memcpy(novo + feito, valor, novoTamanho);
      feito += novoTamanho;
      if (linux != NULL) HeapFree(GetProcessHeap(), 0, linux);
      i += 3 + tamanho;
    } else if (item == Options) {
      if (i + 5 > n || feito + 5 > sizeof novo) { traduz = 0; break; }
      memcpy(novo + feito, spb + i, 5);
      feito += 5;
      i += 5;
    } else if (item == Verbose) {
      novo[feito++] = (char)item;
      i += 1;
    } else {
      traduz = 0;
    }
  }
  if (!traduz || feito > 65535) return chama("isc_service_start", P(s), P(h), P(r), n, P(spb), 0, 0);
  return chama("isc_service_start", P(s), P(h), P(r), (unsigned short)feito, P(novo), 0, 0);
}
Status WINAPI ponte_service_query(Status* s, Handle* h, Handle* r, unsigned short ne, const char* envio,
                                  unsigned short np, const char* pedido, unsigned short nb, char* buffer) {
  return chama9("isc_service_query", P(s), P(h), P(r), ne, P(envio), np, P(pedido), nb, P(buffer));
}
int WINAPI ponte_shutdown(unsigned int espera, int motivo) { return (int)chama("fb_shutdown", espera, motivo, 0, 0, 0, 0, 0); }
