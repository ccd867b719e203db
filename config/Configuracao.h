// The product's configuration file, VORTALINEX.INI, and the connection
// strings built from it. Every call reads the file afresh.
#pragma once

#include <string>

// The computer's network name ("" when the platform refuses).
std::string NomeComputador();

// Removes at most two leading backslashes.
std::string RemoveBarrasIniciais(const std::string& s);

std::string MontaCaminhoBancoDados();
std::string MontaCaminhoBancoTarifas();

// The value of `chave` in `secao` of the configuration file, `padrao` when the
// key, the section or the file is absent.
std::string LeTextoConfiguracao(const std::string& secao, const std::string& chave,
                                const std::string& padrao);

// The main database's server as the configuration names it ("Server" of "BD",
// default two backslashes and the computer's name in upper case), without its
// leading backslashes.
std::string ServidorBancoDados();

// The directory the configuration file is looked for in: $WINDIR when set
// and not empty, otherwise /etc.
std::string DiretorioConfiguracao();

// Where the configuration file is looked for: $WINDIR when set and not empty,
// otherwise /etc; "VORTALINEX.INI" there, else a name equal to it without
// regard to letter case. Returns the path of the file that would be read
// (the exact name when none exists).
std::string CaminhoArquivoConfiguracao();

// When the configuration file exists but was not read (not a regular file,
// unreadable, too large), a sentence for the user that names it and says
// why: "O arquivo de configuração \"/etc/VORTALINEX.INI\" não foi lido
// (permissão negada)." Otherwise "" (the file was read, or there is none and
// every key has its default).
std::string AvisoArquivoConfiguracao();

// What a look for the configuration file found, as one line for the log
// beside a database that was not found: the directory looked in, and whether
// the file is there and was read. "Procurado VORTALINEX.INI em /etc: não
// encontrado", "…: encontrado", "…: encontrado como vortalinex.ini",
// "…: encontrado, mas não lido (permissão negada)".
std::string LinhaProcuraConfiguracao();
