// What the access layer's classes share: the client's handles as the
// published API has them.
#pragma once

#include <ibase.h>

// Client-library handles as the published API has them: 32-bit integers on
// 64-bit systems, pointers on 32-bit ones (the 32-bit Windows build).
using HandleFb = FB_API_HANDLE;

enum TIsolation { tiCommitted };
