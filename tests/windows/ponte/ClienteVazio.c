/* A fbclient.dll that is no Firebird client, for the loader's failures
   (cliente-errado.sh): built for the other architecture than the program's,
   or, with INSERE9_DEPENDENCIA, importing from a DLL that is nowhere, as a
   Firebird 3 client copied without msvcr100.dll does. */
#ifdef INSERE9_DEPENDENCIA
__declspec(dllimport) int insere9_dependencia(void);
int insere9_usa(void) { return insere9_dependencia(); }
#else
int insere9_vazio(void) { return 0; }
#endif
