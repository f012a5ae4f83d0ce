// The account's pace end to end: the queue pauses while WhatsApp refuses every send, and the
// limits per hour, per day and of new numbers hold rows until their window opens. Real
// Firebird, real browser, the stand-in WhatsApp Web; the limits' clock is the test's.
#include "QueueFixture.h"

namespace {
QString Envio() {
    return Value(QStringLiteral("select ENVIO from WHATS_CONFIG where ID = 1")).toString();
}
QDateTime At(int day, int hour, int minute = 0) {
    return QDateTime(QDate(2030, 1, day), QTime(hour, minute));
}
// Each form of the row's number got its text once.
void SentOnce(const QString& texto) {
    const QStringList all = Texts(*g_standIn);
    EXPECT_EQ(std::count_if(all.cbegin(), all.cend(),
                            [&](const QString& t) { return t.endsWith(u'|' + texto); }),
              2)
        << texto.toStdString() << "\n"
        << all.join('\n').toStdString();
}
} // namespace

TEST_F(QueueTest, WhatsAppRefusingEverySendPausesTheQueueAndEveryRowGoesOnceAfter) {
    SetFila(QStringLiteral("Recusas até desistir"), QStringLiteral("2"));
    SetFila(QStringLiteral("Pausa do envio (segundos)"), QStringLiteral("2"));
    Open();
    ASSERT_TRUE(Online());
    QList<int> ids;
    for (int i = 0; i < 6; ++i) {
        // Numbers written to before: their refusals are not a restriction of new contacts.
        Exec(QStringLiteral("insert into WHATS_FILA_ENVIO (COD_USUARIO, MENSAGEM, TELEFONE, "
                            "DATA_ENVIO) values (1, 'antiga', '1198766000%1', "
                            "'2026-01-01 10:00:00')")
                 .arg(i));
        ids << Insert(QStringLiteral("1198766000%1").arg(i), QStringLiteral("linha %1").arg(i));
    }
    g_standIn->Post("/control/fail-sends?ms=15000&code=479");
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM")));
    // Three rows refused with none sent between: a pause, and nobody's refusals counted.
    const QString log = window->LogText();
    EXPECT_EQ(LinesWith(log, QStringLiteral("Envio pausado até"),
                        QStringLiteral("recusou a mensagem (479)")),
              1)
        << log.toStdString();
    EXPECT_EQ(LinesWith(log, QStringLiteral(": não enviado: "),
                        QStringLiteral("recusou a mensagem (479)")),
              3);
    EXPECT_TRUE(window->SendingText().startsWith(QStringLiteral("Envio pausado até ")))
        << window->SendingText().toStdString();
    EXPECT_TRUE(
        window->SendingText().endsWith(QStringLiteral(": o WhatsApp recusou a mensagem (479)")));
    EXPECT_EQ(Envio(), window->SendingText());
    EXPECT_EQ(Value(QStringLiteral("select count(*) from WHATS_FILA_ESTADO where RECUSAS > 0 "
                                   "or ESTADO = 'falhou'"))
                  .toInt(),
              0);
    // A pass asked for during the pause tries nothing.
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM")));
    EXPECT_EQ(window->LogText().count(QStringLiteral(": não enviado: ")), 3);

    // The pause grows while the refusals last; then a row goes and so does the rest.
    ASSERT_TRUE(WaitFor(
        [&] { return std::all_of(ids.cbegin(), ids.cend(), [](int id) { return Stamped(id); }); },
        120000))
        << window->LogText().toStdString();
    for (int i = 0; i < 6; ++i)
        SentOnce(QStringLiteral("linha %1").arg(i));
    const QString after = window->LogText();
    EXPECT_GE(after.count(QStringLiteral("Envio pausado até")), 2) << after.toStdString();
    EXPECT_EQ(after.count(QStringLiteral("Envio retomado")), 1);
    EXPECT_EQ(Value(QStringLiteral("select count(*) from WHATS_FILA_ESTADO where RECUSAS > 0 "
                                   "or ESTADO = 'falhou'"))
                  .toInt(),
              0);
    EXPECT_TRUE(window->SendingText().isEmpty());
    EXPECT_TRUE(Envio().isEmpty()) << Envio().toStdString();
}

TEST_F(QueueTest, HourlyAndDailyLimitsHoldRowsUntilTheirWindowOpens) {
    SetFila(QStringLiteral("Máximo por hora"), QStringLiteral("2"));
    SetFila(QStringLiteral("Máximo por dia"), QStringLiteral("3"));
    clock->at = At(15, 10, 20);
    Open();
    ASSERT_TRUE(Online());
    QList<int> ids;
    for (int i = 0; i < 4; ++i)
        ids << Insert(QStringLiteral("1198767000%1").arg(i), QStringLiteral("limitada %1").arg(i));
    struct Step {
        QDateTime at;
        int stamped;
        const char* says;
    };
    const Step steps[] = {{At(15, 10, 20), 2, "limite por hora 2/2 até 11:00"},
                          {At(15, 11, 5), 3, "limite diário 3/3 até 00:00"},
                          {At(16, 8), 4, ""}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at.toString().toStdString());
        clock->at = s.at;
        ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM")));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Stamped(ids[i]), i < s.stamped) << i;
        const QString says = QString::fromUtf8(s.says);
        EXPECT_EQ(window->SendingText(), says);
        EXPECT_EQ(Envio(), says);
        // The first row held says why in its state.
        if (s.stamped < 4) EXPECT_EQ(EstadoDe(ids[s.stamped]).erro, says);
    }
    for (int i = 0; i < 4; ++i)
        SentOnce(QStringLiteral("limitada %1").arg(i));
    // Stamped by the same clock the windows follow.
    EXPECT_EQ(
        Value(QStringLiteral("select DATA_ENVIO from WHATS_FILA_ENVIO where ID = %1").arg(ids[0]))
            .toDateTime(),
        At(15, 10, 20));
}

TEST_F(QueueTest, NewNumbersBeyondTheDaysLimitWaitWhileKnownOnesGo) {
    SetFila(QStringLiteral("Novos contatos por dia"), QStringLiteral("1"));
    clock->at = At(15, 9);
    // Written to last year; the queue's history knows the number in either form.
    Exec(QStringLiteral("insert into WHATS_FILA_ENVIO (COD_USUARIO, MENSAGEM, TELEFONE, "
                        "DATA_ENVIO) values (1, 'antiga', '11987650001', '2029-06-01 10:00:00')"));
    const int conhecido = Insert(QStringLiteral("1187650001"), QStringLiteral("conhecido"));
    const int novoB = Insert(QStringLiteral("11987650002"), QStringLiteral("novo B"));
    const int novoC = Insert(QStringLiteral("11987650003"), QStringLiteral("novo C"));
    const int outraB = Insert(QStringLiteral("1187650002"), QStringLiteral("novo B outra vez"));
    Open();
    ASSERT_TRUE(Online());
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM")));
    for (int id : {conhecido, novoB, outraB})
        EXPECT_TRUE(Stamped(id)) << id;
    EXPECT_FALSE(Stamped(novoC));
    const QString says = QStringLiteral("limite de novos contatos 1/1 até 00:00");
    EXPECT_EQ(EstadoDe(novoC).erro, says);
    EXPECT_EQ(EstadoDe(novoC).estado, QStringLiteral("aguardando"));
    EXPECT_EQ(window->SendingText(), says);
    EXPECT_EQ(LinesWith(window->LogText(), QStringLiteral("ID %1 aguarda").arg(novoC), says), 1);
    // Held rows are not written again pass after pass.
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM")));
    EXPECT_EQ(LinesWith(window->LogText(), QStringLiteral("ID %1 aguarda").arg(novoC), says), 1);
    EXPECT_FALSE(Stamped(novoC));

    clock->at = At(16, 9);
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM")));
    EXPECT_TRUE(Stamped(novoC));
    for (const char* t : {"conhecido", "novo B", "novo C", "novo B outra vez"})
        SentOnce(QString::fromUtf8(t));
    EXPECT_TRUE(window->SendingText().isEmpty());
}

TEST_F(QueueTest, NewNumbersWaitWhileWhatsAppRefusesThemAndKnownChatsGo) {
    // WhatsApp's answer may carry its code for a new contact, or another code only: refused
    // to new numbers while a known one goes, it is the same restriction.
    struct Case {
        const char* restrict;
        const char* reason;
    };
    const Case cases[] = {
        {"/control/restrict-new?code=463", "código 463"},
        {"/control/restrict-new?code=479", "o WhatsApp recusou a mensagem (479)"}};
    SetFila(QStringLiteral("Pausa de novos contatos (h)"), QStringLiteral("6"));
    // The phone has the known number's chats (in both forms).
    g_standIn->Post("/control/chats", json::parse(R"([
        {"id": "5511987650001@c.us", "name": "Conhecido"},
        {"id": "551187650001@c.us", "name": "Conhecido"}])"));
    Open();
    ASSERT_TRUE(Online());
    int day = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.restrict);
        Exec(QStringLiteral("delete from WHATS_FILA_ESTADO"));
        Exec(QStringLiteral("delete from WHATS_FILA_ENVIO"));
        g_standIn->Post("/control/clear-records");
        clock->at = At(day, 9);
        // A number written to before.
        Exec(QStringLiteral("insert into WHATS_FILA_ENVIO (COD_USUARIO, MENSAGEM, TELEFONE, "
                            "DATA_ENVIO) values (1, 'antiga', '11987650001', "
                            "'2029-06-01 10:00:00')"));
        g_standIn->Post(c.restrict);
        const int novoB = Insert(QStringLiteral("11987650002"), QStringLiteral("novo B"));
        const int conhecido = Insert(QStringLiteral("11987650001"), QStringLiteral("conhecido"));
        const int novoC = Insert(QStringLiteral("11987650003"), QStringLiteral("novo C"));
        ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM")));
        EXPECT_TRUE(Stamped(conhecido));
        const QString reason = QString::fromUtf8(c.reason);
        for (int id : {novoB, novoC}) {
            EXPECT_FALSE(Stamped(id)) << id;
            const Estado e = EstadoDe(id);
            EXPECT_EQ(e.estado, QStringLiteral("aguardando")) << id;
            // Refused at 09:00, the new contacts' pause is six hours.
            EXPECT_EQ(e.erro,
                      QStringLiteral("o WhatsApp recusa novos contatos (%1); aguardando até 15:00")
                          .arg(reason));
        }
        EXPECT_EQ(
            Value(QStringLiteral("select RECUSAS from WHATS_FILA_ESTADO where ID = %1").arg(novoB))
                .toInt(),
            0);
        EXPECT_EQ(
            window->SendingText(),
            QStringLiteral("novos contatos recusados pelo WhatsApp até 15:00: %1").arg(reason));
        EXPECT_EQ(LinesWith(window->LogText(),
                            QStringLiteral("O WhatsApp recusa mensagens a números novos"), reason),
                  1)
            << window->LogText().toStdString();

        // The restriction lifted and the pause over, they go.
        g_standIn->Post("/control/restrict-new?code=0");
        clock->at = At(day + 1, 10);
        ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM")));
        for (int id : {novoB, novoC})
            EXPECT_TRUE(Stamped(id)) << id;
        for (const char* t : {"novo B", "conhecido", "novo C"})
            SentOnce(QString::fromUtf8(t));
        EXPECT_TRUE(window->SendingText().isEmpty()) << window->SendingText().toStdString();
        day += 3;
    }
}

int main(int argc, char** argv) {
    return BrowserTestMain(argc, argv, g_folder, g_standIn, "--child",
                           [](const QString&) { return 2; });
}
