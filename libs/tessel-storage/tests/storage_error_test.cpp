/*
 * Table-driven check of the texts that StorageError gives: each row builds an error in one way and
 * pairs it with the exact string that text() must return.
 */
#include "tessel_storage/storage_error.hpp"

#include <system_error>

#include <gtest/gtest.h>

namespace {

using tessel_storage::StorageError;
using tessel_storage::sql::Error;

TEST(StorageError, EachCaseShowsBehindItsPrefix) {
  // A conversion error shares the "sqlite" prefix with errors of the engine itself, while a plain
  // message has no prefix at all.
  struct Case {
    StorageError error;
    const char* text;
  } cases[] = {
      {StorageError::sqlite(Error::from_sqlite(19, "UNIQUE constraint failed: t.id")),
       "sqlite : UNIQUE constraint failed: t.id"},
      {StorageError(Error::conversion(tessel_core::CoreError::invalid_id("x"))),
       "sqlite : identifiant ULID invalide (26 caractères attendus) : x"},
      {StorageError::json(tessel_core::json::ReadError{"expected value at line 1 column 1"}),
       "json : expected value at line 1 column 1"},
      {StorageError::core(tessel_core::CoreError::ai_may_not_judge_success()),
       "cœur : l'IA ne peut pas juger le succès d'un exercice"},
      {StorageError::io(std::make_error_code(std::errc::permission_denied)), "io : Permission denied"},
      {StorageError::message("aucune organisation dans le dossier"), "aucune organisation dans le dossier"},
  };
  // A non-fatal check, so one wrong text does not hide the rows after it.
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

}  // namespace
