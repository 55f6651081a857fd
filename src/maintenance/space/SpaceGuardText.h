// The lines of the free-space guard (SpaceGuard.h), as they follow the stamp.
#pragma once

namespace krv::SpaceGuardText {

// Followed by the company, then kNoRoomFolder and what is short:
// " ...: 001 - EMPRESA UNO: carpeta /srv/b/: se necesitan 5.0 GiB (2.0 GiB a escribir +
// reserva 3.0 GiB), libres 4.1 GiB"; or by ": " and why KRV_FREE_RESERVE is wrong.
inline constexpr const char* kNoRoomBackup = " Espacio libre insuficiente, no se hace Backup: ";
inline constexpr const char* kNoRoomRebuild = " Espacio libre insuficiente, no se reconstruye: ";
inline constexpr const char* kNoRoomVerify =
    " Espacio libre insuficiente, no se verifica el backup: ";
inline constexpr const char* kNoRoomFolder = ": carpeta ";
// Between the two folders of one volume.
inline constexpr const char* kNoRoomAnd = " y ";
inline constexpr const char* kNoRoomNeeded = ": se necesitan ";
inline constexpr const char* kNoRoomReserve = " a escribir + reserva ";
inline constexpr const char* kNoRoomFree = "), libres ";
// Once per run, followed by the server's name.
inline constexpr const char* kSpaceNotChecked =
    " No se comprueba el espacio libre, los archivos estan en otra maquina: servidor ";

}  // namespace krv::SpaceGuardText
