// One read transaction for a whole export: one state of the table, and the engine keeps its
// lock and page cache instead of taking them anew for every row.
#pragma once

#include "storage/Database.h"

class ReadTransaction {
public:
    explicit ReadTransaction(qv::Database& db) : db_(db) {
        if (db_.InTransaction()) return;
        try {
            db_.BeginRead();
            owned_ = true;
        } catch (const qv::EngineError&) {
            // Without it every row is read in a transaction of its own: slower, still right.
        }
    }
    ~ReadTransaction() {
        if (!owned_ || !db_.InTransaction()) return;
        try {
            db_.CommitTransaction();
        } catch (const qv::EngineError&) {
            try {
                db_.RollbackTransaction();
            } catch (const qv::EngineError&) {
            }
        }
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    qv::Database& db_;
    bool owned_ = false;
};
