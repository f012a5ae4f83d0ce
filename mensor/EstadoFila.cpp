#include "EstadoFila.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>

namespace {
const char* const kCriar = "create table WHATS_FILA_ESTADO ("
                           " ID integer not null primary key,"
                           " ESTADO varchar(10) default 'aguardando' not null,"
                           " MENSAGENS varchar(4000) default '[]' not null,"
                           " ENVIOS integer default 0 not null,"
                           " ULTIMO_ERRO varchar(1000),"
                           " TENTATIVAS integer default 0 not null,"
                           " RECUSAS integer default 0 not null,"
                           " ALTERADO_EM timestamp,"
                           " AGUARDANDO_EM timestamp,"
                           " ENVIADO_EM timestamp,"
                           " ENTREGUE_EM timestamp,"
                           " LIDO_EM timestamp,"
                           " FALHOU_EM timestamp)";

// The column that keeps when a state was reached: from this fixed list only.
QString ColunaDoEstado(const QString& estado) {
    static const char* const kEstados[] = {"aguardando", "enviado", "entregue", "lido", "falhou"};
    for (const char* e : kEstados)
        if (estado == QLatin1String(e)) return estado.toUpper() + QStringLiteral("_EM");
    return {};
}

// A given-up row stays given up until WhatsApp confirms it went after all.
QString Seguinte(const QString& antes, const QString& calculado) {
    if (antes == QLatin1String("falhou") && calculado == QLatin1String("aguardando")) return antes;
    return calculado;
}

int Rank(const QString& estado) {
    if (estado == QLatin1String("lido")) return 3;
    if (estado == QLatin1String("entregue")) return 2;
    if (estado == QLatin1String("enviado")) return 1;
    return 0;
}
} // namespace

const TEstadoFila::Envio* TEstadoFila::Linha::At(int ordem) const {
    for (const Envio& e : Envios)
        if (e.Ordem == ordem && !e.Id.isEmpty()) return &e;
    return nullptr;
}

const TEstadoFila::Envio* TEstadoFila::Linha::Iniciado(int ordem) const {
    for (const Envio& e : Envios)
        if (e.Ordem == ordem && e.Id.isEmpty() && e.Desde > 0) return &e;
    return nullptr;
}

bool TEstadoFila::Garantir(QString* error) {
    QSqlDatabase db = Db();
    QSqlQuery q(db);
    if (!db.tables().contains(QStringLiteral("WHATS_FILA_ESTADO"), Qt::CaseInsensitive)) {
        if (q.exec(QString::fromLatin1(kCriar))) return true;
        if (error) *error = q.lastError().text();
        return false;
    }
    // A table made by an earlier version: it counts no refusals, and its falhou rows were
    // tried again at every pass; they stay so (aguardando) rather than being given up now.
    if (db.record(QStringLiteral("WHATS_FILA_ESTADO")).contains(QStringLiteral("RECUSAS")))
        return true;
    if (q.exec(QStringLiteral(
            "alter table WHATS_FILA_ESTADO add RECUSAS integer default 0 not null")) &&
        q.exec(QStringLiteral(
            "update WHATS_FILA_ESTADO set ESTADO = 'aguardando' where ESTADO = 'falhou'")))
        return true;
    if (error) *error = q.lastError().text();
    return false;
}

std::optional<TEstadoFila::Linha> TEstadoFila::Ler(int id, QString* error) {
    ++FComandos;
    QSqlQuery q(Db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("select ESTADO, MENSAGENS, ENVIOS, TENTATIVAS, ULTIMO_ERRO, RECUSAS "
                             "from WHATS_FILA_ESTADO where ID = ?"));
    q.addBindValue(id);
    if (!q.exec()) {
        if (error) *error = q.lastError().text();
        return std::nullopt;
    }
    Linha l;
    l.Id = id;
    if (!q.next()) return l;
    l.Existe = true;
    l.Estado = q.value(0).toString().trimmed();
    l.Envios = EnviosDe(q.value(1).toString());
    l.EnviosEsperados = q.value(2).toInt();
    l.Tentativas = q.value(3).toInt();
    l.UltimoErro = q.value(4).toString();
    l.Recusas = q.value(5).toInt();
    return l;
}

bool TEstadoFila::Gravar(const QString& estadoAntes, Linha& l) {
    // One statement: the times of the states reached go with it. Acks can arrive out of order
    // (delivered before sent): a state passed over counts as reached too.
    QStringList colunas;
    if (l.Estado != estadoAntes) {
        const int de = Rank(estadoAntes);
        const int ate = Rank(l.Estado);
        if (ate == 0) colunas << ColunaDoEstado(l.Estado);
        for (const char* e : {"enviado", "entregue", "lido"})
            if (Rank(QLatin1String(e)) > de && Rank(QLatin1String(e)) <= ate)
                colunas << ColunaDoEstado(QLatin1String(e));
    }
    QString nomes, valores;
    for (const QString& c : colunas) {
        nomes += QStringLiteral(", ") + c;
        valores += QStringLiteral(", CURRENT_TIMESTAMP");
    }
    ++FComandos;
    QSqlQuery q(Db());
    q.prepare(QStringLiteral("update or insert into WHATS_FILA_ESTADO "
                             "(ID, ESTADO, MENSAGENS, ENVIOS, TENTATIVAS, ULTIMO_ERRO, RECUSAS, "
                             "ALTERADO_EM%1) values (?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP%2) "
                             "matching (ID)")
                  .arg(nomes, valores));
    q.addBindValue(l.Id);
    q.addBindValue(l.Estado);
    q.addBindValue(EnviosJson(l.Envios));
    q.addBindValue(l.EnviosEsperados);
    q.addBindValue(l.Tentativas);
    q.addBindValue(l.UltimoErro.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                          : QVariant(l.UltimoErro.left(1000)));
    q.addBindValue(l.Recusas);
    if (!q.exec()) return false;
    l.Existe = true;
    return true;
}

bool TEstadoFila::NovaTentativa(Linha& l, int esperados) {
    const QString antes = l.Existe ? l.Estado : QString();
    l.EnviosEsperados = esperados;
    ++l.Tentativas;
    l.Estado = EstadoDe(l.Envios, esperados);
    return Gravar(antes, l);
}

namespace {
void Ordenar(QList<TEstadoFila::Envio>& envios) {
    std::sort(
        envios.begin(), envios.end(),
        [](const TEstadoFila::Envio& a, const TEstadoFila::Envio& b) { return a.Ordem < b.Ordem; });
}

void Remover(QList<TEstadoFila::Envio>& envios, int ordem) {
    envios.erase(std::remove_if(envios.begin(), envios.end(),
                                [ordem](const TEstadoFila::Envio& e) { return e.Ordem == ordem; }),
                 envios.end());
}
} // namespace

bool TEstadoFila::Iniciar(Linha& l, int ordem, qint64 desde) {
    const QString antes = l.Existe ? l.Estado : QString();
    Remover(l.Envios, ordem);
    l.Envios.append({ordem, QString(), 0, desde});
    Ordenar(l.Envios);
    return Gravar(antes, l);
}

bool TEstadoFila::Aceita(Linha& l, int ordem, const QString& msgId) {
    // Told again (the answer after the acceptance): its ack stays.
    if (const Envio* e = l.At(ordem); e && e->Id == msgId) return true;
    const QString antes = l.Estado;
    Remover(l.Envios, ordem);
    l.Envios.append({ordem, msgId, 0});
    FLinhas.insert(msgId, l.Id);
    if (FLinhas.size() > 5000) FLinhas.clear();
    Ordenar(l.Envios);
    l.Estado = Seguinte(antes, EstadoDe(l.Envios, l.EnviosEsperados));
    return Gravar(antes, l);
}

QString TEstadoFila::Ack(Linha& l, const QString& msgId, int ack) {
    bool changed = false;
    for (Envio& e : l.Envios)
        if (e.Id == msgId && ack > e.Ack) {
            e.Ack = ack;
            changed = true;
        }
    if (!changed) return {};
    const QString antes = l.Estado;
    l.Estado = Seguinte(antes, EstadoDe(l.Envios, l.EnviosEsperados));
    // A failure of an attempt does not hide what WhatsApp has since confirmed.
    if (Enviado(l.Estado)) l.UltimoErro.clear();
    if (!Gravar(antes, l) || l.Estado == antes) return {};
    return l.Estado;
}

bool TEstadoFila::Esquecer(Linha& l, int ordem) {
    const QString antes = l.Estado;
    Remover(l.Envios, ordem);
    l.Estado = Seguinte(antes, EstadoDe(l.Envios, l.EnviosEsperados));
    return Gravar(antes, l);
}

bool TEstadoFila::Falhou(Linha& l, const QString& erro) {
    const QString antes = l.Estado;
    l.Estado = QStringLiteral("falhou");
    l.UltimoErro = erro;
    return Gravar(antes, l);
}

bool TEstadoFila::Recusada(Linha& l, const QString& erro, int limite) {
    const QString antes = l.Existe ? l.Estado : QString();
    ++l.Recusas;
    l.UltimoErro = erro;
    const bool desiste = limite > 0 && l.Recusas >= limite;
    l.Estado = desiste ? QStringLiteral("falhou") : EstadoDe(l.Envios, l.EnviosEsperados);
    return Gravar(antes, l) && desiste;
}

bool TEstadoFila::Reenviar(int id, QString* error) {
    QSqlQuery q(Db());
    q.prepare(
        QStringLiteral("update WHATS_FILA_ESTADO set ESTADO = 'aguardando', RECUSAS = 0, "
                       "ULTIMO_ERRO = null, ALTERADO_EM = CURRENT_TIMESTAMP, "
                       "AGUARDANDO_EM = CURRENT_TIMESTAMP where ID = ? and ESTADO = 'falhou'"));
    q.addBindValue(id);
    if (q.exec()) return true;
    if (error) *error = q.lastError().text();
    return false;
}

int TEstadoFila::LinhaDaMensagem(const QString& msgId) {
    if (msgId.isEmpty()) return 0;
    if (auto it = FLinhas.constFind(msgId); it != FLinhas.constEnd()) return it.value();
    ++FComandos;
    QSqlQuery q(Db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("select ID from WHATS_FILA_ESTADO where MENSAGENS containing ?"));
    q.addBindValue(QStringLiteral("\"") + msgId + QStringLiteral("\""));
    if (!q.exec() || !q.next()) return 0;
    return q.value(0).toInt();
}

QString TEstadoFila::EstadoDe(const QList<Envio>& envios, int esperados) {
    int sent = 0, furthest = 0;
    for (const Envio& e : envios) {
        if (e.Id.isEmpty()) continue;
        if (e.Ack >= 1) ++sent;
        furthest = std::max(furthest, e.Ack);
    }
    if (esperados <= 0 || sent < esperados) return QStringLiteral("aguardando");
    if (furthest >= 3) return QStringLiteral("lido");
    if (furthest >= 2) return QStringLiteral("entregue");
    return QStringLiteral("enviado");
}

bool TEstadoFila::Enviado(const QString& estado) {
    return Rank(estado) >= 1;
}

QString TEstadoFila::EnviosJson(const QList<Envio>& envios) {
    QJsonArray a;
    for (const Envio& e : envios) {
        QJsonObject o{{QStringLiteral("ordem"), e.Ordem},
                      {QStringLiteral("id"), e.Id},
                      {QStringLiteral("ack"), e.Ack}};
        if (e.Id.isEmpty() && e.Desde > 0) o.insert(QStringLiteral("desde"), double(e.Desde));
        a.append(o);
    }
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

QList<TEstadoFila::Envio> TEstadoFila::EnviosDe(const QString& json) {
    QList<Envio> out;
    for (const QJsonValue& v : QJsonDocument::fromJson(json.toUtf8()).array()) {
        const QJsonObject o = v.toObject();
        out.append({o.value(QStringLiteral("ordem")).toInt(),
                    o.value(QStringLiteral("id")).toString(),
                    o.value(QStringLiteral("ack")).toInt(),
                    qint64(o.value(QStringLiteral("desde")).toDouble())});
    }
    return out;
}
