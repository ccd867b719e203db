/* The Linux side of the test-only fbclient.dll (see PonteWindows.c): Wine
   loads it beside the Windows side and runs each call on the calling thread.
   A call names its entry point and carries up to nine integer or pointer
   arguments, which is what every entry point the program uses takes; the
   client library is Debian's libfbclient.so.2. */
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>

struct Chamada {
  const char* nome;
  intptr_t a[9];
  intptr_t r;
};

typedef intptr_t (*Funcao)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);

static long chama(void* p) {
  static void* cliente;
  struct Chamada* c = p;
  if (cliente == NULL) cliente = dlopen("libfbclient.so.2", RTLD_NOW | RTLD_GLOBAL);
  const Funcao f = cliente != NULL ? (Funcao)dlsym(cliente, c->nome) : NULL;
  if (f == NULL) return 0xC0000139L; /* STATUS_ENTRYPOINT_NOT_FOUND */
  c->r = f(c->a[0], c->a[1], c->a[2], c->a[3], c->a[4], c->a[5], c->a[6], c->a[7], c->a[8]);
  return 0;
}

typedef long (*unixlib_entry_t)(void*);
const unixlib_entry_t __wine_unix_call_funcs[] = {chama};
