#pragma once
// What the database tests read of a handle that no caller needs: how a
// game database was opened, a state database's connection, the statements
// a connection holds prepared. Header only.
#include <sqlite3.h>

#include <cstddef>

#include "vizodu/core/database.h"
#include "vizodu/core/database_state.h"

namespace vlm_core::database {

struct GameDbProbe {
    static sql::OpenedAs opened_as(const GameDb& db) { return db.opened_as_; }
};

struct StateDbProbe {
    static const sql::Connection& connection(const StateDb& db) { return db.conn_; }
};

}  // namespace vlm_core::database

namespace vlm_core::testing {

// The statements the connection holds prepared: with no statement lent,
// the ones its cache keeps.
inline std::size_t prepared_statements(const database::sql::Connection& conn) {
    std::size_t n = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(conn.raw(), nullptr); s; s = sqlite3_next_stmt(conn.raw(), s)) ++n;
    return n;
}

}  // namespace vlm_core::testing
