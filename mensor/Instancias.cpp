#include "Instancias.h"
#include "EstadoFila.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlRecord>
#include <QSysInfo>

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <optional>

TInstancias::TInstancias(std::function<QSqlDatabase()> db, int instancia, QString identidade,
                         QString maquina, int limiteSegundos)
    : FDb(std::move(db)), FInstancia(instancia),
      FIdentidade(identidade.isEmpty() ? TEstadoFila::NovaIdentidade() : std::move(identidade)),
      FMaquina((maquina.isEmpty() ? QSysInfo::machineHostName() : maquina).left(120)),
      FLimite(qBound(4, limiteSegundos, 3600)) {}

QString TInstancias::Maquina(const QString& host, const QString& pasta, const QString& idMaquina,
                             const QString& idBoot) {
    // Without a boot's id the mark is this run's own: nobody matches it.
    const QString boot = idBoot.isEmpty() ? TEstadoFila::NovaIdentidade() : idBoot;
    const QString marca = QStringLiteral(" #") + idMaquina.left(8) + u'.' + boot.left(8);
    return (host + u':' + pasta).left(120 - marca.size()) + marca;
}

QString TInstancias::IdMaquina(const QString& pastaConfig) {
    const QString caminho = pastaConfig + QStringLiteral("/maquina.id");
    QFile f(caminho);
    if (f.open(QIODevice::ReadOnly)) {
        const QString id = QString::fromLatin1(f.read(64)).trimmed();
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{16}$"));
        if (hex.match(id).hasMatch()) return id;
        f.close();
    }
    const QString novo = TEstadoFila::NovaIdentidade();
    QSaveFile out(caminho);
    if (!out.open(QIODevice::WriteOnly)) return {};
    out.write(novo.toLatin1() + '\n');
    return out.commit() ? novo : QString();
}

QString TInstancias::IdBoot() {
#ifdef Q_OS_LINUX
    QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (f.open(QIODevice::ReadOnly)) return QString::fromLatin1(f.read(64)).trimmed().remove(u'-');
#endif
    return {};
}

// The instance's number is the one value bound, so the statement must have exactly one "?".
bool TInstancias::Exec(const QString& sql, QString* erro) {
    QSqlQuery q(FDb());
    q.prepare(sql);
    q.addBindValue(FInstancia);
    if (q.exec()) return true;
    if (erro) *erro = q.lastError().text();
    return false;
}

QString TInstancias::GarantirLinha() {
    // The number goes in twice: bound for the insert, where the cast gives the parameter its type,
    // and as text in the "not exists". RDB$DATABASE has a single row, so at most one row is
    // inserted.
    QString erro;
    // Two instances starting together: the second insert finds the row and does nothing.
    Exec(QStringLiteral("insert into WHATS_CONFIG (ID) select cast(? as integer) from "
                        "RDB$DATABASE r where not exists (select 1 from WHATS_CONFIG c where "
                        "c.ID = %1)")
             .arg(FInstancia),
         &erro);
    return erro;
}

bool TInstancias::TemColuna(const QString& coluna) {
    if (!FColunas) {
        QSqlRecord colunas = FDb().record(QStringLiteral("WHATS_CONFIG"));
        // An empty answer (the connection is down) is not kept: the next ask reads again.
        if (colunas.isEmpty()) return false;
        FColunas = std::move(colunas);
    }
    return FColunas->contains(coluna);
}

void TInstancias::Recusar(const QString& porque) {
    FDono = false;
    FRecusa = porque;
}

QString TInstancias::Tomar(std::optional<bool> online) {
    QSqlDatabase db = FDb();
    // Without the columns nobody can tell two Mensor apart: only number 1, the single one.
    if (!TemColuna(QStringLiteral("IDENTIDADE"))) {
        if (FInstancia == 1) {
            FDono = true;
            return {};
        }
        Recusar(QStringLiteral("o banco não tem as colunas das instâncias (WHATS_CONFIG."
                               "IDENTIDADE): com \"Instância\" %1 este Mensor não envia")
                    .arg(FInstancia));
        return {};
    }
    QSqlQuery q(db);
    // Free, this Mensor's already, its holder silent past the limit (an offline holder is still
    // there: it keeps its number), or its holder was a Mensor of this very folder on this very
    // running machine: that one is gone (this one has the folder's lock).
    q.prepare(QStringLiteral(
                  "update WHATS_CONFIG set DESDE = iif(IDENTIDADE = ?, DESDE, CURRENT_TIMESTAMP), "
                  "AVISO = iif(IDENTIDADE = ?, AVISO, null), "
                  "IDENTIDADE = ?, MAQUINA = ?%2 where ID = ? and (IDENTIDADE is null or "
                  "IDENTIDADE = ? or MAQUINA = ? or "
                  "ULTIMA_VERIFICACAO_ONLINE is null or "
                  "ULTIMA_VERIFICACAO_ONLINE < dateadd(-%1 second to CURRENT_TIMESTAMP))")
                  .arg(FLimite)
                  .arg(online ? QStringLiteral(", ULTIMA_VERIFICACAO_ONLINE = CURRENT_TIMESTAMP, "
                                               "CONECTADO = '%1'")
                                    .arg(*online ? QStringLiteral("T") : QStringLiteral("F"))
                              : QString()));
    // A notice left for the holder stays while it holds the number.
    for (const QVariant& v :
         {QVariant(FIdentidade), QVariant(FIdentidade), QVariant(FIdentidade), QVariant(FMaquina),
          QVariant(FInstancia), QVariant(FIdentidade), QVariant(FMaquina)})
        q.addBindValue(v);
    if (!q.exec()) return q.lastError().text();
    if (q.numRowsAffected() > 0) {
        FDono = true;
        FRecusa.clear();
        return {};
    }
    QSqlQuery quem(db);
    quem.prepare(QStringLiteral("select MAQUINA, DESDE from WHATS_CONFIG where ID = ?"));
    quem.addBindValue(FInstancia);
    if (!quem.exec() || !quem.next()) return quem.lastError().text();
    const QString maquina = quem.value(0).toString();
    const QString desde = quem.value(1).toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    const QString recusa =
        QStringLiteral("a instância %1 é do Mensor em %2 desde %3, que está em execução: este "
                       "Mensor não envia (mude \"Instância\" em ConfZErezav.ini, seção Fila; "
                       "ele assume se o outro ficar %4 s sem sinal)")
            .arg(FInstancia)
            .arg(maquina, desde)
            .arg(FLimite);
    const bool jaDito = !FDono && FRecusa == recusa;
    Recusar(recusa);
    // Asked again at every heartbeat: the holder's row hears it once.
    if (jaDito) return {};
    // Said on the holder's row too, where the operator of the queue looks.
    QSqlQuery aviso(db);
    aviso.prepare(QStringLiteral("update WHATS_CONFIG set AVISO = ? where ID = ?"));
    aviso.addBindValue(
        QStringLiteral("outro Mensor, em %1, pediu a instância %2 em %3 e não envia")
            .arg(FMaquina)
            .arg(FInstancia)
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"))));
    aviso.addBindValue(FInstancia);
    aviso.exec();
    return {};
}

// Every pass asks: the number is taken and the status written in one statement (one commit)
// where the database can tell two Mensor apart.
QString TInstancias::Status(bool online) {
    if (TemColuna(QStringLiteral("IDENTIDADE"))) return Tomar(online);
    if (QString erro = Tomar(); !erro.isEmpty() || !FDono) return erro;
    QSqlQuery q(FDb());
    q.prepare(QStringLiteral("update WHATS_CONFIG set ULTIMA_VERIFICACAO_ONLINE = "
                             "CURRENT_TIMESTAMP, CONECTADO = '%1' where ID = ?")
                  .arg(online ? QStringLiteral("T") : QStringLiteral("F")));
    q.addBindValue(FInstancia);
    if (!q.exec()) return q.lastError().text();
    return {};
}

QString TInstancias::Liberar() {
    if (!FDono || !TemColuna(QStringLiteral("IDENTIDADE"))) return Status(false);
    QSqlQuery q(FDb());
    q.prepare(QStringLiteral("update WHATS_CONFIG set CONECTADO = 'F', IDENTIDADE = null, "
                             "ULTIMA_VERIFICACAO_ONLINE = CURRENT_TIMESTAMP where ID = ? and "
                             "IDENTIDADE = ?"));
    q.addBindValue(FInstancia);
    q.addBindValue(FIdentidade);
    if (!q.exec()) return q.lastError().text();
    FDono = false;
    FRecusa.clear();
    return {};
}

QString TInstancias::Envio(const QString& situacao) {
    return Escrever(QStringLiteral("ENVIO"), situacao);
}

QString TInstancias::Escrever(const QString& coluna, const QString& situacao) {
    // The column's name goes into the statement: only these.
    if (coluna != QLatin1String("ENVIO") && coluna != QLatin1String("CONTA") &&
        coluna != QLatin1String("PAGINA"))
        return QStringLiteral("coluna desconhecida: ") + coluna;
    QSqlDatabase db = FDb();
    if (!FDono || !TemColuna(coluna)) return {};
    QSqlQuery q(db);
    q.prepare(QStringLiteral("update WHATS_CONFIG set %1 = ? where ID = ? and IDENTIDADE = ?")
                  .arg(coluna));
    q.addBindValue(situacao.isEmpty()
                       ? QVariant(QMetaType(QMetaType::QString))
                       : QVariant(situacao.left(coluna == QLatin1String("PAGINA") ? 1000 : 400)));
    q.addBindValue(FInstancia);
    q.addBindValue(FIdentidade);
    if (!q.exec()) return q.lastError().text();
    return {};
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
        // Only null means "no command"; an empty text counts as some other command.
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
    // One update clears every row with the command, so two rows holding it still add a single
    // clearing to FLimpezas.
    limpa.prepare(QStringLiteral("update WHATS_CONFIG set COMANDO = null where COMANDO = ?"));
    limpa.addBindValue(comando);
    if (!limpa.exec()) {
        // Another instance clearing it at the same moment: it is cleared, and this one runs.
        const QString e = limpa.lastError().text();
        if (erro && !e.contains(QStringLiteral("concurrent"), Qt::CaseInsensitive)) *erro = e;
    } else if (limpa.numRowsAffected() > 0) {
        // Counted only when rows changed: with none, another instance cleared it first and there
        // is no event of our own to skip later.
        ++FLimpezas;
    }
    // The request was read, so the pass is due even if the clearing failed; erro may then be set
    // beside true.
    return true;
}

QList<int> TInstancias::Online(QString* erro) {
    QList<int> out;
    QSqlQuery q(FDb());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select ID from WHATS_CONFIG where CONECTADO = 'T' and "
                               "ULTIMA_VERIFICACAO_ONLINE > dateadd(-%1 second to "
                               "CURRENT_TIMESTAMP) order by ID")
                    .arg(FLimite))) {
        if (erro) *erro = q.lastError().text();
        return out;
    }
    while (q.next())
        out << q.value(0).toInt();
    return out;
}

QString TInstancias::EstadoNaGrade(const QString& estado, int instanciaEnvios, bool enviada,
                                   int eu) {
    // With eu 1, a waiting row whose sends are with instance 2 reads "aguardando instância 2"; 0
    // means no instance has them.
    if (!enviada && estado == QLatin1String("aguardando") && instanciaEnvios > 0 &&
        instanciaEnvios != eu)
        return QStringLiteral("aguardando instância %1").arg(instanciaEnvios);
    return estado;
}

QString TInstancias::InstanciaNaGrade(int instanciaEnvios, int instancia, int rota) {
    // Zero means none at each step: (0, 2, 3) gives "2", (0, 0, 3) gives "só 3", all zero an empty
    // text.
    if (instanciaEnvios > 0) return QString::number(instanciaEnvios);
    if (instancia > 0) return QString::number(instancia);
    if (rota > 0) return QStringLiteral("só %1").arg(rota);
    return {};
}

QString TInstancias::Resumo(int eu, const QList<int>& online) {
    // For instance 1 with 1 and 3 online: "Instância 1 · online: 1, 3".
    QStringList nums;
    for (int i : online)
        nums << QString::number(i);
    return QStringLiteral("Instância %1 · online: %2")
        .arg(eu)
        .arg(nums.isEmpty() ? QStringLiteral("nenhuma") : nums.join(QStringLiteral(", ")));
}
