// The program entry: start-up in a fixed order, the event loop, the end.

#include "app/programwindows.h"
#include "db/access/accessconvert.h"
#include "exec/cmdline.h"
#include "exec/failuretext.h"
#include "exec/runlog.h"
#include "exec/runwatch.h"
#include "exec/scriptcheck.h"
#include "base/failure.h"
#include "ui/program.h"
#include "ui/style.h"
#include "ui/trux_pp1.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <optional>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kUsage[] =
    "Usage: rux_ppp [options] [DB=database] [SQL=script] [ERR_P=run-id] [$name=value ...] [GO]\n"
    "\n"
    "Runs SQL post-processing scripts against a database file.\n"
    "  DB=file       open this database: an SQLite file, or an Access file\n"
    "                (.mdb, .accdb) read-only\n"
    "  DB=postgresql://user:password@host:port/dbname\n"
    "                open this PostgreSQL database (libpq URI)\n"
    "  SQL=file      load this script into the editor\n"
    "  ERR_P=id      put id in place of %rid% in the script\n"
    "  $name=value   a parameter value (at most 10)\n"
    "  GO            substitute, run the whole script, close the database, exit\n"
    "\n"
    "Options (arguments that start with two dashes):\n"
    "  --log=FILE    append a run log to FILE (--log=- : standard error): a header,\n"
    "                one line per batch, the outcome; written as the run goes\n"
    "  --single-transaction\n"
    "                run the whole script as one transaction: any failure takes\n"
    "                everything back, export files included (no edit_table, no\n"
    "                transaction statements, no exports to devices or pipes)\n"
    "  --timeout=DURATION\n"
    "                stop the run after DURATION: 90 or 90s, 30m, 2h\n"
    "  --check       check the script instead of running it: read it as a run with\n"
    "                these arguments would, open no database, and print a line per\n"
    "                batch and per failure that is certain, then a summary\n"
    "  --convert-access SOURCE TARGET\n"
    "                copy the tables of the Access file SOURCE (.mdb, .accdb) into\n"
    "                the new SQLite file TARGET, print each table and its row count,\n"
    "                exit; no window opens, and an existing TARGET is never replaced\n"
    "  --help        print this text\n"
    "  --version     print the version\n"
    "\n"
    "Example:\n"
    "  rux_ppp DB=results.db SQL=daily.sql ERR_P=42 '$year=2026' GO\n"
    "A scheduled run, all or nothing, with a log (one crontab line):\n"
    "  0 6 * * * rux_ppp --single-transaction --log=/var/log/rux/daily.log"
    " DB=/data/results.db SQL=/data/daily.sql GO || mail -s 'rux_ppp failed' oncall\n"
    "A script checked before it is scheduled (status 1 when a batch would fail):\n"
    "  rux_ppp --check --single-transaction DB=/data/results.db SQL=/data/daily.sql ERR_P=42\n"
    "An Access file moved to SQLite once, so that its daily script may change data:\n"
    "  rux_ppp --convert-access /data/plant.mdb /data/plant.db\n"
    "  rux_ppp DB=/data/plant.db SQL=/data/daily.sql GO\n"
    "\n"
    "Exit status: 0 when the program ends through its window, or an unattended\n"
    "run or a conversion succeeds; 1 when a run with GO fails at any step\n"
    "(without a screen, right after the failure is written to standard error),\n"
    "when a conversion fails (no TARGET is left behind), and when an option\n"
    "cannot be used (before anything runs); 143 or 130 when SIGTERM or SIGINT\n"
    "ended it (a run in progress is stopped first, its transaction taken back).\n"
    "--check gives 0 when nothing would fail, 1 when something would, and 2 when\n"
    "the check cannot be made (no script, an unreadable one, GO, a run's option).\n"
    "\n"
    "The script format, the databases and the options in full: man rux_ppp\n";

// Without a screen to talk to, the program runs on the offscreen platform.
void choosePlatform(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strncmp(argv[i], "-platform=", 10) == 0)
            return;
    }
    // An empty variable names no screen: Qt would fail to connect to it
    // and abort.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Where the toolkit's own messages go: into the run log when there is one;
// otherwise nowhere during an unattended run, whose standard error holds
// only the program's own lines, and to the toolkit's standard output else.
struct MessageRoute
{
    QtMessageHandler standard = nullptr;
    rux::RunLog *log = nullptr;
    bool unattended = false;
    QByteArray title;
};
MessageRoute route;

void routeMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    static const char *const levels[] = {"debug", "warning", "critical", "fatal", "info"};
    const char *level = type >= QtDebugMsg && type <= QtInfoMsg ? levels[type] : "message";
    if (route.log && route.log->isOpen())
        route.log->message(QString::fromLatin1(level), text);
    if (type == QtFatalMsg) {
        // The program ends right after this: one line says why.
        std::fprintf(stderr, "%s: %s\n", route.title.constData(), text.toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }
    if (!route.log && !route.unattended && route.standard)
        route.standard(type, context, text);
}

// Qt wants a private folder for its run-time files and complains on
// standard error when XDG_RUNTIME_DIR names none: the program's own folder
// in the temporary folder stands in, when it is safe (the user's own, and
// open to nobody else).
void provideRuntimeFolder()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const QByteArray folder =
        QFile::encodeName(QDir::tempPath()) + "/rux_ppp-runtime-" + QByteArray::number(::getuid());
    ::mkdir(folder.constData(), 0700);
    struct stat st;
    if (::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & 0777) == 0700)
        qputenv("XDG_RUNTIME_DIR", folder);
}

} // namespace

int main(int argc, char **argv)
{
    // The program's own options come first, before anything can fail or
    // run: the arguments that start with two dashes.
    QStringList given;
    for (int i = 1; i < argc; ++i)
        given.append(QString::fromLocal8Bit(argv[i]));
    const rux::ProgramOptions options = rux::takeProgramOptions(given);
    route.title = rux::programTitle(QString::fromLocal8Bit(argc > 0 ? argv[0] : "rux_ppp")).toLocal8Bit();
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("rux_ppp %s\n", RUX_VERSION);
        return 0;
    }
    const auto refuse = [](const QString &text) {
        std::fprintf(stderr, "%s: %s\n", route.title.constData(),
                     rux::failureDisplayText(text).toLocal8Bit().constData());
        return 1;
    };
    if (options.check) {
        // The check reads the script and opens nothing: no window, no
        // toolkit application, no signal taken over. Input it cannot use
        // ends it with status 2, apart from the 1 of a script that fails.
        constexpr int kUnusable = 2;
        if (!options.error.isEmpty()) {
            refuse(options.error);
            return kUnusable;
        }
        bool written = true;
        const rux::ScriptCheck check =
            rux::checkScript(given, options.singleTransaction, [&written](QByteArrayView lines) {
                const auto size = std::size_t(lines.size());
                written = written && std::fwrite(lines.data(), 1, size, stdout) == size;
            });
        if (!check.unusable.isEmpty()) {
            refuse(check.unusable);
            return kUnusable;
        }
        if (!written || std::fflush(stdout) != 0) {
            refuse(QStringLiteral("The check's lines could not be written to standard output"));
            return kUnusable;
        }
        return check.status;
    }
    if (!options.error.isEmpty())
        return refuse(options.error);
    if (options.convertAccess) {
        try {
            const rux::AccessImport done = rux::convertAccessFile(options.convertSource, options.convertTarget);
            for (const rux::ImportedTable &table : done.tableRows)
                std::printf("%s\t%lld\n", table.name.toLocal8Bit().constData(), static_cast<long long>(table.rows));
            // What the copy leaves out, after the tables: lines without a tab.
            for (const QString &note : done.notes)
                std::printf("note: %s\n", QString(note).replace(u'\t', u' ').toLocal8Bit().constData());
        } catch (const rux::Failure &failure) {
            return refuse(failure.text());
        }
        // A status of 1 leaves no file: a listing that cannot be written
        // takes the new file back (nobody else knows of it yet).
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            QFile::remove(options.convertTarget);
            return refuse(QStringLiteral("The table list of '%1' could not be written to standard output; "
                                         "the file was removed again.")
                              .arg(options.convertTarget));
        }
        return 0;
    }
    // SIGTERM and SIGINT end a run the way a stop does: they are taken by
    // the run's watch, on its own thread, so they are blocked here before
    // any thread starts.
    rux::RunWatch::blockEndingSignals();
    rux::RunLog log;
    if (options.log) {
        try {
            log.open(options.logFile, QStringLiteral(RUX_VERSION));
        } catch (const rux::Failure &failure) {
            return refuse(failure.text());
        }
        route.log = &log;
    }
    for (const QString &argument : std::as_const(given))
        route.unattended = route.unattended || rux::examineArgument(argument).go;
    provideRuntimeFolder();
    route.standard = qInstallMessageHandler(routeMessage);

    choosePlatform(argc, argv);
    Q_INIT_RESOURCE(slateclassico);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    rux::Program &program = rux::Program::instance();
    program.setTitle(rux::programTitle(QCoreApplication::applicationFilePath()));
    const QString platform = QGuiApplication::platformName();
    const bool noScreen = platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
    program.setHeadless(noScreen);
    program.setHasScreen(!noScreen);
    program.setRunLog(options.log ? &log : nullptr);
    program.setSingleTransaction(options.singleTransaction);

    QApplication::setFont(rux::programFont());
    // Without a screen nobody sees the look: the toolkit's own style is
    // enough, and the style sheet's cost is spared.
    if (!noScreen)
        rux::applyStyle(app, rux::styleResource());

    // The shell has split the command line; Qt has taken its own options.
    QStringList arguments = QCoreApplication::arguments().mid(1);
    // The program's own options were read above.
    rux::takeProgramOptions(arguments);
    // On a screen the windows stay alive while a statement runs long.
    rux::ProgramWindows windows = rux::createWindows(
        arguments, program.hasScreen() ? rux::KeepAlive::WindowPump : rux::KeepAlive::None);
    rux::Trux_pp1 *rux_pp1 = windows.main.get();

    bool unattended = false;
    for (const QString &argument : std::as_const(arguments))
        unattended = unattended || rux::examineArgument(argument).go;
    rux_pp1->runStop().setTimeLimitText(options.timeoutText);
    // The watch interrupts the statement from its own thread; the rest of
    // a signal's work (ending a table editing, the program's end) is
    // posted to the program's thread.
    std::optional<rux::RunWatch> watch;
    watch.emplace(rux_pp1->runStop(), options.timeoutMs, [rux_pp1](int signalNumber) {
        QMetaObject::invokeMethod(
            rux_pp1, [rux_pp1, signalNumber]() { rux_pp1->endForSignal(signalNumber); }, Qt::QueuedConnection);
    });
    program.setRunWatch(&*watch);
    // An unattended run is bounded as a whole: opening the database and
    // loading the script count.
    if (unattended)
        watch->armForProgram();

    // The main window shows, becomes active and runs its activation handler
    // (and with it the start-up procedure, an unattended run included)
    // before the event loop takes its first event.
    rux_pp1->show();
    rux_pp1->activateWindow();
    windows.record->focusEntered(rux_pp1);

    int status = program.exitStatus();
    const bool failedHeadless = status != 0 && program.headless();
    if (!program.endRequested() && !failedHeadless) {
        program.setLoopRunning(true);
        status = app.exec();
        program.setLoopRunning(false);
    }
    program.setRunWatch(nullptr);
    watch.reset();
    windows.destroy();
    program.setRunLog(nullptr);
    route.log = nullptr;
    return status;
}
