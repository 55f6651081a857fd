/*
 * Turns the program's arguments into a CommandLine in two stages. First, one pass from left to
 * right sets flags and takes option values, stopping at the first unknown option or missing value.
 * Then a chain of checks refuses combinations of options, each running only while no error is set,
 * so only the first problem found is reported. A caller must look at `error` before trusting any
 * other field. UsageText builds the help with EnvironmentHelp appended, and VersionText builds the
 * version line.
 */
#include "app/CommandLine.h"

#include "settings/EnvironmentSettings.h"

namespace krv {

// `arguments` excludes the program's name. The "goes alone" check below relies on this: a lone
// --install-service means a size of 1.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    // The index is also advanced inside the loop whenever an option takes the next argument as its
    // value.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--metrics") {
            // Only a missing or empty next argument is refused here. Anything else is taken as the
            // file, even an option: `--metrics --check` sets metricsFile to "--check".
            if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
                line.error = "--metrics needs a file";
                break;
            }
            line.metricsFile = arguments[++i];
        } else if (argument == "--headless") {
            line.headless = true;
        } else if (argument == "--run-now") {
            line.runNow = true;
        } else if (argument == "--tick") {
            line.tick = true;
        } else if (argument == "--help" || argument == "-h") {
            line.help = true;
        } else if (argument == "--version") {
            line.version = true;
        } else if (argument == "--check") {
            line.check = true;
        } else if (argument == "--verbose") {
            line.verbose = true;
        } else if (argument == "--prune") {
            line.prune = true;
        } else if (argument == "--dry-run") {
            line.dryRun = true;
        } else if (argument == "--install-service") {
            line.installService = true;
        } else if (argument == "--remove-service") {
            line.removeService = true;
        } else if (argument == "--list") {
            line.list = true;
            // The value is optional and is taken only when the next argument does not start with
            // "--"; rfind with position 0 is a prefix test. `--list ACME --json` takes ACME, while
            // `--list --json` leaves listCompany empty, meaning every company. An explicit ""
            // argument is taken and then refused.
            if (i + 1 < arguments.size() && arguments[i + 1].rfind("--", 0) != 0) {
                line.listCompany = arguments[++i];
                if (line.listCompany.empty()) {
                    line.error = "--list takes a company code, or nothing";
                    break;
                }
            }
        } else if (argument == "--json") {
            line.json = true;
        } else if (argument == "--restore" || argument == "--at" || argument == "--file" ||
                   argument == "--empresa-id") {
            // Unlike --metrics, these four count a next argument that starts with "--" as missing:
            // `--at --yes` fails with "--at needs ...".
            if (i + 1 == arguments.size() || arguments[i + 1].empty() ||
                arguments[i + 1].rfind("--", 0) == 0) {
                line.error = argument + (argument == "--restore" ? " needs a company code"
                                         : argument == "--at"    ? " needs \"yyyy-mm-dd HH:MM\""
                                         : argument == "--file"  ? " needs a backup file"
                                                                 : " needs a number");
                break;
            }
            // When one of these options is given twice, the later value wins: `--restore A
            // --restore B` restores B.
            const std::string& value = arguments[++i];
            if (argument == "--restore") {
                line.restore = true;
                line.restoreCompany = value;
            } else if (argument == "--at") {
                line.restoreAt = value;
            } else if (argument == "--file") {
                line.restoreFile = value;
            } else {
                // Kept as the text given. Nothing here checks that it is a number.
                line.empresaId = value;
            }
        } else if (argument == "--in-place") {
            line.inPlace = true;
        } else if (argument == "--yes") {
            line.yes = true;
        } else if (argument == "--from-offsite") {
            line.fromOffsite = true;
        } else if (argument == "--verify") {
            line.verify = true;
            // The same optional-value rule as --list: a following option leaves verifyFile empty,
            // meaning the newest backup of each company.
            if (i + 1 < arguments.size() && arguments[i + 1].rfind("--", 0) != 0) {
                line.verifyFile = arguments[++i];
                if (line.verifyFile.empty()) {
                    line.error = "--verify takes a backup file, or nothing";
                    break;
                }
            }
        } else {
            // Any argument that is not an option, such as a stray value after a flag, ends up
            // here.
            line.error = "unknown option '" + argument + "'";
            break;
        }
    }
    // These flags are parsed on every platform, although the usage text shows them only on
    // Windows. Each must be the sole argument, so `--install-service --verbose` fails.
    if (line.error.empty() && (line.installService || line.removeService) &&
        arguments.size() != 1) {
        line.error =
            line.installService ? "--install-service goes alone" : "--remove-service goes alone";
    }
    if (line.error.empty() && line.tick && line.runNow) {
        line.error = "--tick and --run-now go apart";
    }
    // --metrics is not listed here, so `--check --metrics FILE` is accepted.
    if (line.error.empty() && line.check &&
        (line.headless || line.runNow || line.tick || line.verbose)) {
        line.error = "--check goes alone";
    }
    // --metrics needs one of these four actions. This check also catches `--prune --metrics FILE`
    // before the --prune check below is reached.
    if (line.error.empty() && !line.metricsFile.empty() && !line.check && !line.headless &&
        !line.runNow && !line.tick) {
        line.error = "--metrics goes with --check, --headless, --run-now or --tick";
    }
    if (line.error.empty() && line.prune &&
        (line.headless || line.runNow || line.tick || line.verbose || line.check)) {
        line.error = "--prune goes alone or with --dry-run";
    }
    if (line.error.empty() && line.verify &&
        (line.headless || line.runNow || line.tick || line.check || line.prune ||
         !line.metricsFile.empty())) {
        line.error = "--verify goes alone or with --verbose";
    }
    // Every action that --list and --restore cannot be combined with. --verbose is left out
    // because --restore accepts it.
    const bool otherAction = line.headless || line.runNow || line.tick || line.check ||
                             line.prune || line.verify || !line.metricsFile.empty();
    // Besides the actions, --list also refuses --restore and --verbose.
    if (line.error.empty() && line.list && (otherAction || line.restore || line.verbose)) {
        line.error = "--list goes alone or with --json";
    }
    if (line.error.empty() && line.json && !line.list) {
        line.error = "--json goes with --list";
    }
    if (line.error.empty() && line.restore && otherAction) {
        line.error = "--restore goes alone or with its own options and --verbose";
    }
    // The options of --restore are refused without it, even when each has a value.
    if (line.error.empty() && !line.restore &&
        (!line.restoreAt.empty() || !line.restoreFile.empty() || !line.empresaId.empty() ||
         line.inPlace || line.yes || line.fromOffsite)) {
        line.error =
            "--at, --file, --empresa-id, --in-place, --yes and --from-offsite go "
            "with --restore";
    }
    // --at picks a backup by time and --file names one directly, so only one of the two may be
    // given.
    if (line.error.empty() && !line.restoreAt.empty() && !line.restoreFile.empty()) {
        line.error = "--at and --file go apart";
    }
    if (line.error.empty() && line.fromOffsite && !line.restoreFile.empty()) {
        line.error = "--from-offsite and --file go apart";
    }
    // --yes only skips the confirmation that --in-place asks for.
    if (line.error.empty() && line.yes && !line.inPlace) {
        line.error = "--yes goes with --in-place";
    }
    if (line.error.empty() && line.dryRun && !line.prune) {
        line.error = "--dry-run goes with --prune";
    }
    // The last check: --verbose needs an action that prints what is being done.
    if (line.error.empty() && line.verbose && !line.headless && !line.runNow && !line.tick &&
        !line.verify && !line.restore) {
        line.error = "--verbose goes with --headless, --run-now, --tick, --verify or --restore";
    }
    // --help and --version appear in none of the checks, so they pass together with any other
    // options.
    return line;
}

// The service options' lines are compiled into the text only on Windows. The environment settings'
// help follows the options.
std::string UsageText() {
    return std::string(
               "Usage: krvbackup [--headless] [--run-now | --tick] [--verbose] [--metrics FILE]\n"
               "       krvbackup --check [--metrics FILE]\n"
               "       krvbackup --prune [--dry-run]\n"
               "       krvbackup --verify [FILE.GBK] [--verbose]\n"
               "       krvbackup --list [CODIGO] [--json]\n"
               "       krvbackup --restore CODIGO [--at \"yyyy-mm-dd HH:MM\" | --file FILE.GBK]\n"
               "                 [--from-offsite] [--empresa-id N] [--in-place [--yes]] "
               "[--verbose]\n"
               "       krvbackup --help | --version\n"
#ifdef _WIN32
               "       krvbackup --install-service | --remove-service\n"
#endif
               "\n"
               "Keeps the company databases of a Firebird server backed up and rebuilt.\n"
               "Run it in the installation folder, which holds ADMINBD.inf; without a\n"
               "usable one there, it says so and ends (the window shows an error box).\n"
               "\n"
               "  (no option)  open the activity window; a run every 30 minutes\n"
               "  --headless   no window: activity lines on standard output, settings\n"
               "               errors on standard error; a run every 30 minutes until\n"
               "               SIGINT, SIGTERM, SIGHUP or SIGQUIT\n"
               "  --run-now    one run at once, as the \"Backup Restore Ahora\" button,\n"
               "               then exit: status 0 when everything succeeded, 1 when\n"
               "               anything failed (the logs say what)\n"
               "  --tick       one scheduled run, as the timer's every 30 minutes makes\n"
               "               it (the backup times and rebuilds since the last one),\n"
               "               then exit with --run-now's status: for a systemd timer or\n"
               "               cron in place of the resident program\n"
               "  --verbose    with --headless, --run-now, --tick or --verify: also print\n"
               "               what is being done and the database server's output lines\n"
               "  --check      report for monitoring systems, as a Nagios plugin, without\n"
               "               changing anything: each company's last backup and rebuild,\n"
               "               the database service, the free space of each volume, the\n"
               "               newest backup files and their proofs; status 0 OK,\n"
               "               1 WARNING (a backup overdue, a backup file missing or\n"
               "               empty, a newest backup without proof for 48 hours, no\n"
               "               proof succeeded for 48 hours while backups were made, less\n"
               "               than twice the reserve free, a scheduled rebuild missed),\n"
               "               2 CRITICAL (register unreadable or not prepared, an\n"
               "               interrupted rebuild not put right, the proof of a newest\n"
               "               backup failed, service not running, less than the reserve\n"
               "               free), 3 UNKNOWN (no usable ADMINBD.inf in this folder)\n"
               "  --metrics FILE\n"
               "               also write the check's facts, and with --headless, --run-now\n"
               "               or --tick those of each run, to FILE in Prometheus's text\n"
               "               format (replaced atomically; default KRV_METRICS_FILE)\n"
               "  --prune      remove the backups and former copies that the retention\n"
               "               settings (KRV_KEEP_*) no longer keep, listing each file\n"
               "               with \"remove\" or \"keep\" and why; status 1 when a\n"
               "               setting is refused, the register cannot be read, a\n"
               "               removal failed or another run is in progress\n"
               "  --dry-run    with --prune: list what would be removed, remove nothing\n"
               "  --verify [FILE.GBK]\n"
               "               prove a backup at once: the server restores it into a\n"
               "               scratch database, which is compared table by table with\n"
               "               what the backup wrote, then removed; without FILE, the\n"
               "               newest backup of each company; prints the comparison;\n"
               "               status 0 when every backup proved good, 1 otherwise\n"
               "  --list [CODIGO]\n"
               "               each company (or one) with its database, its backups newest\n"
               "               first (time, size, proof, off-site copy) and its former\n"
               "               copies; reads only, also while a run is in progress\n"
               "  --json       with --list: the same as JSON, one object per company\n"
               "  --restore CODIGO\n"
               "               restore a backup of the company into a new file beside its\n"
               "               database, {NAME}Recuperada-{yyyymmdd}-{HHmm}.GDB, prove it\n"
               "               and leave it online; the live database is not touched\n"
               "  --at \"yyyy-mm-dd HH:MM\"\n"
               "               the newest backup at or before that time (default: the\n"
               "               newest); a backup whose proof failed is refused\n"
               "  --file FILE.GBK\n"
               "               that backup of the company, whatever its proof\n"
               "  --from-offsite\n"
               "               when the backup folder holds none at or before the time,\n"
               "               fetch it through KRV_OFFSITE_FETCH_COMMAND\n"
               "  --empresa-id N\n"
               "               the fiscal year, when the code has more than one\n"
               "  --in-place   put the restored backup in place of the live database, the\n"
               "               former one kept as a Copia file; asks for confirmation\n"
               "  --yes        with --in-place: no question (needed without a terminal)\n"
#ifdef _WIN32
               "  --install-service\n"
               "               (the setup program runs it) register the Windows service\n"
               "               krvbackup, which runs this program with --headless from its\n"
               "               folder, started by hand, as LocalSystem; and let only\n"
               "               SYSTEM and the Administrators change this program's folder\n"
               "  --remove-service\n"
               "               (the uninstaller runs it) stop the service krvbackup and\n"
               "               remove its entry\n"
#endif
               "  --help       show this text\n"
               "  --version    show the version\n"
               "\n") +
           EnvironmentHelp();
}

// KRV_VERSION must expand to a C string. It follows "krvbackup " and the line ends with a newline.
std::string VersionText() {
    return std::string("krvbackup ") + KRV_VERSION + "\n";
}

}  // namespace krv
