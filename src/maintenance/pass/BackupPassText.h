// Every line of the preparation shared by both passes and of the scheduled backup pass,
// as it follows the stamp; and the two lines of a run that the installation's lock keeps
// from starting. The statements they go with are in MaintenanceSql.h.
#pragma once

namespace krv::BackupPassText {

inline constexpr const char* kCannotCreateBackupFolder = " No se pudo crear Carpeta de Copias: ";
inline constexpr const char* kCannotConnect = " No se pudo conectar a lista Empresas ... ";
inline constexpr const char* kConnection = " Conexión: ";
// The password is never shown: this stands in its place.
inline constexpr const char* kPasswordShown = "  Clave: ********";
inline constexpr const char* kBackupWarning = " Advertencia en Backup: ";

// The backup pass.
inline constexpr const char* kBackupStarts = " Inicia Backup ";
inline constexpr const char* kCannotQueryForBackup =
    " No se pudo consultar lista Empresas para Backup ... ";
inline constexpr const char* kDueForBackup = " Empresas Pendientes de Backup: ";
inline constexpr const char* kBackupRunLogHeader = " Inicio Backup: ===> ";
inline constexpr const char* kBackupTurnStarts = " Inicio Backup: ";
inline constexpr const char* kBackupFile = " Archivo Backup: ";
inline constexpr const char* kBackupFileTaken = " Ya existe el Archivo Backup, no se reemplaza: ";
inline constexpr const char* kBackupNotFinished = " No terminado Backup: ";
inline constexpr const char* kBackupTurnEnds = " Finaliza Backup: ";
inline constexpr const char* kBadCompanyKey =
    " Advertencia en Backup: EMPRESAID no es un número entero, no se marca: ";
inline constexpr const char* kBackupRunLogFooter = " <=== Fin Backup ";
inline constexpr const char* kBackupFinished = " Backup Finalizado ";

// A run that does not start: the lock is held by another instance, or cannot be taken.
inline constexpr const char* kAnotherRun =
    " Otro proceso de krvbackup esta trabajando en esta instalacion; no se inicia: ";
inline constexpr const char* kLockFailed =
    " No se pudo tomar el bloqueo de la instalacion, no se inicia: ";

}  // namespace krv::BackupPassText
