// DbState: the one database connection behind the one mutex that serialises
// its use. A command or job locks it around each database step and hands the
// locked connection to the repositories, which never lock it themselves.
// Shared by reference count (std::shared_ptr<DbState>) between the command
// layer and background jobs; it lives until the process exits.
#pragma once

#include <mutex>
#include <utility>

#include "db/sql.h"

namespace kovalo::db {

class DbState {
public:
    explicit DbState(Connection conn) : conn_(std::move(conn)) {}
    DbState(const DbState&) = delete;
    DbState& operator=(const DbState&) = delete;

    // The connection while the lock is held; the lock ends with this object.
    class Lock {
    public:
        Connection& conn() { return *conn_; }
        Connection* operator->() { return conn_; }
        Connection& operator*() { return *conn_; }

    private:
        friend class DbState;
        Lock(std::mutex& m, Connection& c) : lock_(m), conn_(&c) {}
        std::unique_lock<std::mutex> lock_;
        Connection* conn_;
    };

    Lock lock() { return Lock(mutex_, conn_); }

private:
    std::mutex mutex_;
    Connection conn_;
};

}  // namespace kovalo::db
