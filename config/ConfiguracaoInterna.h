// The connection-string builders on an already read file and a given
// computer name, so that callers read the file once per call and tests can
// stand in for a computer whose name cannot be read.
#pragma once

#include <string>

#include "LeitorIni.h"

// "\\" followed by the computer's name with a..z turned to upper case.
std::string ServidorPadrao(const std::string& nomeComputador);

// The connection string for the database described by `secao` of `ini`.
std::string MontaCaminhoDaSecao(const ArquivoIni& ini, const std::string& secao,
                                const std::string& aliasPadrao, const std::string& nomeComputador);

// "BDTARIFACAO" when it has a non-empty "Server", otherwise "BD".
std::string SecaoTarifas(const ArquivoIni& ini);
