// Run-time binding of the Firebird client library. Loaded on first use and
// kept loaded; every entry point is resolved when the library loads.
#pragma once

#include <ibase.h>

#include <optional>
#include <string>
#include <vector>

// The entry points that hand the client a file or service name
// (attach_database, create_database, dsql_execute_immediate, service_attach)
// run with a UTF-8 LC_CTYPE on the calling thread; see NomesEmUtf8.
struct ApiFirebird {
  decltype(&isc_attach_database) attach_database;
  decltype(&isc_detach_database) detach_database;
  decltype(&isc_create_database) create_database;
  decltype(&isc_drop_database) drop_database;
  decltype(&isc_start_transaction) start_transaction;
  decltype(&isc_commit_transaction) commit_transaction;
  decltype(&isc_rollback_transaction) rollback_transaction;
  // Two-phase commit: the first phase of a transaction over several
  // databases, and a later attachment's hold on one left in limbo.
  decltype(&isc_prepare_transaction) prepare_transaction;
  decltype(&isc_reconnect_transaction) reconnect_transaction;
  decltype(&isc_dsql_allocate_statement) dsql_allocate_statement;
  decltype(&isc_dsql_prepare) dsql_prepare;
  decltype(&isc_dsql_describe) dsql_describe;
  decltype(&isc_dsql_sql_info) dsql_sql_info;
  decltype(&isc_dsql_execute) dsql_execute;
  decltype(&isc_dsql_execute2) dsql_execute2;
  decltype(&isc_dsql_execute_immediate) dsql_execute_immediate;
  decltype(&isc_dsql_fetch) dsql_fetch;
  decltype(&isc_dsql_free_statement) dsql_free_statement;
  decltype(&fb_interpret) interpret;
  decltype(&isc_sqlcode) sqlcode;
  decltype(&isc_vax_integer) vax_integer;
  decltype(&isc_service_attach) service_attach;
  decltype(&isc_service_detach) service_detach;
  decltype(&isc_service_start) service_start;
  decltype(&isc_service_query) service_query;
};

namespace ClienteFirebird {

// The library names tried in order on first use.
std::vector<std::string> CandidatosPadrao();

// Replaces the names tried; only before the first load. Lets a test prove
// what happens on a machine without the client library.
void DefineCandidatos(std::vector<std::string> nomes);

// The loaded library's entry points; raises EIB_Error "Firebird/Interbase
// Client DLL is not installed" when no candidate loads. On Windows the text
// says what became of the client: not found (and where it was looked for),
// of the other architecture (and which program to use instead), missing a
// DLL it depends on (and which ones a Firebird 3 client needs beside it).
const ApiFirebird& Api();

// Why the client library could not be loaded, once a load was tried and
// failed (the text Api() raised); nullopt before and after a load that
// worked. The program has told it by then, and a second try in the same run
// would only tell it again.
std::optional<std::string> FalhaAoCarregar();

// For tests only: from now on, for the whole process, Api() gives `nova`
// (the library is loaded first when it is not yet); gives back the entry
// points in force before, for the test to wrap and later put back. Lets a
// test stand at the client's edge, where it sees, counts and fails the
// program's calls exactly as the program makes them. Not for use while
// another thread may be inside a call.
ApiFirebird TrocaApi(const ApiFirebird& nova);

// The client library takes over SIGINT and SIGTERM on its first attach: its
// handlers shut the engine down but leave the process running, so a program
// told to end would stay on with dead connections. Called after every attach,
// this gives back the default disposition those signals had when the library
// was loaded (a program's own handlers are left alone).
void DevolveSinais() noexcept;

// Statement requests made through this library so far: every preparation and
// every execution of a statement (fetches are left out: the client library
// hands rows over in batches of its own). Each costs the program at least
// one exchange with the server; a test compares ways of doing the same work.
unsigned long PedidosDeComando() noexcept;

// Whether `texto` is well-formed UTF-8 (ASCII included): such a database name
// is handed to the client as UTF-8 (isc_dpb_utf8_filename).
bool Utf8Valido(const std::string& texto);

// The client converts every database name between "the system's character
// set" and UTF-8 with a converter that it builds once per process, from the
// LC_CTYPE of the thread that first hands it a name. Under the C locale (a
// scheduled run, or a program that never set its locale) that converter is
// ASCII for good, and a path with an accent never opens ("Cannot
// transliterate"), whatever the attach block says. File names are bytes on
// this system and the program's texts are UTF-8, so while an object of this
// class lives the calling thread's LC_CTYPE is UTF-8 (the rest of its locale
// unchanged); the wrapped entry points of ApiFirebird hold one during the
// call. Nothing changes when the thread's codeset is UTF-8 already, or when
// the system has no UTF-8 locale at all.
class NomesEmUtf8 {
 public:
  NomesEmUtf8() noexcept;
  ~NomesEmUtf8();
  NomesEmUtf8(const NomesEmUtf8&) = delete;
  NomesEmUtf8& operator=(const NomesEmUtf8&) = delete;

 private:
  void* anterior_ = nullptr;  // locale_t of the thread before, when switched
  void* proprio_ = nullptr;   // locale_t in force meanwhile
};

}  // namespace ClienteFirebird
