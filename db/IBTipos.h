// What the access layer's classes share: the client's handles as the
// published API has them, and the statement trace's hooks.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Client-library handles are plain integers on the published API.
using HandleFb = unsigned int;

// Called with the text of every statement just before it reaches the server
// (Execute and First). Tests record the texts with it, or throw from it to
// make a chosen statement fail.
using RastreioComandos = std::function<void(const std::string&)>;

// Called with n when the last n statements given to the trace did not run
// after all: statements announced together in a block (IBBloco.h) that the
// block stopped before. What a trace records can drop them again.
using DescarteComandos = std::function<void(std::size_t)>;

enum TIsolation { tiCommitted };
