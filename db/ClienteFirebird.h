// Run-time binding of the Firebird client library. Loaded on first use and
// kept loaded; every entry point is resolved when the library loads.
#pragma once

#include <ibase.h>

#include <string>
#include <vector>

struct ApiFirebird {
  decltype(&isc_attach_database) attach_database;
  decltype(&isc_detach_database) detach_database;
  decltype(&isc_create_database) create_database;
  decltype(&isc_drop_database) drop_database;
  decltype(&isc_start_transaction) start_transaction;
  decltype(&isc_commit_transaction) commit_transaction;
  decltype(&isc_rollback_transaction) rollback_transaction;
  decltype(&isc_dsql_allocate_statement) dsql_allocate_statement;
  decltype(&isc_dsql_prepare) dsql_prepare;
  decltype(&isc_dsql_describe) dsql_describe;
  decltype(&isc_dsql_sql_info) dsql_sql_info;
  decltype(&isc_dsql_execute) dsql_execute;
  decltype(&isc_dsql_execute_immediate) dsql_execute_immediate;
  decltype(&isc_dsql_fetch) dsql_fetch;
  decltype(&isc_dsql_free_statement) dsql_free_statement;
  decltype(&fb_interpret) interpret;
  decltype(&isc_sqlcode) sqlcode;
  decltype(&isc_vax_integer) vax_integer;
  decltype(&isc_service_attach) service_attach;
  decltype(&isc_service_detach) service_detach;
  decltype(&isc_service_start) service_start;
};

namespace ClienteFirebird {

// The library names tried in order on first use.
std::vector<std::string> CandidatosPadrao();

// Replaces the names tried; only before the first load. Lets a test prove
// what happens on a machine without the client library.
void DefineCandidatos(std::vector<std::string> nomes);

// The loaded library's entry points; raises EIB_Error "Firebird/Interbase
// Client DLL is not installed" when no candidate loads.
const ApiFirebird& Api();

// The client library takes over SIGINT and SIGTERM on its first attach: its
// handlers shut the engine down but leave the process running, so a program
// told to end would stay on with dead connections. Called after every attach,
// this gives back the default disposition those signals had when the library
// was loaded (a program's own handlers are left alone).
void DevolveSinais() noexcept;

}  // namespace ClienteFirebird
