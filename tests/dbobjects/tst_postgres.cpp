// The connection, query and table objects on a PostgreSQL server: opening
// by URI and the password never shown, results and their texts, the
// one-statement and no-parameter rules, editing in place, and reads left
// part-way while other statements run on the same connection.

#include "../failureof.h"
#include "../pgfixture.h"

#include "adoconnection.h"
#include "adoquery.h"
#include "adotable.h"
#include "connectionstring.h"
#include "dbfixture.h"
#include "failure.h"
#include "trux_pp1.h"

#include <QLabel>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using rux::AdoConnection;
using rux::AdoQuery;
using rux::AdoTable;
using rux::test::failureOf;
using rux::Failure;

namespace {


// The URI's password, as written in it.
QString passwordOf(const QString &uri)
{
    return rux::pg::parseUri(uri).value(u"password");
}

// The same server with another password.
QString withPassword(const QString &uri, const QString &password)
{
    const qsizetype at = uri.indexOf(u'@');
    const qsizetype colon = uri.lastIndexOf(u':', at);
    return uri.left(colon + 1) + password + uri.mid(at);
}

} // namespace

class TestPostgres : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<rux::test::PgSchema> m_schema;
    std::unique_ptr<AdoConnection> m_con;

    QString server(const QString &sql) { return rux::test::PgSession(m_schema->uri()).values(sql); }

    void setSql(AdoQuery &q, const QString &text)
    {
        q.sqlClear();
        q.sqlAdd(text);
    }

    // Every row of the query's result, fields joined by "|", rows by "/".
    QString readAll(AdoQuery &q)
    {
        QStringList rows;
        q.First();
        while (!q.Eof()) {
            QStringList fields;
            for (int f = 1; f <= q.fieldCount(); ++f)
                fields.append(q.asString(f));
            rows.append(fields.join(u'|'));
            q.Next();
        }
        return rows.join(u'/');
    }

    QStringList shownRow(const rux::DataSet &set, int row)
    {
        QStringList out;
        for (int c = 0; c < set.columnCount(); ++c)
            out << set.displayText(row, c);
        return out;
    }

    void fetchAll(rux::DataSet &set)
    {
        while (set.canFetchMore())
            set.fetchMore(256);
    }

private Q_SLOTS:
    void initTestCase() { RUX_NEED_PG_SERVER(); }

    void init()
    {
        m_schema = std::make_unique<rux::test::PgSchema>(QString::fromLatin1(QTest::currentTestFunction()));
        QCOMPARE(m_schema->error(), QString());
        rux::test::PgSession s(m_schema->uri());
        QCOMPARE(s.run({
                     QStringLiteral("create table t (id int primary key, name text, ok boolean, "
                                    "amount numeric(12,3), f float8, d date, ts timestamp, b bytea)"),
                     QStringLiteral("insert into t values (1, 'a', true, 12.5, 1.5, '2024-01-02', "
                                    "'2024-01-02 03:04:05', 'xy'), (2, 'b', false, null, null, null, null, null)"),
                     QStringLiteral("create table nokey (a int, b text)"),
                     QStringLiteral("insert into nokey values (1, 'x'), (1, 'x')"),
                     QStringLiteral("create table items (id serial primary key, label text default 'new', n int)"),
                     QStringLiteral("create table \"Mixed Case\" (id int primary key, \"Wert\" text)"),
                     QStringLiteral("insert into \"Mixed Case\" values (1, 'eins')"),
                     QStringLiteral("create table orders (id int primary key, what text)"),
                     QStringLiteral("insert into orders values (1, 'lower')"),
                     QStringLiteral("create table big (id int primary key, v text)"),
                     QStringLiteral("insert into big select g, 'v' || g from generate_series(1, 2000) g"),
                     QStringLiteral("create view tv as select id, name from t"),
                 }),
                 QString());
        m_con = std::make_unique<AdoConnection>(QStringLiteral("access_con"));
        m_con->setConnectionString(rux::buildConnectionString(m_schema->uri()));
    }

    void cleanup()
    {
        m_con.reset();
        m_schema.reset();
    }

    void opensTheServer()
    {
        m_con->Open();
        QVERIFY(m_con->connected());
        QCOMPARE(m_con->engine(), AdoConnection::Engine::Postgres);
        QVERIFY(!m_con->runsOnSqlite());
        QVERIFY(!m_con->readOnlyEngine());
        QVERIFY(m_con->sqliteHandle() == nullptr);
        m_con->Close();
        QVERIFY(!m_con->connected());
    }

    void wrongPasswordFailsWithMaskedText()
    {
        const QString wrong = QStringLiteral("Wr0ngSecret");
        const QString uri = withPassword(m_schema->uri(), wrong);
        AdoConnection con(QStringLiteral("access_con"));
        con.setConnectionString(rux::buildConnectionString(uri));
        const QString text = failureOf([&]() { con.Open(); });
        QVERIFY2(text.contains(QStringLiteral("password authentication failed")), qPrintable(text));
        QVERIFY2(text.startsWith(QStringLiteral("Could not open '%1'").arg(rux::pg::maskPassword(uri))),
                 qPrintable(text));
        QVERIFY2(!text.contains(wrong), qPrintable(text));
        QVERIFY(!con.connected());
        // The next operation tries again, and fails the same way.
        QCOMPARE(failureOf([&]() { con.Open(); }), text);
    }

    // Failure texts that name the Data Source never show its password.
    void failuresNeverShowThePassword_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("expected");
        const QString base = rux::test::pgServerUri();
        const rux::pg::ConnInfo info = rux::pg::parseUri(base);
        const QString hostPort = info.value(u"host") + u':' + info.value(u"port");
        QTest::newRow("missing_database")
            << QStringLiteral("postgresql://rux:%1@%2/no_such_db").arg(info.value(u"password"), hostPort) << info.value(u"password")
            << QStringLiteral("database \"no_such_db\" does not exist");
        QTest::newRow("password_in_query")
            << QStringLiteral("postgresql://rux@%1/no_such_db?password=%2").arg(hostPort, info.value(u"password"))
            << info.value(u"password") << QStringLiteral("does not exist");
        QTest::newRow("percent_encoded_password")
            << QStringLiteral("postgresql://rux:p%40ss%2Fw0rd@%1/no_such_db").arg(hostPort)
            << QStringLiteral("p%40ss%2Fw0rd") << QStringLiteral("password authentication failed");
        QTest::newRow("user_and_password_without_at")
            << QStringLiteral("postgresql://rux:Hidden9/db") << QStringLiteral("Hidden9")
            << QStringLiteral("invalid port number");
        QTest::newRow("semicolon_cuts_the_uri")
            << QStringLiteral("postgresql://rux:ab;cd@%1/rux").arg(hostPort) << QStringLiteral("cd")
            << QStringLiteral("write \";\" in the URI as %3B");
        QTest::newRow("bad_percent_encoding")
            << QStringLiteral("postgresql://rux:Secret%zz@%1/rux").arg(hostPort) << QStringLiteral("Secret")
            << QStringLiteral("invalid percent-encoded token");
        QTest::newRow("nobody_listens")
            << QStringLiteral("postgresql://rux:Secret77@127.0.0.1:1/rux") << QStringLiteral("Secret77")
            << QStringLiteral("Connection refused");
    }

    void failuresNeverShowThePassword()
    {
        QFETCH(QString, uri);
        QFETCH(QString, secret);
        QFETCH(QString, expected);
        AdoConnection con(QStringLiteral("access_con"));
        con.setConnectionString(rux::buildConnectionString(uri));
        const QString text = failureOf([&]() { con.Open(); });
        QVERIFY2(text.contains(expected), qPrintable(text));
        QVERIFY2(!text.contains(secret), qPrintable(text));
        QVERIFY(!con.connected());
    }

    void label2ShowsTheMaskedDataSource()
    {
        rux::Trux_pp1 window;
        const QString uri = m_schema->uri();
        const QString password = passwordOf(uri);
        window.db_f_name = uri;
        window.set_database();
        QCOMPARE(window.Label2->text(), rux::pg::maskPassword(uri));
        QVERIFY(window.Label2->text().contains(QStringLiteral("rux:***@")));
        QVERIFY(!window.Label2->text().contains(password));

        // Also when the open fails: the label already shows the new name.
        window.db_f_name = withPassword(uri, QStringLiteral("Wr0ngAgain"));
        const QString text = failureOf([&]() { window.set_database(); });
        QVERIFY2(text.contains(QStringLiteral("password authentication failed")), qPrintable(text));
        QVERIFY(!window.Label2->text().contains(QStringLiteral("Wr0ngAgain")));
        QVERIFY(window.Label2->text().contains(QStringLiteral("rux:***@")));
    }

    // One connection object meets both engines in turn, and so do the
    // query objects made on it.
    void switchesBetweenFileAndServer()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("s.db"));
        rux::test::runOnFile(file, {QStringLiteral("create table t (id integer primary key, name text)"),
                                    QStringLiteral("insert into t values (1, 'from the file')")});
        AdoQuery q(m_con.get(), QStringLiteral("Query1"));
        setSql(q, QStringLiteral("select name from t where id = 1"));
        for (int round = 0; round < 2; ++round) {
            m_con->Close();
            m_con->setConnectionString(rux::buildConnectionString(file));
            q.Open();
            QCOMPARE(m_con->engine(), AdoConnection::Engine::Sqlite);
            QCOMPARE(readAll(q), QStringLiteral("from the file"));
            m_con->Close();
            m_con->setConnectionString(rux::buildConnectionString(m_schema->uri()));
            q.Open();
            QCOMPARE(m_con->engine(), AdoConnection::Engine::Postgres);
            QCOMPARE(readAll(q), QStringLiteral("a"));
        }
    }

};

QTEST_MAIN(TestPostgres)
#include "tst_postgres.moc"
