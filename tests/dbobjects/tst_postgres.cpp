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

    void queryEditability_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("editable");
        QTest::newRow("star_over_primary_key") << "select * from t" << true;
        QTest::newRow("columns_with_key") << "select name, id from t" << true;
        QTest::newRow("columns_without_key") << "select name from t" << false;
        QTest::newRow("join") << "select t.id, i.label from t join items i on i.id = t.id" << false;
        QTest::newRow("expression") << "select id, name || '!' from t" << false;
        QTest::newRow("view") << "select * from tv" << false;
        QTest::newRow("table_without_key") << "select * from nokey" << false;
        QTest::newRow("same_column_twice") << "select id, name, name from t" << false;
    }

    void queryEditability()
    {
        QFETCH(QString, sql);
        QFETCH(bool, editable);
        AdoQuery q(m_con.get(), QStringLiteral("Query1"));
        setSql(q, sql);
        q.Open();
        QCOMPARE(q.canModify(), editable);
        QCOMPARE(q.readOnlyReason().isEmpty(), editable);
    }

    void tableEditability_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<int>("rows");
        QTest::newRow("primary_key") << "t" << true << 2;
        QTest::newRow("without_key_read_only") << "nokey" << false << 2;
        QTest::newRow("view_read_only") << "tv" << false << 2;
        QTest::newRow("blank_in_name_bracketed") << "Mixed Case" << true << 1;
        QTest::newRow("unquoted_name_folds_to_lower_case") << "Orders" << true << 1;
        QTest::newRow("schema_qualified") << "%schema.t" << true << 2;
    }

    void tableEditability()
    {
        QFETCH(QString, table);
        QFETCH(bool, editable);
        QFETCH(int, rows);
        AdoTable tab(m_con.get(), QStringLiteral("ADOTable1"));
        tab.setTableName(QString(table).replace(QStringLiteral("%schema"), m_schema->name()));
        tab.Open();
        fetchAll(tab);
        QCOMPARE(tab.canModify(), editable);
        QCOMPARE(tab.readOnlyReason().isEmpty(), editable);
        QCOMPARE(tab.fetchedRowCount(), rows);
    }

    void missingTable()
    {
        AdoTable tab(m_con.get(), QStringLiteral("ADOTable1"));
        tab.setTableName(QStringLiteral("nosuch"));
        QCOMPARE(failureOf([&]() { tab.Open(); }), QStringLiteral("no such table: nosuch"));
    }

    void tableEditorWritesThrough()
    {
        AdoTable tab(m_con.get(), QStringLiteral("ADOTable1"));
        tab.setTableName(QStringLiteral("t"));
        tab.Open();
        fetchAll(tab);
        QCOMPARE(shownRow(tab, 0).mid(0, 4), (QStringList{"1", "a", "Wahr", "12.500"}));

        // Changed cells as typed text; the others as shown.
        QVector<QVariant> values;
        for (const QString &s : shownRow(tab, 0))
            values.append(s);
        values[1] = QStringLiteral("changed");
        values[2] = QStringLiteral("Falsch");
        values[3] = QStringLiteral("7.25");
        tab.updateRow(0, values);
        QCOMPARE(server(QStringLiteral("select name || ',' || ok || ',' || amount || ',' || encode(b, 'hex') "
                                       "from t where id = 1")),
                 QStringLiteral("changed,false,7.250,7879"));
        QCOMPARE(shownRow(tab, 0).mid(0, 4), (QStringList{"1", "changed", "Falsch", "7.250"}));

        QVector<QVariant> fresh(tab.columnCount());
        fresh[0] = QStringLiteral("3");
        fresh[1] = QStringLiteral("neu");
        fresh[2] = QStringLiteral("Wahr");
        tab.insertRow(2, fresh);
        QCOMPARE(server(QStringLiteral("select name || ',' || ok from t where id = 3")), QStringLiteral("neu,true"));
        QCOMPARE(shownRow(tab, 2).mid(0, 3), (QStringList{"3", "neu", "Wahr"}));

        tab.deleteRow(1);
        QCOMPARE(server(QStringLiteral("select string_agg(id::text, ',' order by id) from t")), QStringLiteral("1,3"));
        QCOMPARE(tab.fetchedRowCount(), 2);

        // The server's refusal reaches the caller; the row stays as it was.
        values = {QStringLiteral("3"), QStringLiteral("x"), QStringLiteral("Wahr"), QString(), QString(),
                  QString(), QString(), QString()};
        values[0] = QStringLiteral("1");
        const QString text = failureOf([&]() { tab.updateRow(1, values); });
        QVERIFY2(text.startsWith(QStringLiteral("duplicate key value violates unique constraint")), qPrintable(text));
        QCOMPARE(shownRow(tab, 1).mid(0, 2), (QStringList{"3", "neu"}));
    }

    void insertReadsBackServerDefaults()
    {
        AdoTable tab(m_con.get(), QStringLiteral("ADOTable1"));
        tab.setTableName(QStringLiteral("items"));
        tab.Open();
        fetchAll(tab);
        QCOMPARE(tab.fetchedRowCount(), 0);
        tab.insertRow(0, QVector<QVariant>(3));
        tab.insertRow(1, {QVariant(), QStringLiteral("given"), QStringLiteral("5")});
        QCOMPARE(shownRow(tab, 0), (QStringList{"1", "new", ""}));
        QCOMPARE(shownRow(tab, 1), (QStringList{"2", "given", "5"}));
        QCOMPARE(server(QStringLiteral("select string_agg(id || ':' || label, ',' order by id) from items")),
                 QStringLiteral("1:new,2:given"));
    }

    void queryResultWritesThrough()
    {
        AdoQuery q(m_con.get(), QStringLiteral("Query1"));
        setSql(q, QStringLiteral("select \"Wert\", id from \"Mixed Case\""));
        q.Open();
        QVERIFY(q.canModify());
        q.fetchMore(10);
        q.updateRow(0, {QStringLiteral("zwei"), QStringLiteral("1")});
        QCOMPARE(server(QStringLiteral("select \"Wert\" from \"Mixed Case\" where id = 1")), QStringLiteral("zwei"));
    }

    // The server's driver streams a result over the connection; a statement
    // run meanwhile must not cut the rows of a table the grid has only
    // partly read.
    void partReadTableSurvivesOtherStatements()
    {
        AdoTable tab(m_con.get(), QStringLiteral("ADOTable1"));
        tab.setTableName(QStringLiteral("big"));
        tab.Open();
        // A table reads its first window when it opens.
        QCOMPARE(tab.fetchedRowCount(), 256);

        AdoQuery q(m_con.get(), QStringLiteral("Query1"));
        setSql(q, QStringLiteral("insert into big values (5000, 'late')"));
        q.ExecSQL();
        setSql(q, QStringLiteral("select count(*) from big"));
        q.Open();
        QCOMPARE(readAll(q), QStringLiteral("2001"));

        fetchAll(tab);
        QCOMPARE(tab.fetchedRowCount(), 2001);
        QSet<QString> ids;
        for (int r = 0; r < tab.fetchedRowCount(); ++r)
            ids.insert(tab.displayText(r, 0));
        QCOMPARE(ids.size(), 2001);
    }

    void editWhilePartReadKeepsEveryRowOnce()
    {
        AdoTable tab(m_con.get(), QStringLiteral("ADOTable1"));
        tab.setTableName(QStringLiteral("big"));
        tab.Open();
        tab.fetchMore(100);
        tab.updateRow(5, {QStringLiteral("6"), QStringLiteral("edited")});
        tab.deleteRow(0);
        tab.insertRow(0, {QStringLiteral("9999"), QStringLiteral("new")});
        fetchAll(tab);
        QCOMPARE(tab.fetchedRowCount(), 2000);
        QSet<QString> ids;
        for (int r = 0; r < tab.fetchedRowCount(); ++r)
            ids.insert(tab.displayText(r, 0));
        QCOMPARE(ids.size(), 2000);
        QVERIFY(!ids.contains(QStringLiteral("1")));
        QVERIFY(ids.contains(QStringLiteral("9999")));
        QCOMPARE(server(QStringLiteral("select v from big where id = 6")), QStringLiteral("edited"));
    }

    void partReadQueryDoesNotBlockLaterStatements()
    {
        AdoQuery q(m_con.get(), QStringLiteral("Query1"));
        setSql(q, QStringLiteral("select * from big order by id"));
        q.Open();
        q.fetchMore(10);
        AdoQuery other(m_con.get(), QStringLiteral("Query2"));
        setSql(other, QStringLiteral("drop table big"));
        other.ExecSQL();
        QCOMPARE(server(QStringLiteral("select count(*) from pg_tables where tablename = 'big' and schemaname = '")
                        + m_schema->name() + u'\''),
                 QStringLiteral("0"));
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
