// The person profile row reader.
#include "app_infra/records/person_profile.h"

#include "app_infra/records/column_read.h"

namespace zarvo {

AppResult<PersonProfile> map_person_profile(const sql::Row& row) {
  PersonProfile profile;
  // The reads stop at the first failing column, and finish returns that error instead of a partly
  // filled profile.
  records::ColumnReader columns(row);
  columns.read(profile.id, "id");
  columns.read(profile.display_name, "display_name");
  columns.read(profile.notes, "notes");
  // The row must supply this count under this name; a row without the column makes the read fail
  // with Sql.
  columns.read(profile.embedding_count, "embedding_count");
  columns.read(profile.is_account_owner, "is_account_owner");
  columns.read(profile.created_at, "created_at");
  columns.read(profile.updated_at, "updated_at");
  return columns.finish(std::move(profile));
}

}  // namespace zarvo
