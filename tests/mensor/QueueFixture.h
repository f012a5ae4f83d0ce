#pragma once
// The send pass's tests start from an empty queue and the queue settings' defaults.
#include "DispatcherFixture.h"
#include "platform/IniFile.h"

using namespace dispatcher;

namespace queue {
inline const QString kFila = QStringLiteral("Fila");

// The queue settings of ConfZErezav.ini, read when the window is made.
inline void SetFila(const QString& key, const QString& value) {
    IniFile(Folder() + QStringLiteral("ConfZErezav.ini")).WriteString(kFila, key, value);
}

inline int LinesWith(const QString& log, const QString& a, const QString& b) {
    return log.split(u'\n').filter(a).filter(b).size();
}

struct QueueTest : DispatcherTest {
    void SetUp() override {
        DispatcherTest::SetUp();
        SetFila(QStringLiteral("Recusas até desistir"), QStringLiteral("5"));
        SetFila(QStringLiteral("Tamanho máximo do anexo (MB)"), QStringLiteral("100"));
        SetFila(QStringLiteral("Pasta dos anexos"), Anexos());
        for (const char* limite : {"Máximo por hora", "Máximo por dia", "Novos contatos por dia"})
            SetFila(QString::fromUtf8(limite), QStringLiteral("0"));
        // Each test starts from an empty queue.
        Exec(QStringLiteral("delete from WHATS_FILA_ESTADO"));
        Exec(QStringLiteral("delete from WHATS_FILA_ENVIO"));
        g_standIn->Post("/control/clear-records");
    }
    QStringList Media() const {
        QStringList out;
        for (const json& j : g_standIn->Records())
            if (j["kind"] == "media")
                out << QString::fromStdString(j["phone"]) + u'|' +
                           QString::fromStdString(j["fileName"]);
        return out;
    }
};
} // namespace queue

using namespace queue;
