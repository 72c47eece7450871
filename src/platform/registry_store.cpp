#include "platform/registry_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>

#include "platform/machine.h"

namespace platform::regstore {

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

std::int64_t NowFiletime() {
  using namespace std::chrono;
  auto since_unix = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return since_unix / 100 + 116444736000000000LL;
}

namespace {

[[noreturn]] void Fail(sqlite3* db, int rc, bool writing) {
  LONG code = writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
  int primary = rc & 0xff;
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) code = ERROR_BADDB;
  std::string detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  throw StoreError{code, detail};
}

}  // namespace

// A cached prepared statement, reset when this goes out of scope so the next
// user finds it clean.
class Store::Stmt {
 public:
  Stmt(Store& store, sqlite3_stmt* stmt) : store_(store), stmt_(stmt) {}
  ~Stmt() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& Bind(int index, std::int64_t v) {
    Check(sqlite3_bind_int64(stmt_, index, v));
    return *this;
  }
  // Names and data are bytes of the machine's code page, stored as blobs so
  // nothing ever re-encodes them.
  Stmt& Bind(int index, std::string_view bytes) {
    Check(sqlite3_bind_blob64(stmt_, index, bytes.empty() ? "" : bytes.data(), bytes.size(),
                              SQLITE_TRANSIENT));
    return *this;
  }
  bool Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(store_.db_, rc, store_.writing_);
  }
  std::int64_t Int(int col) { return sqlite3_column_int64(stmt_, col); }
  std::string Bytes(int col) {
    const void* p = sqlite3_column_blob(stmt_, col);
    int n = sqlite3_column_bytes(stmt_, col);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) Fail(store_.db_, rc, store_.writing_);
  }
  Store& store_;
  sqlite3_stmt* stmt_;
};

Store::Stmt Store::Prepare(const char* sql) {
  for (auto& [text, stmt] : cache_)
    if (text == sql) return Stmt(*this, stmt);
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) Fail(db_, rc, writing_);
  cache_.emplace_back(sql, stmt);
  return Stmt(*this, stmt);
}

void Store::Exec(const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string detail = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    LONG code = writing_ ? ERROR_CANTWRITE : ERROR_CANTREAD;
    if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB) code = ERROR_BADDB;
    throw StoreError{code, detail};
  }
}

Store::Store(sqlite3* db, int lock_fd) : db_(db), lock_fd_(lock_fd) {}

Store::~Store() {
  for (auto& entry : cache_) sqlite3_finalize(entry.second);
  sqlite3_close(db_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

// SQLite's busy handler gives up after its timeout, so writers that met in
// SQLite failed while another took longer (a large import). Writers of every
// process therefore queue first on the machine's writer lock, an flock that
// the kernel grants in turn and frees when its holder dies, and wait there
// however long the writer before them takes.
void Store::LockWriters() {
  if (writer_turns_++ > 0 || lock_fd_ < 0) return;
  while (::flock(lock_fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

void Store::UnlockWriters() {
  if (--writer_turns_ > 0 || lock_fd_ < 0) return;
  ::flock(lock_fd_, LOCK_UN);
}

void Store::BeginWrite() {
  LockWriters();
  writing_ = true;
  try {
    Exec("BEGIN IMMEDIATE");
  } catch (...) {
    EndWrite();
    throw;
  }
}

void Store::EndWrite() {
  writing_ = false;
  UnlockWriters();
}

bool Store::HasSchema() {
  auto s = Prepare(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('keys', 'vals')");
  return s.Step() && s.Int(0) == 2;
}

void Store::CreateSchema() {
  // NORMAL sync is durable against a killed process (the WAL is written at
  // every commit), which is the crash the machine promises to survive.
  Exec("PRAGMA synchronous=NORMAL");
  // Opening an existing registry writes nothing, so it never waits for a writer.
  if (HasSchema()) return;
  LockWriters();
  struct Turn {
    Store& store;
    ~Turn() { store.UnlockWriters(); }
  } turn{*this};
  // WAL lets readers in other processes go on while one writes.
  Exec("PRAGMA journal_mode=WAL");
  BeginWrite();
  try {
    Exec(
        "CREATE TABLE IF NOT EXISTS keys("
        " id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name BLOB NOT NULL,"
        " uname BLOB NOT NULL, class BLOB NOT NULL DEFAULT x'',"
        " volatile INTEGER NOT NULL DEFAULT 0, mtime INTEGER NOT NULL DEFAULT 0,"
        " UNIQUE(parent, uname));"
        "CREATE TABLE IF NOT EXISTS vals("
        " id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name BLOB NOT NULL,"
        " uname BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
        " UNIQUE(key, uname));"
        "INSERT OR IGNORE INTO keys(id, parent, name, uname) VALUES"
        " (1, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE'),"
        " (2, 0, 'HKEY_USERS', 'HKEY_USERS'),"
        " (3, 0, 'HKEY_DYN_DATA', 'HKEY_DYN_DATA');");
    Exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    EndWrite();
    throw;
  }
  EndWrite();
}

// One store per machine root and process; a store opened before a fork or on
// a registry.db that has since been replaced (the machine made afresh) is not
// reused.
struct StoreCache {
  struct Entry {
    std::shared_ptr<Store> store;
    pid_t pid;
    dev_t dev;
    ino_t ino;
  };
  std::mutex mutex;
  std::map<std::string, Entry> entries;
};

std::shared_ptr<Store> Store::Current() {
  static StoreCache* cache = new StoreCache;  // outlives static destructors of callers
  const std::string path = (CurrentMachine().root() / "registry.db").string();
  std::lock_guard<std::mutex> lock(cache->mutex);
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  auto it = cache->entries.find(path);
  if (it != cache->entries.end()) {
    auto& e = it->second;
    if (e.pid == getpid() && exists && e.dev == st.st_dev && e.ino == st.st_ino) return e.store;
    if (e.pid != getpid()) {
      // The parent's connection must not be touched (not even closed) here.
      new std::shared_ptr<Store>(std::move(e.store));
    }
    cache->entries.erase(it);
  }
  // Machines whose database is gone (a test's temporary machine) give back
  // their connection, so a long run does not collect open files.
  for (auto e = cache->entries.begin(); e != cache->entries.end();) {
    struct stat other {};
    if (e->second.pid == getpid() && ::stat(e->first.c_str(), &other) != 0)
      e = cache->entries.erase(e);
    else
      ++e;
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw StoreError{ERROR_BADDB, path + ": " + detail};
  }
  // Readers still meet a writer's lock for a moment now and then (WAL
  // recovery); a writer from outside the machine's own code may hold it longer.
  sqlite3_busy_timeout(db, 10000);
  int lock_fd = ::open((path + "-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  std::shared_ptr<Store> store(new Store(db, lock_fd));
  try {
    store->CreateSchema();
  } catch (StoreError& e) {
    e.code = ERROR_BADDB;
    e.detail = path + ": " + e.detail;
    throw;
  }
  if (::stat(path.c_str(), &st) != 0) throw StoreError{ERROR_BADDB, path + ": vanished"};
  cache->entries[path] = StoreCache::Entry{store, getpid(), st.st_dev, st.st_ino};
  return store;
}

Store::Txn::Txn(Store& store, bool write) : store_(store), nested_(store.txn_depth_ > 0) {
  if (nested_) {
    store_.Exec("SAVEPOINT call");
  } else if (write) {
    // A writer takes the write lock at once: a deferred transaction that
    // upgrades later can fail without waiting when another process wrote.
    store_.BeginWrite();
    writes_ = true;
  } else {
    store_.Exec("BEGIN");
  }
  ++store_.txn_depth_;
}

void Store::Txn::Commit() {
  if (nested_)
    store_.Exec("RELEASE call");
  else
    store_.Exec("COMMIT");
  done_ = true;
  --store_.txn_depth_;
  if (writes_) store_.EndWrite();
}

Store::Txn::~Txn() {
  if (done_) return;
  ++store_.generation_;  // lists cached inside the undone part are stale
  if (nested_) {
    sqlite3_exec(store_.db_, "ROLLBACK TO call; RELEASE call", nullptr, nullptr, nullptr);
  } else {
    sqlite3_exec(store_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    if (writes_) store_.EndWrite();
  }
  --store_.txn_depth_;
}

void Store::BeginBatch() {
  if (batch_depth_++ > 0) {
    Exec("SAVEPOINT batch");
    ++txn_depth_;
    return;
  }
  try {
    BeginWrite();
  } catch (...) {
    --batch_depth_;
    throw;
  }
  ++txn_depth_;
}

void Store::CommitBatch() {
  --batch_depth_;
  --txn_depth_;
  if (batch_depth_ > 0) {
    Exec("RELEASE batch");
    return;
  }
  try {
    Exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    ++generation_;
    EndWrite();
    throw;
  }
  EndWrite();
}

void Store::RollbackBatch() {
  ++generation_;
  --batch_depth_;
  --txn_depth_;
  if (batch_depth_ > 0) {
    sqlite3_exec(db_, "ROLLBACK TO batch; RELEASE batch", nullptr, nullptr, nullptr);
    return;
  }
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  EndWrite();
}

namespace {
KeyRow ReadKey(auto& s) {
  KeyRow k;
  k.id = s.Int(0);
  k.parent = s.Int(1);
  k.name = s.Bytes(2);
  k.cls = s.Bytes(3);
  k.is_volatile = s.Int(4) != 0;
  k.mtime = s.Int(5);
  return k;
}
}  // namespace

std::optional<KeyRow> Store::Key(KeyId id) {
  auto s = Prepare("SELECT id, parent, name, class, volatile, mtime FROM keys WHERE id = ?");
  s.Bind(1, id);
  if (!s.Step()) return std::nullopt;
  return ReadKey(s);
}

std::optional<KeyRow> Store::FindChild(KeyId parent, std::string_view name) {
  auto s = Prepare(
      "SELECT id, parent, name, class, volatile, mtime FROM keys WHERE parent = ? AND uname = ?");
  s.Bind(1, parent).Bind(2, Upper(name));
  if (!s.Step()) return std::nullopt;
  return ReadKey(s);
}

KeyId Store::CreateChild(KeyId parent, std::string_view name, std::string_view cls,
                         bool is_volatile) {
  ++generation_;
  {
    auto s = Prepare(
        "INSERT INTO keys(parent, name, uname, class, volatile, mtime) VALUES (?, ?, ?, ?, ?, ?)");
    s.Bind(1, parent).Bind(2, name).Bind(3, Upper(name)).Bind(4, cls);
    s.Bind(5, is_volatile ? 1 : 0).Bind(6, NowFiletime());
    s.Step();
  }
  KeyId id = sqlite3_last_insert_rowid(db_);
  Touch(parent);
  return id;
}

std::int64_t Store::DataVersion() {
  auto s = Prepare("PRAGMA data_version");
  return s.Step() ? s.Int(0) : 0;
}

std::optional<KeyRow> Store::ChildAt(KeyId parent, std::int64_t index) {
  std::int64_t version = DataVersion();
  if (!CacheValid(children_cache_, parent, version)) {
    children_cache_.rows.clear();
    children_cache_.key = 0;
    auto s = Prepare(
        "SELECT id, parent, name, class, volatile, mtime FROM keys WHERE parent = ?"
        " ORDER BY uname");
    s.Bind(1, parent);
    while (s.Step()) children_cache_.rows.push_back(ReadKey(s));
    children_cache_ = {parent, version, generation_, std::move(children_cache_.rows)};
  }
  if (index < 0 || static_cast<size_t>(index) >= children_cache_.rows.size()) return std::nullopt;
  return children_cache_.rows[static_cast<size_t>(index)];
}

bool Store::HasChildren(KeyId id) {
  auto s = Prepare("SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
  s.Bind(1, id);
  return s.Step();
}

int Store::Depth(KeyId id, int limit) {
  auto s = Prepare(
      "WITH RECURSIVE up(id, n) AS (SELECT parent, 0 FROM keys WHERE id = ? UNION ALL"
      " SELECT keys.parent, up.n + 1 FROM keys JOIN up ON keys.id = up.id WHERE up.n <= ?)"
      " SELECT MAX(n) FROM up");
  s.Bind(1, id).Bind(2, static_cast<std::int64_t>(limit));
  return s.Step() ? static_cast<int>(s.Int(0)) : 0;
}

void Store::DeleteTree(KeyId id) {
  ++generation_;
  KeyId parent = 0;
  if (auto k = Key(id)) parent = k->parent;
  {
    auto s = Prepare(
        "WITH RECURSIVE sub(id) AS (SELECT ? UNION ALL"
        " SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id)"
        " DELETE FROM vals WHERE key IN sub");
    s.Bind(1, id);
    s.Step();
  }
  {
    auto s = Prepare(
        "WITH RECURSIVE sub(id) AS (SELECT ? UNION ALL"
        " SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id)"
        " DELETE FROM keys WHERE id IN sub");
    s.Bind(1, id);
    s.Step();
  }
  if (parent) Touch(parent);
}

void Store::DeleteVolatile() {
  // Children of a volatile key are volatile too, so the top ones take all.
  std::vector<KeyId> tops;
  {
    auto s = Prepare(
        "SELECT k.id FROM keys k WHERE k.volatile = 1 AND NOT EXISTS"
        " (SELECT 1 FROM keys p WHERE p.id = k.parent AND p.volatile = 1)");
    while (s.Step()) tops.push_back(s.Int(0));
  }
  for (KeyId id : tops) DeleteTree(id);
}

void Store::Touch(KeyId id) {
  ++generation_;
  auto s = Prepare("UPDATE keys SET mtime = ? WHERE id = ?");
  s.Bind(1, NowFiletime()).Bind(2, id);
  s.Step();
}

std::optional<ValueRow> Store::Value(KeyId key, std::string_view name) {
  auto s = Prepare("SELECT name, type, data FROM vals WHERE key = ? AND uname = ?");
  s.Bind(1, key).Bind(2, Upper(name));
  if (!s.Step()) return std::nullopt;
  return ValueRow{s.Bytes(0), static_cast<DWORD>(s.Int(1)), s.Bytes(2)};
}

void Store::SetValue(KeyId key, std::string_view name, DWORD type, std::string_view data) {
  ++generation_;
  // An existing value keeps its place in the list and the case of its name.
  {
    auto s = Prepare(
        "INSERT INTO vals(key, name, uname, type, data) VALUES (?, ?, ?, ?, ?)"
        " ON CONFLICT(key, uname) DO UPDATE SET type = excluded.type, data = excluded.data");
    s.Bind(1, key).Bind(2, name).Bind(3, Upper(name)).Bind(4, static_cast<std::int64_t>(type));
    s.Bind(5, data);
    s.Step();
  }
  Touch(key);
}

bool Store::DeleteValue(KeyId key, std::string_view name) {
  ++generation_;
  {
    auto s = Prepare("DELETE FROM vals WHERE key = ? AND uname = ?");
    s.Bind(1, key).Bind(2, Upper(name));
    s.Step();
  }
  if (sqlite3_changes(db_) == 0) return false;
  Touch(key);
  return true;
}

std::optional<ValueRow> Store::ValueAt(KeyId key, std::int64_t index) {
  std::int64_t version = DataVersion();
  if (!CacheValid(values_cache_, key, version)) {
    values_cache_.rows.clear();
    values_cache_.key = 0;
    auto s = Prepare("SELECT name, type, data FROM vals WHERE key = ? ORDER BY id");
    s.Bind(1, key);
    while (s.Step())
      values_cache_.rows.push_back({s.Bytes(0), static_cast<DWORD>(s.Int(1)), s.Bytes(2)});
    values_cache_ = {key, version, generation_, std::move(values_cache_.rows)};
  }
  if (index < 0 || static_cast<size_t>(index) >= values_cache_.rows.size()) return std::nullopt;
  return values_cache_.rows[static_cast<size_t>(index)];
}

KeyCounts Store::Counts(KeyId key) {
  KeyCounts c;
  {
    auto s = Prepare(
        "SELECT COUNT(*), IFNULL(MAX(LENGTH(name)), 0), IFNULL(MAX(LENGTH(class)), 0)"
        " FROM keys WHERE parent = ?");
    s.Bind(1, key);
    if (s.Step()) {
      c.subkeys = static_cast<DWORD>(s.Int(0));
      c.max_subkey_len = static_cast<DWORD>(s.Int(1));
      c.max_class_len = static_cast<DWORD>(s.Int(2));
    }
  }
  {
    auto s = Prepare(
        "SELECT COUNT(*), IFNULL(MAX(LENGTH(name)), 0), IFNULL(MAX(LENGTH(data)), 0)"
        " FROM vals WHERE key = ?");
    s.Bind(1, key);
    if (s.Step()) {
      c.values = static_cast<DWORD>(s.Int(0));
      c.max_value_name_len = static_cast<DWORD>(s.Int(1));
      c.max_value_len = static_cast<DWORD>(s.Int(2));
    }
  }
  return c;
}

}  // namespace platform::regstore
