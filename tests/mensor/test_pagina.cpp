// A page that no longer takes sends, under Mensor: the real browser, the stand-in WhatsApp Web
// and Firebird. What waited for the page that went is looked up in the one that follows.
#include "QueueFixture.h"

#include <gtest/gtest.h>

namespace {
// Every chat lookup of the page hangs (the client's query for a number never settles): the page
// takes no send; after a few unanswered ones in a row it is restarted. The rows that waited say
// so meanwhile, are looked up in the new page and go once; the status bar counts them.
TEST_F(QueueTest, APageThatNeverSettlesALookupIsRestartedAndEveryRowGoesOnce) {
    Open();
    ASSERT_TRUE(Online());
    window->Engine().Config().SetSendTextBoundSec(2);
    g_standIn->Post("/control/hang?what=usync&count=1000");
    QList<int> ids;
    for (int i = 0; i < 4; ++i)
        ids << Insert(QStringLiteral("2199876543%1").arg(i), QStringLiteral("lenta %1").arg(i));
    Exec(QStringLiteral("update WHATS_CONFIG set COMANDO = 'ENVIAR MENSAGEM'"));
    ASSERT_TRUE(WaitFor(
        [&] {
            return EstadoDe(ids[0]).erro.startsWith(
                QStringLiteral("aguardando resposta do WhatsApp desde "));
        },
        60000))
        << EstadoDe(ids[0]).erro.toStdString();
    // Counted where other programs look (and in the window, from the same text).
    EXPECT_TRUE(WaitFor(
        [&] {
            QSqlQuery q(Other());
            return q.exec(QStringLiteral("select ENVIO from WHATS_CONFIG where ID = 1")) &&
                   q.next() &&
                   q.value(0).toString().contains(
                       QStringLiteral("envio(s) aguardando resposta do WhatsApp"));
        },
        20000));
    ASSERT_TRUE(WaitFor(
        [&] { return window->LogText().contains(QStringLiteral("deixou de aceitar envios")); },
        60000))
        << window->LogText().toStdString();
    g_standIn->Post("/control/hang?what=usync&release=1");
    ASSERT_TRUE(WaitFor([&] { return window->StatusText() == QStringLiteral("OnLine"); }, 60000));
    ASSERT_TRUE(WaitFor(
        [&] {
            for (int id : ids)
                if (!Stamped(id)) {
                    if (!window->PassRunning()) window->tmrEnviaMsgTimer();
                    return false;
                }
            return true;
        },
        120000))
        << window->LogText().toStdString();
    const QStringList texts = Texts(*g_standIn);
    for (int i = 0; i < 4; ++i) {
        const QString body = QStringLiteral("|lenta %1").arg(i);
        QStringList copies = texts.filter(body);
        const int all = int(copies.size());
        copies.removeDuplicates();
        EXPECT_EQ(all, copies.size()) << body.toStdString() << " went twice to a number";
        EXPECT_GE(all, 1) << body.toStdString();
    }
    EXPECT_TRUE(window->LogText().contains(QStringLiteral("é procurado na próxima página")));
}
} // namespace

int main(int argc, char** argv) {
    return BrowserTestMain(argc, argv, g_folder, g_standIn, "--child",
                           [](const QString&) { return 2; });
}
