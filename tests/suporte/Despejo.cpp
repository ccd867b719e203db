#include "Despejo.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "IBAcesso.h"

namespace {

using Linhas = std::vector<std::string>;

// A column as the dump writes it: a text byte for byte (trailing blanks, CHAR
// padding and control bytes included), each control byte, 0x7F, "\" and
// "|" as \xNN so that a row stays one line and its columns stay apart; any
// other type as its text.
std::string Exato(const TIB_Column& coluna) {
  if (coluna.TipoColuna() != TIB_Column::Tipo::Texto) return coluna.AsString();
  return BytesVisiveis(coluna.AsBytes());
}

// Every row of a query, columns joined by "|", NULL as "<nulo>"; sorted, so
// that tables without a key compare as the multisets of their rows.
Linhas Consulta(TIB_Cursor& cursor, const std::string& sql) {
  cursor.SQL.Clear();
  cursor.SQL.Add(sql);
  Linhas linhas;
  for (cursor.First(); !cursor.Eof(); cursor.Next()) {
    std::string linha;
    for (int i = 0; i < cursor.FieldCount(); ++i) {
      const TIB_Column* coluna = cursor.Fields(i);
      if (i > 0) linha += '|';
      linha += coluna->IsNull() ? "<nulo>" : Exato(*coluna);
    }
    linhas.push_back(std::move(linha));
  }
  cursor.Close();
  std::sort(linhas.begin(), linhas.end());
  return linhas;
}

void Junta(std::string& texto, const std::string& titulo, const Linhas& linhas) {
  texto += "== " + titulo + "\n";
  for (const std::string& l : linhas) texto += l + "\n";
}

}  // namespace

std::string DespejaBanco(const std::string& banco, bool comDiario) {
  TIB_Connection conexao;
  TIB_Transaction transacao(conexao);
  TIB_Cursor cursor(conexao, transacao);
  conexao.SetDatabaseName(banco);
  conexao.SetUsername("SYSDBA");
  const char* senha = std::getenv("INSERE9_SENHA_DESPEJO");
  conexao.SetPassword(senha != nullptr ? senha : "masterkey");
  conexao.Connect();
  transacao.StartTransaction();

  std::string texto;
  const Linhas tabelas =
      Consulta(cursor,
               "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$VIEW_BLR IS NULL AND "
               "COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
  Junta(texto, "tabelas", tabelas);
  for (const std::string& tabela : tabelas) {
    Junta(texto, tabela + " colunas",
          Consulta(cursor,
                   "SELECT RF.RDB$FIELD_POSITION, TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE, F.RDB$FIELD_LENGTH, "
                   "COALESCE(RF.RDB$NULL_FLAG, 0) FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON "
                   "F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = '" +
                       tabela + "'"));
    Junta(texto, tabela + " indices",
          Consulta(cursor,
                   "SELECT TRIM(I.RDB$INDEX_NAME), COALESCE(I.RDB$UNIQUE_FLAG, 0), COALESCE(I.RDB$INDEX_INACTIVE, 0), "
                   "COALESCE(I.RDB$INDEX_TYPE, 0), S.RDB$FIELD_POSITION, TRIM(S.RDB$FIELD_NAME) FROM RDB$INDICES I "
                   "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME WHERE I.RDB$RELATION_NAME = '" +
                       tabela + "'"));
    Junta(texto, tabela + " direitos",
          Consulta(cursor,
                   "SELECT TRIM(RDB$USER), TRIM(RDB$GRANTOR), RDB$PRIVILEGE, COALESCE(RDB$GRANT_OPTION, 0), "
                   "TRIM(RDB$FIELD_NAME), RDB$USER_TYPE FROM RDB$USER_PRIVILEGES WHERE RDB$RELATION_NAME = '" +
                       tabela + "'"));
    // The journal's rows say who ran what and when: two runs that leave
    // the same tables behind journal different runs.
    if (!comDiario && (tabela == "DIGITO9_CORRIDA" || tabela == "DIGITO9_DIARIO")) continue;
    Junta(texto, tabela, Consulta(cursor, "SELECT * FROM " + tabela));
  }
  transacao.Commit();
  conexao.Disconnect();
  return texto;
}

std::string BytesVisiveis(const std::string& bytes) {
  std::string texto;
  for (const char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f || c == '\\' || c == '|') {
      static const char Hex[] = "0123456789ABCDEF";
      texto += "\\x";
      texto += Hex[b >> 4];
      texto += Hex[b & 15];
    } else {
      texto += c;
    }
  }
  return texto;
}
