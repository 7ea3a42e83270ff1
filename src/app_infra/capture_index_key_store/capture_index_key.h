// The capture index key as key resolution hands it to the open sequence: the SQLCipher
// passphrase, whether there is one at all, and the owner's action after a successful open.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace zarvo::key_store {

// Who resolves the key: the brokered reader (this program) or the capturing app that owns the
// database.
enum class CaptureIndexKeyRole { Reader, Owner };

// The SQLCipher passphrase. Keys made here are 64 lowercase hexadecimal digits; a key read from a
// store may be any text.
class CaptureIndexDatabaseKey {
 public:
  explicit CaptureIndexDatabaseKey(std::string passphrase) : passphrase_(std::move(passphrase)) {}

  const std::string& passphrase() const { return passphrase_; }
  // The value of the `key` PRAGMA: the passphrase inside single quotes, each quote in it doubled.
  std::string sqlcipher_pragma_value() const;

  friend bool operator==(const CaptureIndexDatabaseKey&, const CaptureIndexDatabaseKey&) = default;

 private:
  std::string passphrase_;
};

// The outcome of key resolution. No key means the database is not encrypted.
class ResolvedCaptureIndexKey {
 public:
  ResolvedCaptureIndexKey() = default;
  explicit ResolvedCaptureIndexKey(std::optional<CaptureIndexDatabaseKey> key,
                                   std::function<void()> after_open = {})
      : key_(std::move(key)), after_open_(std::move(after_open)) {}

  // A copy of the passphrase; the result itself is left as it is.
  std::optional<CaptureIndexDatabaseKey> key() const { return key_; }

  bool has_after_open() const { return static_cast<bool>(after_open_); }
  // Hands out the action to run once the database has opened; it can be taken only once.
  std::function<void()> take_after_open() { return std::exchange(after_open_, nullptr); }

 private:
  std::optional<CaptureIndexDatabaseKey> key_;
  std::function<void()> after_open_;
};

}  // namespace zarvo::key_store
