// The settings file's names and keys, and what the logs say of it and of the
// installation's data root.
#pragma once

namespace krv::SettingsText {
inline constexpr const char* kSettingsFile = "ADMINBD.inf";
inline constexpr const char* kSpareSettingsFile = "ADMINBD.cop";
inline constexpr const char* kKeyServer = "SERVIDOR=";
inline constexpr const char* kKeyAdminPath = "RUTABD=";
inline constexpr const char* kKeyBackupFolder = "RUTABACKUP=";
inline constexpr const char* kFileNotFound = "No se encontró el archivo ADMINBD.inf";
inline constexpr const char* kBadParameters = "Parámetros Incorrectos del Archivo ADMINBD.inf";
// What the console front ends say, in English, before they start when the settings file
// cannot be used: "<kConsoleNotFound><folder><kConsoleNotFoundWhy>", or
// "<kConsoleSettingsFile>ADMINBD.inf in <folder><what is wrong>".
inline constexpr const char* kConsoleNotFound = "settings file ADMINBD.inf not found in ";
inline constexpr const char* kConsoleNotFoundWhy =
    " (nor its spare copy ADMINBD.cop); krvbackup reads it from the folder it runs in, its "
    "installation folder";
inline constexpr const char* kConsoleSettingsFile = "settings file ";
inline constexpr const char* kConsoleNotOpened =
    " cannot be opened (check its owner and permissions)";
inline constexpr const char* kConsoleNotRead = " could not be read to its end";
inline constexpr const char* kConsoleNoServer = " names no database server (no SERVIDOR= line)";
// Followed by "<path>: <why and the fix>".
inline constexpr const char* kSettingsRefused = "No se usa el archivo de parámetros: ";
// Followed by "<folder>: <why and the fix>".
inline constexpr const char* kFolderRefused = "No se usa la carpeta de instalación: ";
// The server of an empty or blank "SERVIDOR=": the database server of this machine.
inline constexpr const char* kLocalServer = "localhost";
// Root of the installation's data and the default backup folder below it (on Windows,
// the original program's own).
#ifdef _WIN32
inline constexpr const char* kDefaultDataRoot = "C:\\Datos KRV\\";
inline constexpr const char* kDefaultBackupFolder = "C:\\Datos KRV\\Backups\\";
#else
inline constexpr const char* kDefaultDataRoot = "/srv/datos-krv/";
inline constexpr const char* kDefaultBackupFolder = "/srv/datos-krv/Backups/";
#endif
// The group of the database server's account (Debian's Firebird packages), given the
// folders that the passes create so that the server can write backups into them.
inline constexpr const char* kServerGroup = "firebird";
}  // namespace krv::SettingsText
