// The connection: opening and closing on every engine, the engine it finds,
// sharing a database with another program, the files it accepts and
// refuses, server passwords never shown, and what it never allows.

#include "tests/support/failureof.h"
#include "db/adoconnection.h"
#include "db/adoquery.h"
#include "db/postgres/pgconninfo.h"
#include "tests/support/enginedb.h"
#include "base/failure.h"
#include "ui/trux_pp1.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using rux::AdoConnection;
using rux::AdoQuery;
using namespace rux::test;

Q_DECLARE_METATYPE(AdoConnection::Engine)

namespace {

// The same server with another password.
QString withPassword(const QString &uri, const QString &password)
{
    const qsizetype at = uri.indexOf(u'@');
    const qsizetype colon = uri.lastIndexOf(u':', at);
    return uri.left(colon + 1) + password + uri.mid(at);
}

} // namespace

class TestAdoConnection : public QObject, private rux::test::EngineFixture
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_file;

    bool openEmpty(Engine engine) { return openEngine(engine, {}); }

    // A database with one table t of one row, and a connection to it.
    bool open(Engine engine)
    {
        return openEngine(engine, {QStringLiteral("create table t(id integer primary key, v text)"),
                                   QStringLiteral("insert into t values(1, 'one')")});
    }


private Q_SLOTS:
    void cleanup() { closeEngine(); }

    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("main.db"));
        rux::test::runSql(m_file, {QStringLiteral("create table t(id integer primary key, v text)"),
                                    QStringLiteral("insert into t values(1, 'one')")});
    }

    // Open finds the engine behind the Data Source; Open when open and
    // Close when closed do nothing; closed, it opens again with a new string.
    void openAndClose_data()
    {
        addEngineColumn();
        QTest::addColumn<AdoConnection::Engine>("kind");
        QTest::addColumn<bool>("readOnly");
        engineRow(Engine::Sqlite, "file") << AdoConnection::Engine::Sqlite << false;
        engineRow(Engine::Postgres, "server") << AdoConnection::Engine::Postgres << false;
        engineRow(Engine::Access, "access_file") << AdoConnection::Engine::Access << true;
    }

    void openAndClose()
    {
        RUX_ENGINE_ROW(openEmpty);
        QFETCH(AdoConnection::Engine, kind);
        QFETCH(bool, readOnly);
        AdoConnection &con = *m_con;
        QSignalSpy closing(&con, &AdoConnection::aboutToClose);
        con.Close();
        QCOMPARE(closing.count(), 0);
        con.Open();
        QVERIFY(con.connected());
        QVERIFY(con.engine() == kind);
        QCOMPARE(!con.readOnlyText().isEmpty(), readOnly);
        const rux::DatabaseEngine *opened = &con.dbEngine();
        con.Open();
        QVERIFY(con.connected());
        QCOMPARE(&con.dbEngine(), opened);
        QCOMPARE(closing.count(), 0);
        con.Close();
        con.Close();
        QVERIFY(!con.connected());
        QCOMPARE(closing.count(), 1);
        con.setConnectionString(m_db->connectionString());
        con.Open();
        QVERIFY(con.connected());
    }

    void setConnectionStringWhileOpenFails_data() { rowPerEngine(); }

    void setConnectionStringWhileOpenFails()
    {
        RUX_ENGINE_ROW(open);
        AdoConnection &con = *m_con;
        con.Open();
        const QString text = failureOf([&]() {
            con.setConnectionString(rux::buildConnectionString(QDir(m_db->folder()).filePath(QStringLiteral("x.db"))));
        });
        QVERIFY2(text.startsWith(QStringLiteral("access_con: ")), qPrintable(text));
        QCOMPARE(con.connectionString(), m_db->connectionString());
        QVERIFY(con.connected());
    }

    // Another program reads our row and writes its own while we stay open.
    void secondConnectionSharesTheDatabase_data() { rowPerEngine(); }

    void secondConnectionSharesTheDatabase()
    {
        RUX_ENGINE_ROW(open);
        QVERIFY(m_db->run({QStringLiteral("create table s(x integer)")}));
        AdoConnection &con = *m_con;
        con.Open();
        AdoQuery q(&con, QStringLiteral("Query1"));
        q.sqlAdd(QStringLiteral("insert into s values(1)"));
        q.ExecSQL();

        QCOMPARE(m_db->value(QStringLiteral("select count(*) from s")), QStringLiteral("1"));
        QVERIFY(m_db->run({QStringLiteral("insert into s values(2)")}));

        q.sqlClear();
        q.sqlAdd(QStringLiteral("select sum(x) from s"));
        q.Open();
        QCOMPARE(q.asString(1), QStringLiteral("3"));
        q.Close();
        QVERIFY(con.connected());
    }

    // One connection object meets the file and the server in turn, and so
    // do the query objects made on it.
    void switchesBetweenFileAndServer()
    {
        RUX_NEED_ENGINE(Engine::Postgres);
        EngineDb file(Engine::Sqlite);
        EngineDb server(Engine::Postgres);
        QCOMPARE(server.error(), QString());
        QVERIFY(file.run({QStringLiteral("create table t (id integer primary key, name text)"),
                          QStringLiteral("insert into t values (1, 'from the file')")}));
        QVERIFY(server.run({QStringLiteral("create table t (id integer primary key, name text)"),
                            QStringLiteral("insert into t values (1, 'from the server')")}));
        AdoConnection con(QStringLiteral("access_con"));
        AdoQuery q(&con, QStringLiteral("Query1"));
        q.sqlAdd(QStringLiteral("select name from t where id = 1"));
        for (int round = 0; round < 2; ++round) {
            con.Close();
            con.setConnectionString(file.connectionString());
            q.Open();
            QVERIFY(con.engine() == AdoConnection::Engine::Sqlite);
            QCOMPARE(readAll(q), QStringLiteral("from the file"));
            con.Close();
            con.setConnectionString(server.connectionString());
            q.Open();
            QVERIFY(con.engine() == AdoConnection::Engine::Postgres);
            QCOMPARE(readAll(q), QStringLiteral("from the server"));
        }
    }

    // Failure texts name the Data Source, never with its password; the
    // next operation tries again and fails the same way.
    void failuresNeverShowThePassword_data()
    {
        addEngineColumn();
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("expected");
        // Whether the URI reaches the driver (else it is refused before).
        QTest::addColumn<bool>("tried");
        const Engine pg = Engine::Postgres;
        if (rux::test::pgServerUri().isEmpty()) {
            // The rows are made from the server's URI: one row to skip (or fail).
            engineRow(pg, "no_server") << QString() << QString() << QString() << false;
            return;
        }
        const rux::pg::ConnInfo info = rux::pg::parseUri(rux::test::pgServerUri());
        const QString password = info.value(u"password");
        const QString hostPort = info.value(u"host") + u':' + info.value(u"port");
        engineRow(pg, "wrong_password") << withPassword(rux::test::pgServerUri(), QStringLiteral("Wr0ngSecret"))
                                        << "Wr0ngSecret" << "password authentication failed" << true;
        engineRow(pg, "missing_database") << QStringLiteral("postgresql://rux:%1@%2/no_such_db").arg(password, hostPort)
                                          << password << "database \"no_such_db\" does not exist" << true;
        engineRow(pg, "password_in_query")
            << QStringLiteral("postgresql://rux@%1/no_such_db?password=%2").arg(hostPort, password) << password
            << "does not exist" << true;
        engineRow(pg, "percent_encoded_password")
            << QStringLiteral("postgresql://rux:p%40ss%2Fw0rd@%1/no_such_db").arg(hostPort) << "p%40ss%2Fw0rd"
            << "password authentication failed" << true;
        engineRow(pg, "user_and_password_without_at") << "postgresql://rux:Hidden9/db" << "Hidden9"
                                                      << "invalid port number" << false;
        engineRow(pg, "semicolon_cuts_the_uri") << QStringLiteral("postgresql://rux:ab;cd@%1/rux").arg(hostPort)
                                                << "cd" << "write \";\" in the URI as %3B" << false;
        engineRow(pg, "bad_percent_encoding") << QStringLiteral("postgresql://rux:Secret%zz@%1/rux").arg(hostPort)
                                              << "Secret" << "invalid percent-encoded token" << false;
        engineRow(pg, "nobody_listens") << "postgresql://rux:Secret77@127.0.0.1:1/rux" << "Secret77"
                                        << "Connection refused" << true;
    }

    void failuresNeverShowThePassword()
    {
        QFETCH(Engine, engine);
        QFETCH(QString, uri);
        QFETCH(QString, secret);
        QFETCH(QString, expected);
        QFETCH(bool, tried);
        RUX_NEED_ENGINE(engine);
        AdoConnection con(QStringLiteral("access_con"));
        con.setConnectionString(rux::buildConnectionString(uri));
        const QString text = failureOf([&]() { con.Open(); });
        QVERIFY2(text.contains(expected), qPrintable(text));
        if (tried) {
            QVERIFY2(text.startsWith(QStringLiteral("Could not open '%1'").arg(rux::pg::maskPassword(uri))),
                     qPrintable(text));
        }
        QVERIFY2(!text.contains(secret), qPrintable(text));
        QVERIFY(!con.connected());
        QCOMPARE(failureOf([&]() { con.Open(); }), text);
    }

    void label2ShowsTheMaskedDataSource()
    {
        RUX_NEED_ENGINE(Engine::Postgres);
        rux::Trux_pp1 window;
        const QString uri = rux::test::pgServerUri();
        const QString password = rux::pg::parseUri(uri).value(u"password");
        window.db_f_name = uri;
        window.set_database();
        QCOMPARE(window.Label2->text(), rux::pg::maskPassword(uri));
        QVERIFY(window.Label2->text().contains(QStringLiteral("rux:***@")));
        QVERIFY(!window.Label2->text().contains(password));

        // When the open fails nothing is open, and the label says so.
        window.db_f_name = withPassword(uri, QStringLiteral("Wr0ngAgain"));
        const QString text = failureOf([&]() { window.set_database(); });
        QVERIFY2(text.contains(QStringLiteral("password authentication failed")), qPrintable(text));
        QCOMPARE(window.Label2->text(), QString());
    }

    void unusableFileFails_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing_file") << QStringLiteral("missing");
        QTest::newRow("folder") << QStringLiteral("folder");
        QTest::newRow("text_file") << QStringLiteral("text");
        QTest::newRow("zero_byte_file") << QStringLiteral("empty");
        QTest::newRow("sqlite_header_but_damaged") << QStringLiteral("damaged");
    }

    void unusableFileFails()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("target.mdb"));
        QByteArray content;
        bool isFile = true;
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("target.mdb")));
            isFile = false;
        } else if (kind == QLatin1String("text")) {
            content = "this is not a database\n";
        } else if (kind == QLatin1String("damaged")) {
            content = QByteArray("SQLite format 3\0", 16) + QByteArray(200, '\xff');
        }
        if (kind != QLatin1String("missing") && isFile) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

        AdoConnection con(QStringLiteral("access_con"));
        con.setConnectionString(rux::buildConnectionString(path));
        const QString text = failureOf([&]() { con.Open(); });
        QVERIFY2(text.contains(path), qPrintable(text));
        QVERIFY(!con.connected());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
        if (isFile && kind != QLatin1String("missing")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), content);
        }
        if (!isFile)
            QVERIFY(QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        // It is tried again, and fails again, on the next open.
        const QString again = failureOf([&]() { con.Open(); });
        QCOMPARE(again, text);
    }

    // A name that differs from an existing file only by a trailing blank, or
    // that holds a ";" followed by a key the string knows, or that stands in
    // quotes, must never open that other file. Characters a URI or a
    // connection string would read ("#", "?", "%", blanks) are taken as they
    // are, and no file of a similar name is opened or made.
    void nameOfAnotherFileNeverOpensIt_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("opens");
        QTest::newRow("trailing_blank") << QStringLiteral("x.db ") << QStringLiteral("x.db") << true;
        QTest::newRow("semicolon_then_blank") << QStringLiteral("a; ") << QStringLiteral("a") << false;
        QTest::newRow("known_key_after_semicolon")
            << QStringLiteral("a;Mode=1") << QStringLiteral("a") << false;
        QTest::newRow("second_data_source")
            << QStringLiteral("a;Data Source=b") << QStringLiteral("a") << false;
        QTest::newRow("in_quotes") << QStringLiteral("\"q.db\"") << QStringLiteral("q.db") << false;
        QTest::newRow("unknown_key_in_name") << QStringLiteral("a;b=c.db") << QStringLiteral("a") << false;
        QTest::newRow("blanks") << QStringLiteral("my data base.db") << QStringLiteral("my") << true;
        QTest::newRow("non_ascii") << QStringLiteral("Größe_daten_é.db") << QStringLiteral("Gr") << true;
        QTest::newRow("hash") << QStringLiteral("a#b.db") << QStringLiteral("a") << true;
        QTest::newRow("question_mark") << QStringLiteral("a?mode=ro.db") << QStringLiteral("a") << true;
        QTest::newRow("percent") << QStringLiteral("a%20b%.db") << QStringLiteral("a b%.db") << true;
        QTest::newRow("leading_blank") << QStringLiteral(" lead.db") << QStringLiteral("lead.db") << true;
    }

    void nameOfAnotherFileNeverOpensIt()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, other);
        QFETCH(bool, opens);
        QTemporaryDir dir;
        QVERIFY(QDir::setCurrent(dir.path()));
        rux::test::runSql(dir.filePath(other), {QStringLiteral("create table other(x)")});
        rux::test::runSql(dir.filePath(QStringLiteral("b")), {QStringLiteral("create table other(x)")});
        // The named file exists as well: the string still opens nothing else.
        rux::test::runSql(dir.filePath(fileName), {QStringLiteral("create table marker(x)")});
        const QStringList files = QDir(dir.path()).entryList(QDir::Files);

        AdoConnection con(QStringLiteral("access_con"));
        con.setConnectionString(rux::buildConnectionString(fileName));
        const QString text = failureOf([&]() {
            con.Open();
            AdoQuery q(&con, QStringLiteral("Query1"));
            q.sqlAdd(QStringLiteral("insert into marker values(1)"));
            q.ExecSQL();
        });
        con.Close();
        QVERIFY(QDir::setCurrent(QDir::tempPath()));
        if (opens) {
            QCOMPARE(text, QStringLiteral("<no failure>"));
            QCOMPARE(rux::test::sqlValue(dir.filePath(fileName),
                                           QStringLiteral("select count(*) from marker")).toInt(), 1);
        } else {
            QVERIFY2(text.startsWith(QStringLiteral("Format of the connection string is invalid")),
                     qPrintable(text));
        }
        QCOMPARE(rux::test::sqlValue(dir.filePath(other),
                                       QStringLiteral("select count(*) from sqlite_master")).toInt(), 1);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), files);
    }

    // Another program on the engine's own interface: it reads what we wrote
    // and writes rows we then read, while our connection stays open, also
    // while a result of ours that was read to its end is still open.
    void sqliteApiSharesTheFile_data()
    {
        QTest::addColumn<bool>("resultOpen");
        QTest::newRow("connection_idle") << false;
        QTest::newRow("result_read_to_the_end_open") << true;
    }

    void sqliteApiSharesTheFile()
    {
        QFETCH(bool, resultOpen);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("api.db"));
        rux::test::runSql(path, {QStringLiteral("create table s(x)"),
                                    QStringLiteral("create table many(i)"),
                                    QStringLiteral("insert into many with recursive c(n) as (select 1 union all "
                                                   "select n + 1 from c where n < 5000) select n from c")});
        AdoConnection con(QStringLiteral("access_con"));
        con.setConnectionString(rux::buildConnectionString(path));
        con.Open();
        AdoQuery writer(&con, QStringLiteral("Query1"));
        writer.sqlAdd(QStringLiteral("insert into s values(1)"));
        writer.ExecSQL();
        AdoQuery reader(&con, QStringLiteral("Query2"));
        if (resultOpen) {
            reader.sqlAdd(QStringLiteral("select i from many"));
            reader.Open();
            while (reader.canFetchMore())
                reader.fetchMore(256);
            QVERIFY(reader.active());
        }

        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(path).constData(), &other, SQLITE_OPEN_READWRITE, nullptr),
                 SQLITE_OK);
        sqlite3_busy_timeout(other, 200);
        sqlite3_stmt *stmt = nullptr;
        QCOMPARE(sqlite3_prepare_v2(other, "select count(*) from s", -1, &stmt, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(stmt, 0), 1);
        sqlite3_finalize(stmt);
        char *error = nullptr;
        const int rc = sqlite3_exec(other, "insert into s values(2)", nullptr, nullptr, &error);
        const QString errorText = QString::fromUtf8(error ? error : "");
        sqlite3_free(error);
        sqlite3_close(other);
        QVERIFY2(rc == SQLITE_OK, qPrintable(errorText));

        if (resultOpen)
            QCOMPARE(reader.fetchedRowCount(), 5000);
        AdoQuery check(&con, QStringLiteral("Query3"));
        check.sqlAdd(QStringLiteral("select sum(x) from s"));
        check.Open();
        QCOMPARE(check.asString(1), QStringLiteral("3"));
    }

    // Opening reads the file once; while another program holds the write
    // lock (it commits), that read waits as statements wait, not fails.
    void openWaitsWhileAnotherProgramWrites()
    {
        const QString path = m_dir.filePath(QStringLiteral("locked.db"));
        rux::test::runSql(path, {QStringLiteral("create table t(x)")});
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
        std::thread commit([other]() {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            sqlite3_exec(other, "commit", nullptr, nullptr, nullptr);
        });
        AdoConnection con(QStringLiteral("access_con"));
        con.setConnectionString(rux::buildConnectionString(path));
        const QString failure = failureOf([&]() { con.Open(); });
        commit.join();
        sqlite3_close(other);
        QCOMPARE(failure, QStringLiteral("<no failure>"));
        QVERIFY(con.connected());
    }

    void readOnlyFileReadsButRefusesWrites()
    {
        if (::geteuid() == 0)
            QSKIP("root can write a write-protected file");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ro.db"));
        rux::test::runSql(path, {QStringLiteral("create table r(x)"),
                                    QStringLiteral("insert into r values(7)")});
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        AdoConnection con(QStringLiteral("access_con"));
        con.setConnectionString(rux::buildConnectionString(path));
        con.Open();
        AdoQuery q(&con, QStringLiteral("Query1"));
        q.sqlAdd(QStringLiteral("select x from r"));
        q.Open();
        QCOMPARE(q.asString(1), QStringLiteral("7"));
        q.sqlClear();
        q.sqlAdd(QStringLiteral("insert into r values(8)"));
        const QString text = failureOf([&]() { q.ExecSQL(); });
        QVERIFY2(text.contains(QStringLiteral("readonly")), qPrintable(text));
    }

    void loadExtensionRefused()
    {
        AdoConnection con(QStringLiteral("access_con"));
        con.setConnectionString(rux::buildConnectionString(m_file));
        AdoQuery q(&con, QStringLiteral("Query1"));
        q.sqlAdd(QStringLiteral("SELECT load_extension('x')"));
        const QString text = failureOf([&]() { q.Open(); });
        QVERIFY2(text.contains(QStringLiteral("not authorized")), qPrintable(text));
        QVERIFY(!q.active());
    }
};

QTEST_MAIN(TestAdoConnection)
#include "tst_adoconnection.moc"
