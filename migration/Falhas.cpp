/*
 * Sorts Firebird error codes into the three failure classes, then turns a guarded statement's
 * outcome into what becomes of the row. There are two cases: an insert whose key stands for the
 * row itself, and a copy that may retry under another code. Both treat a row-data failure as a
 * refusal of that row alone, and anything unrecognised as a failure of the area code.
 */
#include "Falhas.h"

#include <ibase.h>

ClasseFalha ClassificaFalha(long errcode) {
  switch (errcode) {
    case isc_unique_key_violation:
    case isc_no_dup:
      return ClasseFalha::JaExiste;
    case isc_not_valid:
    case isc_check_constraint:
    case isc_arith_except:
    case isc_except:
    case isc_convert_error:
    case isc_foreign_key:
    case isc_transliteration_failed:
    // Firebird 3 puts this first for bytes that are not text in the column's
    // character set, before any transliteration is tried.
    case isc_malformed_string:
      return ClasseFalha::DadoDaLinha;
    default:
      return ClasseFalha::Outra;
  }
}

Desfecho DesfechoInsercao(const std::optional<FalhaComando>& falha, bool visivel) {
  if (!falha) return Desfecho::Inserida;
  switch (falha->classe) {
    case ClasseFalha::JaExiste:
      // A taken key that the own transaction cannot see may belong to another connection's
      // uncommitted insert, so it fails the area code rather than counting as present.
      return visivel ? Desfecho::JaEstava : Desfecho::FalhaDoDDD;
    case ClasseFalha::DadoDaLinha:
      return Desfecho::Recusada;
    case ClasseFalha::Outra:
      break;
  }
  return Desfecho::FalhaDoDDD;
}

Desfecho DesfechoCopia(const std::optional<FalhaComando>& falha, int tentativa) {
  if (!falha) return Desfecho::Inserida;
  switch (falha->classe) {
    case ClasseFalha::JaExiste:
      // With the limit at 10, tentativa 9 still gets OutroCodigo, while tentativa 10 fails the
      // area code.
      return tentativa < LimiteTentativasCodigo ? Desfecho::OutroCodigo : Desfecho::FalhaDoDDD;
    case ClasseFalha::DadoDaLinha:
      return Desfecho::Recusada;
    case ClasseFalha::Outra:
      break;
  }
  return Desfecho::FalhaDoDDD;
}
