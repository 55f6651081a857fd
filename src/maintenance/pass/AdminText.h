// The administrator of the database server as the passes log in: the admin database,
// every backup and every restore.
#pragma once

namespace krv::AdminText {

// The user of the admin database and of every backup and restore.
inline constexpr const char* kAdminUser = "SYSDBA";

}  // namespace krv::AdminText
