// The registry's storage: one SQLite database per machine, `registry.db` in the
// machine root. Internal to the registry calls (registry.cpp); nothing else
// should include it.
//
// Keys form a tree of rows (stored roots have parent 0); names are kept as
// given and compared through an upper-cased copy. Values belong to a key and
// are listed in the order they were first set.
//
// Every primitive REQUIRES the store's mutex held and a Txn open on it, and
// throws StoreError on an SQLite failure (the Txn then rolls back).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows_types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform::regstore {

using KeyId = std::int64_t;

// Ids of the stored roots, fixed when the database is made.
constexpr KeyId kHklm = 1;
constexpr KeyId kHku = 2;
constexpr KeyId kHkdd = 3;

// An SQLite failure: the Windows code for the caller and SQLite's text.
struct StoreError {
  LONG code;
  std::string detail;
};

struct KeyRow {
  KeyId id = 0;
  KeyId parent = 0;
  std::string name;
  std::string cls;
  bool is_volatile = false;
  std::int64_t mtime = 0;  // FILETIME as one 64-bit count
};

struct ValueRow {
  std::string name;
  DWORD type = 0;
  std::string data;
};

struct KeyCounts {
  DWORD subkeys = 0, max_subkey_len = 0, max_class_len = 0;
  DWORD values = 0, max_value_name_len = 0, max_value_len = 0;
};

std::string Upper(std::string_view s);
std::int64_t NowFiletime();

class Store {
 public:
  // The store of the current machine, opened on first use and reused while
  // its registry.db stays the same file in the same process. Throws
  // StoreError(ERROR_BADDB) when it cannot be opened or is not a registry.
  static std::shared_ptr<Store> Current();
  ~Store();

  std::recursive_mutex& mutex() { return mutex_; }

  // One call's transaction. Inside a batch it is a savepoint of the batch.
  // Without Commit() the destructor undoes it.
  class Txn {
   public:
    Txn(Store& store, bool write);
    ~Txn();
    void Commit();
    Txn(const Txn&) = delete;
    Txn& operator=(const Txn&) = delete;

   private:
    Store& store_;
    bool nested_;
    bool writes_ = false;  // the outer transaction writes: it holds the writers' turn
    bool done_ = false;
  };

  // Batches (RegistryBatch): one outer transaction; calls become savepoints.
  void BeginBatch();
  void CommitBatch();
  void RollbackBatch();
  bool in_batch() const { return batch_depth_ > 0; }

  std::optional<KeyRow> Key(KeyId id);
  std::optional<KeyRow> FindChild(KeyId parent, std::string_view name);
  KeyId CreateChild(KeyId parent, std::string_view name, std::string_view cls, bool is_volatile);
  std::optional<KeyRow> ChildAt(KeyId parent, std::int64_t index);
  bool HasChildren(KeyId id);
  // The level of `id` below its stored root (a root is 0), counted up to
  // `limit` + 1 at most, so a damaged chain of parents costs no more.
  int Depth(KeyId id, int limit);
  // Removes the key, everything below it and their values.
  void DeleteTree(KeyId id);
  void DeleteVolatile();
  void Touch(KeyId id);

  std::optional<ValueRow> Value(KeyId key, std::string_view name);
  void SetValue(KeyId key, std::string_view name, DWORD type, std::string_view data);
  bool DeleteValue(KeyId key, std::string_view name);
  std::optional<ValueRow> ValueAt(KeyId key, std::int64_t index);
  KeyCounts Counts(KeyId key);

 private:
  Store(sqlite3* db, int lock_fd);
  class Stmt;
  Stmt Prepare(const char* sql);
  void Exec(const char* sql);
  bool HasSchema();
  void CreateSchema();
  // The machine's writer lock (registry.db-lock), taken in turn by every
  // writing process; nests within this process.
  void LockWriters();
  void UnlockWriters();
  // BEGIN IMMEDIATE in the writers' turn / the end of the outer write.
  void BeginWrite();
  void EndWrite();

  // Enumerating by index would cost a query over the whole list per index;
  // the list of the key last enumerated is kept until the database changes
  // (own writes count in generation_, other connections' in data_version).
  template <class Row>
  struct ListCache {
    KeyId key = 0;
    std::int64_t data_version = -1;
    std::uint64_t generation = 0;
    std::vector<Row> rows;
  };
  std::int64_t DataVersion();
  template <class Row>
  bool CacheValid(const ListCache<Row>& cache, KeyId key, std::int64_t version) const {
    return cache.key == key && cache.data_version == version && cache.generation == generation_;
  }
  ListCache<KeyRow> children_cache_;
  ListCache<ValueRow> values_cache_;
  std::uint64_t generation_ = 1;

  sqlite3* db_;
  int lock_fd_ = -1;  // -1: the lock file cannot be made; SQLite's busy timeout alone
  int writer_turns_ = 0;
  std::recursive_mutex mutex_;
  std::vector<std::pair<std::string, sqlite3_stmt*>> cache_;
  int batch_depth_ = 0;
  int txn_depth_ = 0;
  bool writing_ = false;  // the outer transaction writes (decides the error code)

  friend struct StoreCache;
};

}  // namespace platform::regstore
