// One owner for each handle of SQLite's own library (private to the data-access layer):
// a connection and a prepared statement, each freed with its owner, movable and never
// copied. Only native_connection.cpp opens or prepares them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/sqlite/collation.h"
#include "platform/sqlite/native_schema.h"

struct sqlite3;
struct sqlite3_stmt;

namespace orv::sqlite {

// What a connection read of its database when it last began work, kept with it while it
// waits idle (see native_connection.cpp).
struct KnownState {
  sqlite_ext::Order order = sqlite_ext::Order::kCodePoint;  // of the registered collation
  bool header_known = false;    // the change counter was read in a read transaction
  uint32_t change_counter = 0;  // the file's change counter then
  // The answers to the rewriter's questions about the tables (the views read in the same
  // transaction): kept with the connection while the file is unchanged.
  std::shared_ptr<NativeSchema> schema;
};

// An open database connection; closed with its owner, or kept idle for the next open of
// the same file when ReuseFor says so and the connection is as a fresh one would be (see
// native_connection.cpp).
class Database {
 public:
  Database() = default;
  explicit Database(sqlite3* db) : db_(db) {}
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  Database(Database&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)),
        reuse_file_(std::move(other.reuse_file_)),
        known_(other.known_) {}
  Database& operator=(Database&& other) noexcept {
    if (this != &other) {
      reset();
      db_ = std::exchange(other.db_, nullptr);
      reuse_file_ = std::move(other.reuse_file_);
      known_ = other.known_;
    }
    return *this;
  }
  ~Database() { reset(); }

  sqlite3* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }
  // Lets the connection, once its owner lets it go, wait idle for the next open of `file`;
  // `known` is what it read of the database.
  void ReuseFor(std::string file, const KnownState& known) {
    reuse_file_ = std::move(file);
    known_ = known;
  }
  void reset();

 private:
  sqlite3* db_ = nullptr;
  std::string reuse_file_;
  KnownState known_;
};

// A prepared statement; finalized with its owner.
class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* st) : st_(st) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept : st_(std::exchange(other.st_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept {
    if (this != &other) {
      reset();
      st_ = std::exchange(other.st_, nullptr);
    }
    return *this;
  }
  ~Statement() { reset(); }

  sqlite3_stmt* get() const { return st_; }
  explicit operator bool() const { return st_ != nullptr; }
  void reset();

 private:
  sqlite3_stmt* st_ = nullptr;
};

}  // namespace orv::sqlite
