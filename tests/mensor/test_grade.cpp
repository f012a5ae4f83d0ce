// The queue as the main window's grid reads it from the database: each text's start whatever
// its characters (a WIN1252 database, and a queue moved to UTF8), the phone's mask, who sends
// each row, and each row's ID. Real Firebird.
#include "GradeFila.h"
#include "OwnerConnection.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

// One case: nome labels a failure, guardado is bound as MENSAGEM, and mostrado is what column 4 of
// the grid must give back.
struct Texto {
    const char* nome;
    QString guardado; // null: a row with a file and no text
    QString mostrado;
};

// Inserts each text and reads the grid; returns the shown text by ID.
std::map<int, QString> Mostrados(QSqlDatabase& db, const std::vector<Texto>& textos,
                                 std::map<int, const Texto*>* ids) {
    for (const Texto& t : textos) {
        QSqlQuery ins(db);
        // The ID comes from the database, so "returning ID" makes the insert yield one row, read
        // with next() after exec().
        ins.prepare(QStringLiteral("insert into WHATS_FILA_ENVIO (COD_USUARIO, MENSAGEM, "
                                   "TELEFONE) values (1, ?, '11987654321') returning ID"));
        // In Qt 6 a QVariant made from a null QString is not itself null and could be stored as an
        // empty text. A variant with the type and no value binds a real SQL NULL.
        ins.addBindValue(t.guardado.isNull() ? QVariant(QMetaType(QMetaType::QString))
                                             : QVariant(t.guardado));
        if (!ins.exec() || !ins.next()) {
            // This function returns a map, so gtest's ASSERT macros, which return void, can't be
            // used in it. A failed insert is recorded and skipped, and the size check in Confere
            // then fails too.
            ADD_FAILURE() << t.nome << ": " << ins.lastError().text().toStdString();
            continue;
        }
        (*ids)[ins.value(0).toInt()] = &t;
    }
    QSqlQuery q(db);
    // Qt wants forward-only set before exec(); set later, it may have no effect on the result.
    q.setForwardOnly(true);
    EXPECT_TRUE(q.exec(TGradeFila::Consulta(true, true))) << q.lastError().text().toStdString();
    TGradeFila grade;
    EXPECT_EQ(grade.Ler(q, 1), QString());
    std::map<int, QString> out;
    for (int r = 0; r < grade.rowCount(); ++r)
        out[grade.IdDaLinha(r)] = grade.index(r, 4).data().toString();
    return out;
}

// Expects a queue that held no rows before: the grid is compared with textos by size, so a
// leftover row fails as surely as a lost one. Rows are matched by ID, not by their order in the
// grid.
void Confere(QSqlDatabase& db, const std::vector<Texto>& textos) {
    // The pointers lead into textos, so this map must not outlive the caller's vector.
    std::map<int, const Texto*> ids;
    const std::map<int, QString> mostrados = Mostrados(db, textos, &ids);
    ASSERT_EQ(mostrados.size(), textos.size());
    for (const auto& [id, t] : ids) {
        // Checked before at(), which would throw on an ID the grid lacks and hide which text it
        // was.
        ASSERT_TRUE(mostrados.count(id)) << t->nome;
        EXPECT_EQ(mostrados.at(id), t->mostrado) << t->nome;
    }
}

// Takes a string, not a QChar, because an emoji takes several UTF-16 units. With n zero or below
// the result is empty.
QString Vezes(const QString& s, int n) {
    QString out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// The rows inserted by the tests carry COD_USUARIO 1, so this runs before them. Matching on CODIGO
// lets it run again without a duplicate.
void Usuario(QSqlDatabase& db) {
    QSqlQuery(db).exec(QStringLiteral(
        "update or insert into USUARIO (CODIGO, NOME) values (1, 'Adm') matching (CODIGO)"));
}

TEST(GradeTest, TheGridShowsTheFirst200CharactersOfEachTextInAWin1252Database) {
    const QString path = testsupport::FreshDatabase(QStringLiteral("grade"));
    ASSERT_FALSE(path.isEmpty());
    QSqlDatabase db = testsupport::OpenAsOwner(QStringLiteral("grade"), path,
                                               QStringLiteral("ISC_DPB_LC_CTYPE=WIN1252"));
    ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
    Usuario(db);
    // The limit is tried on both sides: 200 "ç" come back whole, 250 "ã" lose their last 50. A
    // NULL text has to read as an empty string.
    Confere(
        db,
        {
            {"accents", QStringLiteral("Olá, a reunião é às 19h"),
             QStringLiteral("Olá, a reunião é às 19h")},
            {"lines", QStringLiteral("linha 1\r\nlinha 2"), QStringLiteral("linha 1\r\nlinha 2")},
            {"exactly 200", Vezes(QStringLiteral("ç"), 200), Vezes(QStringLiteral("ç"), 200)},
            {"longer", Vezes(QStringLiteral("ã"), 250), Vezes(QStringLiteral("ã"), 200)},
            {"a file and no text", QString(), QString()},
        });
}

TEST(GradeTest, TheGridCutsAUtf8QueueByCharactersNotBytes) {
    const QString path = testsupport::FreshDatabase(QStringLiteral("grade-utf8"));
    ASSERT_FALSE(path.isEmpty());
    {
        // The script runs on a connection of its own name. The block ends this handle before the
        // database is opened again below with UTF8 as its character set.
        QSqlDatabase db = testsupport::OpenAsOwner(QStringLiteral("grade-utf8-setup"), path);
        ASSERT_TRUE(db.isOpen());
        const QString erro = testsupport::RunSqlScript(
            db, testsupport::SourceDir() + QStringLiteral("/db/queue-utf8.sql"));
        ASSERT_TRUE(erro.isEmpty()) << erro.toStdString();
    }
    QSqlDatabase db = testsupport::OpenAsOwner(QStringLiteral("grade-utf8"), path,
                                               QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
    Usuario(db);
    // 150 repeats are 300 characters, and the first 200 of them are 100 whole emoji, or 800 bytes.
    // A cut at 200 bytes would leave 25.
    const QString emoji = QStringLiteral("👍🏽");
    Confere(db, {
                    {"emoji", QStringLiteral("Olá 👍🏽 família 👩🏾‍💻 🇧🇷"),
                     QStringLiteral("Olá 👍🏽 família 👩🏾‍💻 🇧🇷")},
                    // Each of these is two characters of four bytes each.
                    {"longer", Vezes(emoji, 150), Vezes(emoji, 100)},
                });
}

TEST(GradeTest, EachRowSaysWhoSendsItAndKeepsItsId) {
    const QString path = testsupport::FreshDatabase(QStringLiteral("grade-rows"));
    ASSERT_FALSE(path.isEmpty());
    QSqlDatabase db = testsupport::OpenAsOwner(QStringLiteral("grade-rows"), path,
                                               QStringLiteral("ISC_DPB_LC_CTYPE=WIN1252"));
    ASSERT_TRUE(db.isOpen());
    Usuario(db);
    // Row 7 has a route in INSTANCIA and no state row; row 9 has no route, but its state names
    // instance 2. The IDs are given so that 8 stays a gap for the lookup below.
    for (const char* sql :
         {"insert into WHATS_FILA_ENVIO (ID, COD_USUARIO, MENSAGEM, TELEFONE, INSTANCIA) "
          "values (7, 1, 'só da 2', '11987654321', 2)",
          "insert into WHATS_FILA_ENVIO (ID, COD_USUARIO, MENSAGEM, TELEFONE) "
          "values (9, 1, 'na página da 2', '1187654321')",
          "insert into WHATS_FILA_ESTADO (ID, ESTADO, INSTANCIA_ENVIOS) values (9, 'aguardando', "
          "2)"})
        ASSERT_TRUE(QSqlQuery(db).exec(QString::fromUtf8(sql))) << sql;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    ASSERT_TRUE(q.exec(TGradeFila::Consulta(true, true)));
    TGradeFila grade;
    ASSERT_EQ(grade.Ler(q, 1), QString());
    ASSERT_EQ(grade.rowCount(), 2);
    auto celula = [&](int r, int c) { return grade.index(r, c).data().toString(); };
    EXPECT_EQ(grade.IdDaLinha(0), 7);
    // Eleven digits fill the mask. Row 9's ten digits fill it from the left, so its last place
    // stays blank and the expected text ends in a space.
    EXPECT_EQ(celula(0, 3), QStringLiteral("(11)9 8765-4321"));
    // "só" marks a row routed to one instance. Row 9, tied to instance 2 through its state alone,
    // shows the bare number.
    EXPECT_EQ(celula(0, 7), QStringLiteral("só 2"));
    EXPECT_EQ(grade.IdDaLinha(1), 9);
    EXPECT_EQ(celula(1, 2), QStringLiteral("aguardando instância 2"));
    EXPECT_EQ(celula(1, 3), QStringLiteral("(11)8 7654-321 "));
    EXPECT_EQ(celula(1, 7), QStringLiteral("2"));
    EXPECT_EQ(grade.LinhaDoId(9), 1);
    // Neither lookup fails on a miss: an unknown ID gives row -1, and a row past the end (2, with
    // rows 0 and 1) gives ID 0.
    EXPECT_EQ(grade.LinhaDoId(8), -1);
    EXPECT_EQ(grade.IdDaLinha(2), 0);
    EXPECT_EQ(grade.headerData(7, Qt::Horizontal).toString(), QStringLiteral("Instância"));
}

} // namespace

int main(int argc, char** argv) {
    // Qt loads its SQL drivers as plugins and expects an application object first, hence a main of
    // its own here.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
