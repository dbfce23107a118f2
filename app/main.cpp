// The program entry: start-up in a fixed order, the event loop, the end.

#include "failuretext.h"
#include "program.h"
#include "style.h"
#include "tftabed.h"
#include "trux_pp1.h"
#include "windowpump.h"

#include "cmdline.h"

#include <QApplication>
#include <QFont>

#ifdef Q_OS_WIN
#include <objbase.h>
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kUsage[] =
    "Usage: rux_ppp [DB=database] [SQL=script] [ERR_P=run-id] [$name=value ...] [GO]\n"
    "\n"
    "Runs SQL post-processing scripts against a database file.\n"
    "  DB=file       open this database (SQLite file)\n"
    "  DB=postgresql://user:password@host:port/dbname\n"
    "                open this PostgreSQL database (libpq URI)\n"
    "  SQL=file      load this script into the editor\n"
    "  ERR_P=id      put id in place of %rid% in the script\n"
    "  $name=value   a parameter value (at most 10)\n"
    "  GO            substitute, run the whole script, close the database, exit\n"
    "\n"
    "Example:\n"
    "  rux_ppp DB=results.db SQL=daily.sql ERR_P=42 '$year=2026' GO\n"
    "\n"
    "Exit status: 0 when the program ends through its window or an unattended\n"
    "run succeeds; 1 when a run with GO fails at any step (without a screen,\n"
    "right after the failure is written to standard error).\n";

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

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("rux_ppp %s\n", RUX_VERSION);
        return 0;
    }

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

#ifdef Q_OS_WIN
    // The database engine's component layer, apartment-threaded on the GUI
    // thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
#endif

    // Tahoma where the system has it; its narrow substitute otherwise, so
    // captions fit the fixed control widths.
    QFont font(QStringLiteral("Tahoma"));
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    QApplication::setFont(font);
    rux::applyStyle(app, rux::styleResource());

    auto *rux_pp1 = new rux::Trux_pp1;
    auto *ftabed = new rux::Tftabed(rux_pp1->access_con);
    rux_pp1->setTableEditor(ftabed);
#ifdef Q_OS_WIN
    // Windows hands over the command line as one text: split it by the
    // program's own rule.
    rux_pp1->setArguments(rux::splitCommandLine(QString::fromWCharArray(GetCommandLineW())).mid(1));
#else
    // Elsewhere the shell has split it; Qt has taken its own options.
    rux_pp1->setArguments(QCoreApplication::arguments().mid(1));
#endif

    // On a screen the windows stay alive while a statement runs long.
    if (program.hasScreen()) {
        rux::WindowPump::instance().setBeforePump([rux_pp1]() { rux_pp1->showRunningBatch(); });
        rux::WindowPump::instance().install();
    }

    rux::ActivationRecord record(rux_pp1, ftabed, [rux_pp1]() { rux_pp1->FormActivate(); });
    ftabed->setFocusReturn([rux_pp1, &record]() {
        rux_pp1->raise();
        rux_pp1->activateWindow();
        record.focusEntered(rux_pp1);
    });

    // The main window shows, becomes active and runs its activation handler
    // (and with it the start-up procedure, an unattended run included)
    // before the event loop takes its first event.
    rux_pp1->show();
    rux_pp1->activateWindow();
    record.focusEntered(rux_pp1);

    int status = program.exitStatus();
    const bool failedHeadless = status != 0 && program.headless();
    if (!program.endRequested() && !failedHeadless) {
        program.setLoopRunning(true);
        status = app.exec();
        program.setLoopRunning(false);
    }
    delete ftabed;
    delete rux_pp1;
#ifdef Q_OS_WIN
    CoUninitialize();
#endif
    return status;
}
