#pragma once

// The tests' way to the one connection of an open dossier, which the storage's public header
// keeps to the dossier itself: raw statements that set up or inspect what a test needs.

#include "tessel_storage/dossier.hpp"
#include "tessel_storage/sqlite.hpp"

namespace tessel_storage {

struct DossierConnection {
  static sql::Connection& of(Dossier& dossier) { return dossier.conn_; }
};

}  // namespace tessel_storage
