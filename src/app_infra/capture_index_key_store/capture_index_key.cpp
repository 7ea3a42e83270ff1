// Quoting of the passphrase for the `key` PRAGMA.
#include "app_infra/capture_index_key_store/capture_index_key.h"

namespace zarvo::key_store {

std::string CaptureIndexDatabaseKey::sqlcipher_pragma_value() const {
  std::string value = "'";
  for (char c : passphrase_) {
    if (c == '\'') value += '\'';
    value += c;
  }
  value += '\'';
  return value;
}

}  // namespace zarvo::key_store
