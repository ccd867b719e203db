// What the access layer's classes share: the client's handles as the
// published API has them.
#pragma once

// Client-library handles are plain integers on the published API.
using HandleFb = unsigned int;

enum TIsolation { tiCommitted };
