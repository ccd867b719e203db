// The connection: its parameters, attaching by any path, detaching.
#include <gtest/gtest.h>

#include <locale.h>
#include <signal.h>

#include <iostream>

#include "ApoioAcesso.h"
#include "ClienteFirebird.h"

namespace {

TEST_F(Acesso, ParametrosDaConexao) {
  TIB_Connection c;
  EXPECT_EQ(c.SQLDialect(), 3);
  c.Params.Add("SQL DIALECT=3");
  c.Params.Add("USER NAME=SYSDBA");
  c.Params.Add("PROTOCOL=TCP/IP");
  c.Params.Add("PASSWORD=velha");
  c.SetUsername("PRIVORTIX");
  c.SetPassword("mzq58hkt");
  EXPECT_EQ(c.Username(), "PRIVORTIX");
  EXPECT_EQ(c.Params.Values("user name"), "PRIVORTIX");
  EXPECT_EQ(c.Params.IndexOfName("password"), -1);
  EXPECT_EQ(c.Params.Values("PROTOCOL"), "TCP/IP");
  c.SetDatabaseName(banco.Caminho());
  EXPECT_EQ(c.DatabaseName(), banco.Caminho());
  c.Connect();
  EXPECT_TRUE(c.Connected());
  c.Connect();  // already connected: nothing
  for (auto muda : std::vector<std::function<void()>>{[&] { c.SetUsername("X"); },
                                                      [&] { c.SetPassword("X"); },
                                                      [&] { c.SetDatabaseName("X"); }}) {
    try {
      muda();
      FAIL();
    } catch (const EIB_ConnectionError& e) {
      EXPECT_STREQ(e.what(), "Cannot change while connected");
    }
  }
  EXPECT_EQ(c.Username(), "PRIVORTIX");
  c.SetConnected(false);
  EXPECT_FALSE(c.Connected());
  c.Disconnect();
}

TEST_F(Acesso, DesconectarOuDestruirNuncaConfirmaOQueFicouAberto) {
  {
    Cliente a(banco.Caminho());
    a.transacao.StartTransaction();
    a.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('2188', 'C')");
    a.conexao.Disconnect();
    EXPECT_FALSE(a.conexao.Connected());
    EXPECT_FALSE(a.transacao.TransactionIsActive());
    a.conexao.Connect();
    a.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('2189', 'C')");
    a.transacao.StartTransaction();
    a.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('2190', 'C')");
  }  // destroyed with the explicit transaction open
  EXPECT_EQ(banco.Consulta("SELECT PRE_PREFIX FROM PREFIXO"),
            (std::vector<std::vector<std::string>>{{"2189"}}));
}

// The client's own SIGINT/SIGTERM handlers would keep a program running after
// it was told to end.
TEST_F(Acesso, SinaisDeFimFicamComOComportamentoPadrao) {
  Cliente a(banco.Caminho());
  for (int sinal : {SIGINT, SIGTERM}) {
    struct sigaction atual {};
    ASSERT_EQ(sigaction(sinal, nullptr, &atual), 0);
    EXPECT_EQ(atual.sa_handler, SIG_DFL) << "signal " << sinal;
  }
}

// The server's several message lines make one line, the primary code said
// once at its end: every failure is one line of the log. A message too long
// is cut before the code, which survives.
TEST_F(Acesso, ArquivoInexistenteDaErroDeEntradaSaidaNumaLinha) {
  const std::string longo = banco.Caminho() + "." + std::string(300, 'n');
  for (const std::string& arquivo : {banco.Caminho() + ".nao-existe", longo}) {
    TIB_Connection c;
    c.SetDatabaseName(arquivo);
    c.SetUsername("SYSDBA");
    try {
      c.Connect();
      ADD_FAILURE() << arquivo;
    } catch (const EIB_ISCError& e) {
      EXPECT_EQ(e.ERRCODE, 335544344);
      const std::string texto = e.what();
      if (arquivo != longo) {
        EXPECT_EQ(texto, "I/O error during \"open\" operation for file \"" + arquivo +
                             "\" / Error while trying to open file / No such file or directory (código 335544344)");
      } else {
        EXPECT_EQ(texto.size(), 255u) << texto;
        EXPECT_NE(texto.find("(...) (código 335544344)"), std::string::npos) << texto;
        EXPECT_EQ(CodigoNoFim(texto), 335544344) << texto;
      }
    }
    EXPECT_FALSE(c.Connected());
  }
}

// The client builds its file-name converter once, from the locale of the
// thread that first hands it a name: here the fixture's database, created
// under this process's C locale (it never sets one), as a scheduled run
// would. A path with accents must still open, in the C locale and in a
// UTF-8 one.
TEST_F(Acesso, CaminhoComAcentosAbreEmQualquerLocalidade) {
  BancoTemporario acentuado(true, PastaComAcentos);
  acentuado.Executa("INSERT INTO PREFIXO (PRE_PREFIX) VALUES ('2188')");
  ASSERT_NE(acentuado.Caminho().find("Instalação"), std::string::npos);

  for (const char* localidade : {"C", "C.UTF-8"}) {
    if (setlocale(LC_ALL, localidade) == nullptr) {
      std::cout << "locale " << localidade << " not installed: case left out\n";
      continue;
    }
    Cliente a(acentuado.Caminho());
    a.Consulta("SELECT PRE_PREFIX FROM PREFIXO");
    ASSERT_FALSE(a.cursor.Eof()) << localidade;
    EXPECT_EQ(a.cursor.Fields(0)->AsString(), "2188") << localidade;
    a.cursor.Close();
  }
  setlocale(LC_ALL, "C");
  // The old database still opens after the other: one converter for all.
  Cliente b(banco.Caminho());
}

// A name that is not UTF-8 goes to the client as before, in the system's
// character set, and is refused as a connection string that cannot be
// converted; nothing is opened in its place.
TEST_F(Acesso, CaminhoQueNaoEhUtf8ContinuaRecusado) {
  TIB_Connection c;
  c.SetDatabaseName(banco.Caminho() + "\xE7\xE3o");  // "ção" in Latin-1
  c.SetUsername("SYSDBA");
  try {
    c.Connect();
    FAIL() << "connected to a name that is not UTF-8";
  } catch (const EIB_ISCError& e) {
    EXPECT_EQ(e.ERRCODE, 335544972) << e.what();  // bad connection string
  }
  EXPECT_FALSE(c.Connected());
}

TEST(Utf8Valido, SoTextoUtf8BemFormado) {
  const std::pair<std::string, bool> casos[] = {
      {"", true},
      {"/dados/VORTALINEX.FDB", true},
      {"/srv/Instalação/Tarifação.fdb", true},
      {"\xF0\x9F\x93\x9E", true},          // four bytes: U+1F4DE
      {"\xE7\xE3o", false},               // Latin-1
      {"a\xC3", false},                   // cut in the middle of a character
      {"\xC3\x28", false},                // continuation byte missing
      {"\xC0\xAF", false},                // overlong "/"
      {"\xE0\x80\xAF", false},            // overlong "/" in three bytes
      {"\xED\xA0\x80", false},            // surrogate half
      {"\xF4\x90\x80\x80", false},        // past U+10FFFF
      {"\x80", false},                    // lone continuation byte
  };
  for (const auto& [texto, valido] : casos) EXPECT_EQ(ClienteFirebird::Utf8Valido(texto), valido) << texto;
}

}  // namespace
