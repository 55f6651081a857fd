// Every text that the Firebird client layer writes itself: the message when the client
// library is missing, the own checks of the backup and restore requests, and the few
// checks of the admin connection. Messages of the database server are not here; they
// come from the client library.
#pragma once

namespace krv::FirebirdText {

inline constexpr const char* kClientLibraryMissing =
    "InterBase library gds32.dll not found in the path. Please install InterBase to use "
    "this functionality";

// Own checks of a backup or restore request.
inline constexpr const char* kServerNameMissing = "Server Name Missing";
inline constexpr const char* kServiceNotAttached =
    "Cannot perform operation -- service is not attached";
inline constexpr const char* kStartParametersMissing = "start Parameters missing or incorrect";
inline constexpr const char* kQueryParametersMissing = "Query Parameters missing or incorrect";
inline constexpr const char* kUnexpectedOutput = "Unexpected Output buffer value";

// Firebird 3 ends a restore whose backup file stops short (a truncated .GBK) as if it had
// succeeded; the new database is then left in single-user maintenance. This is the
// message of that case.
inline constexpr const char* kRestoreIncomplete =
    "Restore incomplete: the server ended the restore before it had finished and left "
    "the new database shut down (the backup file may be truncated or damaged)";
inline constexpr const char* kRestoreNotVerified =
    "Restore not verified: the new database could not be opened: ";

// Login items of a service attachment and the lengths that a request can carry.
inline constexpr const char* kUnknownServiceParameter = "Unknown service parameter: ";
inline constexpr const char* kServiceParameterWithoutValue = "Service parameter without \"=\"";
inline constexpr const char* kServiceParameterTooLong = "Service parameter too long: ";
inline constexpr const char* kServicePathTooLong = "Path too long for a service request: ";
inline constexpr const char* kStartRequestTooLong =
    "Start request too long: its paths together exceed 65535 bytes";

// Admin connection and its datasets.
inline constexpr const char* kNotConnected = "Database not connected";
// Followed by the database name: a name without a server ("path" or ":path") would be
// opened by the client library's embedded engine inside this process.
inline constexpr const char* kNoServerInName =
    "Database name without a server, not opened (write \"localhost:\" before the path): ";
inline constexpr const char* kDatasetClosed = "The dataset is not open";
inline constexpr const char* kFieldNotFound = "Field not found: ";
inline constexpr const char* kNoCurrentRecord = "No current record";
inline constexpr const char* kUnreadableColumnType = "Column type cannot be read as text: ";

}  // namespace krv::FirebirdText
