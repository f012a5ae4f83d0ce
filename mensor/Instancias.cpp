#include "Instancias.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <optional>

bool TInstancias::Exec(const QString& sql, QString* erro) {
    QSqlQuery q(FDb());
    q.prepare(sql);
    q.addBindValue(FInstancia);
    if (q.exec()) return true;
    if (erro) *erro = q.lastError().text();
    return false;
}

QString TInstancias::GarantirLinha() {
    QString erro;
    // Two instances starting together: the second insert finds the row and does nothing.
    Exec(QStringLiteral("insert into WHATS_CONFIG (ID) select cast(? as integer) from "
                        "RDB$DATABASE r where not exists (select 1 from WHATS_CONFIG c where "
                        "c.ID = %1)")
             .arg(FInstancia),
         &erro);
    return erro;
}

QString TInstancias::Status(bool online) {
    QString erro;
    Exec(QStringLiteral("update WHATS_CONFIG set ULTIMA_VERIFICACAO_ONLINE = CURRENT_TIMESTAMP, "
                        "CONECTADO = '%1' where ID = ?")
             .arg(online ? QStringLiteral("T") : QStringLiteral("F")),
         &erro);
    return erro;
}

std::optional<bool> TInstancias::PedeEnvio(const QString& comando, QString* erro) {
    QSqlQuery q(FDb());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select COMANDO from WHATS_CONFIG"))) {
        if (erro) *erro = q.lastError().text();
        return std::nullopt;
    }
    bool pedido = false, algum = false;
    while (q.next()) {
        const QString c = q.value(0).toString();
        if (c == comando) pedido = true;
        if (!q.value(0).isNull()) algum = true;
    }
    if (!pedido) {
        if (algum) return false;
        // The event of this instance's own clearing asks for nothing more.
        if (FLimpezas > 0) {
            --FLimpezas;
            return false;
        }
        return true;
    }
    QSqlQuery limpa(FDb());
    limpa.prepare(QStringLiteral("update WHATS_CONFIG set COMANDO = null where COMANDO = ?"));
    limpa.addBindValue(comando);
    if (!limpa.exec()) {
        // Another instance clearing it at the same moment: it is cleared, and this one runs.
        const QString e = limpa.lastError().text();
        if (erro && !e.contains(QStringLiteral("concurrent"), Qt::CaseInsensitive)) *erro = e;
    } else if (limpa.numRowsAffected() > 0) {
        ++FLimpezas;
    }
    return true;
}

QList<int> TInstancias::Online(QString* erro) {
    QList<int> out;
    QSqlQuery q(FDb());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select ID from WHATS_CONFIG where CONECTADO = 'T' and "
                               "ULTIMA_VERIFICACAO_ONLINE > dateadd(-%1 second to "
                               "CURRENT_TIMESTAMP) order by ID")
                    .arg(kOnlineSegundos))) {
        if (erro) *erro = q.lastError().text();
        return out;
    }
    while (q.next())
        out << q.value(0).toInt();
    return out;
}

QString TInstancias::EstadoNaGrade(const QString& estado, int instanciaEnvios, bool enviada,
                                   int eu) {
    if (!enviada && estado == QLatin1String("aguardando") && instanciaEnvios > 0 &&
        instanciaEnvios != eu)
        return QStringLiteral("aguardando instância %1").arg(instanciaEnvios);
    return estado;
}

QString TInstancias::InstanciaNaGrade(int instanciaEnvios, int instancia, int rota) {
    if (instanciaEnvios > 0) return QString::number(instanciaEnvios);
    if (instancia > 0) return QString::number(instancia);
    if (rota > 0) return QStringLiteral("só %1").arg(rota);
    return {};
}

QString TInstancias::Resumo(int eu, const QList<int>& online) {
    QStringList nums;
    for (int i : online)
        nums << QString::number(i);
    return QStringLiteral("Instância %1 · online: %2")
        .arg(eu)
        .arg(nums.isEmpty() ? QStringLiteral("nenhuma") : nums.join(QStringLiteral(", ")));
}
