// Thin object layer over the Firebird client library: connection,
// transaction, cursor and column, a file each. Every client handle is owned
// here; nothing above sees one.
#pragma once

#include "IBColuna.h"
#include "IBConexao.h"
#include "IBCursor.h"
#include "IBTransacao.h"
#include "IBTransacaoDistribuida.h"
