// The summary of a run, without a database server, made from the lines the passes write:
// which company failed, with the first line of its failure.
#include "maintenance/reports/RunSummary.h"

#include <gtest/gtest.h>

namespace krv {
namespace {

TEST(RunSummary, TellsEachCompanyWithTheFirstLineOfItsFirstFailure) {
    RunSummary summary;
    summary.begin();
    summary.line(" Inicia Backup ");
    summary.beginTurn("001 - UNO");
    summary.line(" Inicio Backup: 001 - UNO");
    summary.line(" Archivo Backup: /b/UNO-20240503-1430.GBK");
    summary.line(" Finaliza Backup: 001 - UNO");
    summary.endTurn(true);
    summary.beginTurn("002 - DOS");
    summary.line(" Inicio Backup: 002 - DOS");
    summary.line(
        " Advertencia en Backup: I/O error during \"open\" operation for file \"/d/DOS.GDB\"\n"
        "-Error while trying to open file\n-No such file or directory");
    summary.line(" No terminado Backup: 002 - DOS");
    summary.endTurn(false);
    // A turn whose failure reads like nothing known still fails, without a line.
    summary.beginTurn("003 - TRES");
    summary.line(" Inicio Backup: 003 - TRES");
    summary.endTurn(false);
    // The same company rebuilt later in the run: one entry, its first failure kept.
    summary.beginTurn("002 - DOS");
    summary.line(" No se reconstruye 002 - DOS: no existe el archivo");
    summary.endTurn(false);
    summary.beginTurn("001 - UNO");
    summary.line(" ATENCION: copia externa falló, estado de salida 3: 001 - UNO");
    summary.endTurn(false);
    summary.line(" No se pudo conectar a lista Empresas ... ");

    EXPECT_EQ(summary.text(true, "/b/Log Backup KRV 202405.txt"),
              "krvbackup: fallas en 3 de 3 empresas\n"
              "\n"
              "Con fallas:\n"
              "  001 - UNO: ATENCION: copia externa falló, estado de salida 3: 001 - UNO\n"
              "  002 - DOS: Advertencia en Backup: I/O error during \"open\" operation for file "
              "\"/d/DOS.GDB\"\n"
              "  003 - TRES: ver el log\n"
              "\n"
              "Otras fallas de la ejecución:\n"
              "  No se pudo conectar a lista Empresas ...\n"
              "\n"
              "Log de la ejecución: /b/Log Backup KRV 202405.txt\n");

    summary.begin();
    summary.beginTurn("001 - UNO");
    summary.line(" Ya existe el Archivo Backup, no se reemplaza: /b/x.GBK");
    summary.endTurn(true);
    EXPECT_EQ(summary.text(false, "/b/Log Backup KRV 202405.txt"),
              "krvbackup: ejecución sin fallas, 1 empresas\n"
              "\n"
              "Sin fallas:\n"
              "  001 - UNO\n"
              "\n"
              "Log de la ejecución: /b/Log Backup KRV 202405.txt\n");
    summary.begin();
    EXPECT_EQ(summary.text(true, ""),
              "krvbackup: la ejecución tuvo fallas\n\nLog de la ejecución: (no se sabe)\n");
}

// A failure the passes count themselves is told whatever its words, and a failure the
// logs tell twice (both logs, both passes' preparation) is one line.
TEST(RunSummary, ACountedFailureIsToldWhateverItsWordsAndOnce) {
    RunSummary summary;
    summary.begin();
    summary.line(" ATENCION: ciclo interrumpido sin resolver: /x");
    summary.line(" ATENCION: ciclo interrumpido sin resolver: /x");
    summary.failure(" Retencion desactivada en esta pasada: KRV_KEEP_LAST=7d is not valid");
    summary.beginTurn("001 - UNO");
    summary.failure(" Retencion: algo de la empresa");
    summary.endTurn(false);
    EXPECT_EQ(summary.otherFailures(),
              (std::vector<std::string>{
                  "ATENCION: ciclo interrumpido sin resolver: /x",
                  "Retencion desactivada en esta pasada: KRV_KEEP_LAST=7d is not valid"}));
    ASSERT_EQ(summary.companies().size(), 1u);
    EXPECT_EQ(summary.companies()[0].failure, "Retencion: algo de la empresa");
}

TEST(RunSummary, AFailureLineNeverBringsItsOwnLinesOrControls) {
    EXPECT_EQ(RunSummary::FirstLine("  first\r\nsecond"), "first");
    EXPECT_EQ(RunSummary::FirstLine(" a\033[2Jb "), "a\\x1B[2Jb");
    EXPECT_TRUE(RunSummary::IsFailureLine(" Espacio libre insuficiente, no se hace Backup: x"));
    EXPECT_FALSE(RunSummary::IsFailureLine(" Restore Finalizado: 001 - UNO"));
}

}  // namespace
}  // namespace krv
