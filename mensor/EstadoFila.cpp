#include "EstadoFila.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>

namespace {
// The defaults matter: Reservar inserts a row with just its ID and the claim, and the not null
// columns fill themselves. ALTERADO_EM has no default because Reservar reads a null there as a row
// that was claimed but not yet written by Gravar.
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
                           " FALHOU_EM timestamp,"
                           " INSTANCIA integer,"
                           " RESERVA_ATE timestamp,"
                           " INSTANCIA_ENVIOS integer,"
                           " IDENTIDADE varchar(16))";

// The columns that let several instances share the queue, added to an older table.
struct Coluna {
    // GarantirColunas puts these three into the alter table text as they stand, so they have to be
    // plain SQL names and a column type.
    const char* tabela;
    const char* nome;
    const char* tipo;
};
// The running Mensor that holds a number says who it is (IDENTIDADE), where it runs and since
// when; another one refused the number leaves its notice (AVISO); what sending is like there
// (ENVIO: a pause, a limit reached), what WhatsApp says of the account (CONTA) and what the
// page lacks of WhatsApp Web (PAGINA).
const Coluna kColunasReserva[] = {{"WHATS_FILA_ESTADO", "INSTANCIA", "integer"},
                                  {"WHATS_FILA_ESTADO", "RESERVA_ATE", "timestamp"},
                                  {"WHATS_FILA_ESTADO", "INSTANCIA_ENVIOS", "integer"},
                                  {"WHATS_FILA_ESTADO", "IDENTIDADE", "varchar(16)"},
                                  {"WHATS_FILA_ESTADO", "CONTA_ENVIOS", "varchar(20)"},
                                  {"WHATS_CONFIG", "IDENTIDADE", "varchar(16)"},
                                  {"WHATS_CONFIG", "MAQUINA", "varchar(120)"},
                                  {"WHATS_CONFIG", "DESDE", "timestamp"},
                                  {"WHATS_CONFIG", "AVISO", "varchar(400)"},
                                  {"WHATS_CONFIG", "ENVIO", "varchar(400)"},
                                  {"WHATS_CONFIG", "CONTA", "varchar(400)"},
                                  {"WHATS_CONFIG", "PAGINA", "varchar(1000)"}};
// Kept apart from the list above because claims work without it: when it cannot be added, only
// FRoteamento stays false and Reservar leaves out its routing condition.
const Coluna kColunaRota = {"WHATS_FILA_ENVIO", "INSTANCIA", "integer"};

// LinhaDe reads these by position, so a change of order has to be made there too. The separator
// must stay a comma and one blank: Reservar replaces it to put the alias e before each name.
const char* const kColunasLidas = "ESTADO, MENSAGENS, ENVIOS, TENTATIVAS, ULTIMO_ERRO, RECUSAS";

// A null typed as integer, bound for INSTANCIA_ENVIOS when the row has no sends.
QVariant Nulo() {
    return QVariant(QMetaType(QMetaType::Int));
}

// The column that keeps when a state was reached: from this fixed list only.
QString ColunaDoEstado(const QString& estado) {
    // The result goes into the SQL text, where a name cannot be bound as a parameter; hence the
    // fixed list. For example entregue gives ENTREGUE_EM, and an unknown state gives an empty
    // string.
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

// How far a message got, as a number Gravar can compare to learn which states a change went
// through. aguardando and falhou both give 0, so Enviado is false for them.
int Rank(const QString& estado) {
    if (estado == QLatin1String("lido")) return 3;
    if (estado == QLatin1String("entregue")) return 2;
    if (estado == QLatin1String("enviado")) return 1;
    return 0;
}
} // namespace

// The pointer leads into Envios and is good only until that list changes; Iniciar, Aceita and
// Esquecer all rebuild it.
const TEstadoFila::Envio* TEstadoFila::Linha::At(int ordem) const {
    for (const Envio& e : Envios)
        if (e.Ordem == ordem && !e.Id.isEmpty()) return &e;
    return nullptr;
}

// Needs a start time as well as an empty id, so a mark made with desde 0 would not be found here.
const TEstadoFila::Envio* TEstadoFila::Linha::Iniciado(int ordem) const {
    for (const Envio& e : Envios)
        if (e.Ordem == ordem && e.Id.isEmpty() && e.Desde > 0) return &e;
    return nullptr;
}

void TEstadoFila::Conta(const QString& numero) {
    QString digitos;
    for (const QChar c : numero)
        if (c >= u'0' && c <= u'9') digitos += c;
    FConta = digitos.left(20);
}

QString TEstadoFila::NovaIdentidade() {
    // Zeros are added on the left so that small numbers keep the full width: hexadecimal ab3
    // becomes 0000000000000ab3. That fills the varchar(16) of IDENTIDADE exactly.
    return QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, u'0');
}

bool TEstadoFila::Garantir(QString* error) {
    QSqlDatabase db = Db();
    QSqlQuery q(db);
    if (!db.tables().contains(QStringLiteral("WHATS_FILA_ESTADO"), Qt::CaseInsensitive)) {
        if (!q.exec(QString::fromLatin1(kCriar))) {
            if (error) *error = q.lastError().text();
            return false;
        }
    } else if (!db.record(QStringLiteral("WHATS_FILA_ESTADO"))
                    .contains(QStringLiteral("RECUSAS"))) {
        // A table made by an earlier version: it counts no refusals, and its falhou rows were
        // tried again at every pass; they stay so (aguardando) rather than being given up now.
        if (!q.exec(QStringLiteral(
                "alter table WHATS_FILA_ESTADO add RECUSAS integer default 0 not null")) ||
            !q.exec(QStringLiteral(
                "update WHATS_FILA_ESTADO set ESTADO = 'aguardando' where ESTADO = 'falhou'"))) {
            if (error) *error = q.lastError().text();
            return false;
        }
    }
    // Needed after a fresh create as well, since WHATS_CONFIG and WHATS_FILA_ENVIO get their
    // columns only here.
    return GarantirColunas(error);
}

// Another instance may add a column at the same moment: what counts is that it is there.
bool TEstadoFila::GarantirColunas(QString* error) {
    QSqlDatabase db = Db();
    QStringList erros;
    auto garantir = [&](const Coluna& c) {
        const QString tabela = QString::fromLatin1(c.tabela);
        const QString nome = QString::fromLatin1(c.nome);
        if (db.record(tabela).contains(nome)) return true;
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("alter table %1 add %2 %3")
                       .arg(tabela, nome, QString::fromLatin1(c.tipo))))
            return true;
        if (db.record(tabela).contains(nome)) return true;
        erros << QStringLiteral("%1.%2: %3").arg(tabela, nome, q.lastError().text());
        return false;
    };
    FReservas = true;
    for (const Coluna& c : kColunasReserva)
        FReservas = garantir(c) && FReservas;
    // The index of the messages' rows: another instance may make it at the same moment.
    FIndice = db.tables().contains(QStringLiteral("WHATS_FILA_MENSAGEM"), Qt::CaseInsensitive);
    if (!FIndice) {
        QSqlQuery q(db);
        FIndice =
            q.exec(QStringLiteral("create table WHATS_FILA_MENSAGEM (MENSAGEM_ID "
                                  "varchar(120) not null primary key, ID integer not null)")) ||
            db.tables().contains(QStringLiteral("WHATS_FILA_MENSAGEM"), Qt::CaseInsensitive);
        if (!FIndice)
            erros << QStringLiteral("WHATS_FILA_MENSAGEM: ") + q.lastError().text();
        else
            IndexarAnteriores();
    }
    FRoteamento = garantir(kColunaRota);
    if (erros.isEmpty()) return true;
    if (error) *error = erros.join(QStringLiteral("; "));
    return false;
}

// first is the position of ESTADO in the result: 0 in Ler, 1 in Reservar, where the ID comes
// before it. Gravado starts equal to Estado, which tells Gravar that no state change is waiting.
TEstadoFila::Linha TEstadoFila::LinhaDe(int id, const QSqlQuery& q, int first) {
    Linha l;
    l.Id = id;
    l.Estado = q.value(first).toString().trimmed();
    l.Gravado = l.Estado;
    l.Envios = EnviosDe(q.value(first + 1).toString());
    l.EnviosEsperados = q.value(first + 2).toInt();
    l.Tentativas = q.value(first + 3).toInt();
    l.UltimoErro = q.value(first + 4).toString();
    l.Recusas = q.value(first + 5).toInt();
    // INSTANCIA_ENVIOS is selected only when the database has it. In Ler that makes 7 columns
    // instead of 6, and the test 7 >= 0 + 7 lets it be read; otherwise the field stays 0.
    if (q.record().count() >= first + 7) l.InstanciaEnvios = q.value(first + 6).toInt();
    return l;
}

std::optional<TEstadoFila::Linha> TEstadoFila::Ler(int id, QString* error) {
    ++FComandos;
    QSqlQuery q(Db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("select %1%2 from WHATS_FILA_ESTADO where ID = ?")
                  .arg(QString::fromLatin1(kColunasLidas),
                       FReservas ? QStringLiteral(", INSTANCIA_ENVIOS") : QString()));
    q.addBindValue(id);
    if (!q.exec()) {
        if (error) *error = q.lastError().text();
        return std::nullopt;
    }
    if (!q.next()) {
        // No row yet is not an error: the answer is an empty Linha whose Existe() is false, while
        // nullopt is kept for a failed read.
        Linha l;
        l.Id = id;
        return l;
    }
    return LinhaDe(id, q, 0);
}

// One statement: the row is taken only when it is still unsent, not given up, routed to no
// other instance, its sends (if any) in this instance's page, and nobody else's lease runs.
// Two instances asking at once: one of them gets the row, the other an empty answer or a
// conflict, never both.
std::optional<TEstadoFila::Linha> TEstadoFila::Reservar(int id, QString* error) {
    if (!FReservas) {
        auto l = Ler(id, error);
        if (l) l->Reservada = true;
        return l;
    }
    const QString ate =
        QStringLiteral("dateadd(%1 second to CURRENT_TIMESTAMP)").arg(FReservaSegundos);
    const QString eu = QString::number(FInstancia);
    ++FComandos;
    QSqlQuery q(Db());
    q.setForwardOnly(true);
    q.prepare(
        QStringLiteral(
            "merge into WHATS_FILA_ESTADO e\n"
            "using (select f.ID from WHATS_FILA_ENVIO f where f.ID = ? and f.DATA_ENVIO is null%1) "
            "s\n"
            "on e.ID = s.ID\n"
            "when matched and e.ESTADO <> 'falhou'\n"
            "  and (e.INSTANCIA_ENVIOS is null or e.INSTANCIA_ENVIOS = %2)\n"
            "  and (e.INSTANCIA is null or e.RESERVA_ATE is null\n"
            "       or e.RESERVA_ATE < CURRENT_TIMESTAMP\n"
            // Held by this number: this Mensor's own claim. Another Mensor's runs until its
            // lease ends, also one that lost the number: it may still be sending.
            "       or (e.INSTANCIA = %2 and (e.IDENTIDADE is null or e.IDENTIDADE = '%5')))\n"
            "  and (e.CONTA_ENVIOS is null or e.CONTA_ENVIOS in ('', '%6'))\n"
            "  then update set INSTANCIA = %2, RESERVA_ATE = %3, IDENTIDADE = '%5'\n"
            "when not matched then insert (ID, INSTANCIA, RESERVA_ATE, IDENTIDADE)\n"
            "  values (s.ID, %2, %3, '%5')\n"
            "returning e.ID, e.%4, e.INSTANCIA_ENVIOS, e.ALTERADO_EM")
            .arg(FRoteamento
                     ? QStringLiteral(" and (f.INSTANCIA is null or f.INSTANCIA = %1)").arg(eu)
                     : QString(),
                 eu, ate,
                 QString::fromLatin1(kColunasLidas)
                     .replace(QStringLiteral(", "), QStringLiteral(", e.")),
                 FIdentidade)
            .arg(FConta));
    q.addBindValue(id);
    Linha l;
    l.Id = id;
    if (!q.exec()) {
        // A conflict with another instance's claim of the same row: the row is theirs.
        const QString e = q.lastError().text();
        if (e.contains(QStringLiteral("concurrent"), Qt::CaseInsensitive) ||
            e.contains(QStringLiteral("deadlock"), Qt::CaseInsensitive) ||
            e.contains(QStringLiteral("PRIMARY or UNIQUE"), Qt::CaseInsensitive))
            return l;
        if (error) *error = e;
        return std::nullopt;
    }
    if (!q.next() || q.value(0).isNull()) return l;
    l = LinhaDe(id, q, 1);
    // Made by the claim itself: its first state is still to be written.
    if (q.value(8).isNull()) l.Gravado.clear();
    l.Reservada = true;
    return l;
}

bool TEstadoFila::Renovar(Linha& l) {
    // Where claims are not in use there is no lease to extend, and a row no longer held is not
    // taken back here.
    if (!FReservas || !l.Reservada) return l.Reservada;
    ++FComandos;
    QSqlQuery q(Db());
    // The where clause does not ask whether the lease has run out: if it has and nobody else took
    // the row, it is simply extended. A claim by another instance or identity changes INSTANCIA or
    // IDENTIDADE, and then nothing matches.
    q.prepare(QStringLiteral("update WHATS_FILA_ESTADO set RESERVA_ATE = dateadd(%1 second to "
                             "CURRENT_TIMESTAMP) where ID = ? and INSTANCIA = %2 and RESERVA_ATE "
                             "is not null and IDENTIDADE = '%3' returning ID")
                  .arg(FReservaSegundos)
                  .arg(FInstancia)
                  .arg(FIdentidade));
    q.addBindValue(l.Id);
    // A write that failed may still hold: only a clear answer that it does not counts.
    if (!q.exec()) return true;
    if (q.next() && !q.value(0).isNull()) return true;
    l.Reservada = false;
    l.Perdida = true;
    return false;
}

void TEstadoFila::Liberar(Linha& l) {
    if (!l.Reservada) return;
    l.Reservada = false;
    if (!FReservas) return;
    ++FComandos;
    QSqlQuery q(Db());
    // Clearing RESERVA_ATE is enough, as Reservar treats a null there as free. INSTANCIA and
    // IDENTIDADE in the condition keep this from ending a lease that somebody else has taken
    // since.
    q.prepare(QStringLiteral("update WHATS_FILA_ESTADO set RESERVA_ATE = null where ID = ? and "
                             "INSTANCIA = %1 and IDENTIDADE = '%2'")
                  .arg(FInstancia)
                  .arg(FIdentidade));
    q.addBindValue(l.Id);
    q.exec(); // not written: the lease ends by itself
}

bool TEstadoFila::Gravar(Linha& l) {
    // A row lost to another instance is theirs: nothing of this copy is written any more.
    if (l.Perdida) return false;
    const QString estadoAntes = l.Gravado;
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
    if (l.Envios.isEmpty())
        l.InstanciaEnvios = 0;
    else if (l.InstanciaEnvios == 0)
        l.InstanciaEnvios = FInstancia;
    QStringList nomes{QStringLiteral("ESTADO"),      QStringLiteral("MENSAGENS"),
                      QStringLiteral("ENVIOS"),      QStringLiteral("TENTATIVAS"),
                      QStringLiteral("ULTIMO_ERRO"), QStringLiteral("RECUSAS")};
    QVariantList valores{l.Estado,
                         EnviosJson(l.Envios),
                         l.EnviosEsperados,
                         l.Tentativas,
                         l.UltimoErro.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                                : QVariant(l.UltimoErro.left(1000)),
                         l.Recusas};
    if (FReservas) {
        nomes << QStringLiteral("INSTANCIA_ENVIOS");
        valores << (l.InstanciaEnvios ? QVariant(l.InstanciaEnvios) : Nulo());
    }
    ++FComandos;
    QSqlQuery q(Db());
    if (FReservas && l.Reservada) {
        // Only while this instance holds the row; the lease goes on with the write.
        QString sets;
        for (const QString& n : nomes)
            sets += n + QStringLiteral(" = ?, ");
        // The account that made the sends stays theirs; none without sends (and none written
        // while the page has not said its number).
        if (l.Envios.isEmpty())
            sets += QStringLiteral("CONTA_ENVIOS = null, ");
        else if (!FConta.isEmpty())
            sets += QStringLiteral("CONTA_ENVIOS = coalesce(CONTA_ENVIOS, '%1'), ").arg(FConta);
        for (const QString& c : colunas)
            sets += c + QStringLiteral(" = CURRENT_TIMESTAMP, ");
        q.prepare(QStringLiteral("update WHATS_FILA_ESTADO set %1ALTERADO_EM = CURRENT_TIMESTAMP, "
                                 "RESERVA_ATE = dateadd(%2 second to CURRENT_TIMESTAMP) where "
                                 "ID = ? and INSTANCIA = %3 and RESERVA_ATE is not null "
                                 "and IDENTIDADE = '%4' returning ID")
                      .arg(sets)
                      .arg(FReservaSegundos)
                      .arg(FInstancia)
                      .arg(FIdentidade));
        for (const QVariant& v : valores)
            q.addBindValue(v);
        q.addBindValue(l.Id);
        if (!q.exec()) return false;
        if (!q.next() || q.value(0).isNull()) {
            l.Reservada = false;
            l.Perdida = true;
            return false;
        }
        return Gravada(l);
    }
    colunas.prepend(QStringLiteral("ALTERADO_EM"));
    QString marcas;
    for (qsizetype i = 0; i < nomes.size(); ++i)
        marcas += QStringLiteral(", ?");
    q.prepare(QStringLiteral("update or insert into WHATS_FILA_ESTADO (ID, %1, %2) "
                             "values (?%3%4) matching (ID)")
                  .arg(nomes.join(QStringLiteral(", ")), colunas.join(QStringLiteral(", ")), marcas,
                       QStringLiteral(", CURRENT_TIMESTAMP").repeated(colunas.size())));
    q.addBindValue(l.Id);
    for (const QVariant& v : valores)
        q.addBindValue(v);
    if (!q.exec()) return false;
    return Gravada(l);
}

bool TEstadoFila::Gravada(Linha& l) {
    // Done only after a successful write: after a failed one Gravado keeps the old state, so the
    // next write still sets the times of the states reached.
    l.Gravado = l.Estado;
    l.Pendente = false;
    return true;
}

bool TEstadoFila::Salvar(Linha& l) {
    return !l.Pendente || Gravar(l);
}

bool TEstadoFila::NovaTentativa(Linha& l, int esperados, bool gravar) {
    l.EnviosEsperados = esperados;
    ++l.Tentativas;
    // The state is worked out afresh from the sends and not through Seguinte, so falhou is not
    // kept here.
    l.Estado = EstadoDe(l.Envios, esperados);
    l.Pendente = true;
    // Leaving the write out saves a statement: Gravar stores the whole row, so the write made by
    // Iniciar carries the new attempt along.
    return !gravar || Gravar(l);
}

namespace {
void Ordenar(QList<TEstadoFila::Envio>& envios) {
    std::sort(
        envios.begin(), envios.end(),
        [](const TEstadoFila::Envio& a, const TEstadoFila::Envio& b) { return a.Ordem < b.Ordem; });
}

// Takes out every entry at that place; with the append that follows in Iniciar and Aceita, a place
// holds one send at most.
void Remover(QList<TEstadoFila::Envio>& envios, int ordem) {
    envios.erase(std::remove_if(envios.begin(), envios.end(),
                                [ordem](const TEstadoFila::Envio& e) { return e.Ordem == ordem; }),
                 envios.end());
}
} // namespace

bool TEstadoFila::Iniciar(Linha& l, int ordem, qint64 desde) {
    Remover(l.Envios, ordem);
    // The mark has no message id yet. It has to be in the table before the page gets the send, or
    // a restart could not tell that one was under way. desde must be above 0, otherwise EnviosJson
    // leaves it out.
    l.Envios.append({ordem, QString(), 0, desde, FInstancia});
    Ordenar(l.Envios);
    return Gravar(l);
}

bool TEstadoFila::Aceita(Linha& l, int ordem, const QString& msgId, bool gravar) {
    // Told again (the answer after the acceptance): its ack stays.
    if (const Envio* e = l.At(ordem); e && e->Id == msgId) return true;
    const QString antes = l.Estado;
    Remover(l.Envios, ordem);
    l.Envios.append({ordem, msgId, 0, 0, FInstancia});
    Lembrar(msgId, l.Id);
    if (FIndice && msgId.size() <= 120) FIndicePendente.append({msgId, l.Id});
    if (gravar) GravarIndice();
    Ordenar(l.Envios);
    l.Estado = Seguinte(antes, EstadoDe(l.Envios, l.EnviosEsperados));
    l.Pendente = true;
    return !gravar || Gravar(l);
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
    // The new state is reported only once it is written; a failed write answers empty, just like
    // an unchanged state.
    if (!Gravar(l) || l.Estado == antes) return {};
    return l.Estado;
}

bool TEstadoFila::Esquecer(Linha& l, int ordem) {
    const QString antes = l.Estado;
    Remover(l.Envios, ordem);
    // Taking a send out can bring the row back to aguardando, since fewer than the expected sends
    // are left; a row given up stays falhou through Seguinte.
    l.Estado = Seguinte(antes, EstadoDe(l.Envios, l.EnviosEsperados));
    return Gravar(l);
}

bool TEstadoFila::Falhou(Linha& l, const QString& erro) {
    l.Estado = QStringLiteral("falhou");
    l.UltimoErro = erro;
    return Gravar(l);
}

bool TEstadoFila::Recusada(Linha& l, const QString& erro, int limite, bool contar) {
    if (!contar) {
        l.UltimoErro = erro;
        l.Estado = Seguinte(l.Estado, EstadoDe(l.Envios, l.EnviosEsperados));
        Gravar(l);
        return false;
    }
    ++l.Recusas;
    l.UltimoErro = erro;
    const bool desiste = limite > 0 && l.Recusas >= limite;
    l.Estado = desiste ? QStringLiteral("falhou") : EstadoDe(l.Envios, l.EnviosEsperados);
    return Gravar(l) && desiste;
}

bool TEstadoFila::Esperando(Linha& l, const QString& motivo) {
    if (l.Existe() && l.UltimoErro == motivo) return true;
    l.UltimoErro = motivo;
    if (l.Estado.isEmpty()) l.Estado = QStringLiteral("aguardando");
    return Gravar(l);
}

bool TEstadoFila::Reenviar(int id, QString* error) {
    QSqlQuery q(Db());
    // Works on the table alone, so a Linha already in memory does not see it. For a row that is
    // not falhou it changes nothing and still answers true, as the statement itself succeeded.
    q.prepare(
        QStringLiteral("update WHATS_FILA_ESTADO set ESTADO = 'aguardando', RECUSAS = 0, "
                       "ULTIMO_ERRO = null, ALTERADO_EM = CURRENT_TIMESTAMP, "
                       "AGUARDANDO_EM = CURRENT_TIMESTAMP where ID = ? and ESTADO = 'falhou'"));
    q.addBindValue(id);
    if (q.exec()) return true;
    if (error) *error = q.lastError().text();
    return false;
}

void TEstadoFila::Lembrar(const QString& msgId, int id) {
    if (FLinhas.contains(msgId)) return;
    FLinhas.insert(msgId, id);
    FLinhasOrdem.enqueue(msgId);
    while (FLinhasOrdem.size() > kLinhasEmMemoria)
        FLinhas.remove(FLinhasOrdem.dequeue());
}

// The index made now, on a queue with a history: the messages of the rows already there go in
// (once; a row's sends are few), so their acks still find them.
void TEstadoFila::IndexarAnteriores() {
    QSqlQuery q(Db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select ID, MENSAGENS from WHATS_FILA_ESTADO where MENSAGENS <> "
                               "'[]'")))
        return;
    while (q.next()) {
        for (const Envio& e : EnviosDe(q.value(1).toString()))
            if (!e.Id.isEmpty() && e.Id.size() <= 120)
                FIndicePendente.append({e.Id, q.value(0).toInt()});
        if (FIndicePendente.size() >= 200) GravarIndice();
    }
    GravarIndice();
}

void TEstadoFila::GravarIndice() {
    if (FIndicePendente.isEmpty()) return;
    const auto entradas = std::exchange(FIndicePendente, {});
    QStringList linhas;
    for (qsizetype i = 0; i < entradas.size(); ++i)
        linhas << QStringLiteral("select cast(? as varchar(120)) as MID, cast(? as integer) as RID "
                                 "from RDB$DATABASE");
    ++FComandos;
    QSqlQuery q(Db());
    q.prepare(QStringLiteral("merge into WHATS_FILA_MENSAGEM m using (%1) s on m.MENSAGEM_ID = "
                             "s.MID when matched then update set ID = s.RID when not matched then "
                             "insert (MENSAGEM_ID, ID) values (s.MID, s.RID)")
                  .arg(linhas.join(QStringLiteral(" union all "))));
    for (const auto& [id, linha] : entradas) {
        q.addBindValue(id);
        q.addBindValue(linha);
    }
    q.exec(); // without them an ack of these messages after a restart finds no row
}

int TEstadoFila::LinhaDaMensagem(const QString& msgId) {
    if (msgId.isEmpty()) return 0;
    if (auto it = FLinhas.constFind(msgId); it != FLinhas.constEnd()) return it.value();
    ++FComandos;
    QSqlQuery q(Db());
    q.setForwardOnly(true);
    if (FIndice) {
        // Indexed: a message of no row (sent from the phone, say) costs one lookup.
        q.prepare(QStringLiteral("select ID from WHATS_FILA_MENSAGEM where MENSAGEM_ID = ?"));
        q.addBindValue(msgId);
        if (q.exec() && q.next()) {
            Lembrar(msgId, q.value(0).toInt());
            return q.value(0).toInt();
        }
        if (!q.lastError().isValid()) return 0;
    }
    // No index (an older database Mensor could not change): the rows' own lists.
    q.prepare(QStringLiteral("select ID from WHATS_FILA_ESTADO where MENSAGENS containing ?"));
    q.addBindValue(QStringLiteral("\"") + msgId + QStringLiteral("\""));
    if (!q.exec() || !q.next()) return 0;
    return q.value(0).toInt();
}

// Worked example with esperados 2: acks 1 and 3 give two sent and a furthest of 3, so lido; acks 0
// and 3 give one sent, so aguardando. Marks without an id are passed over, and with esperados at 0
// or below the row stays aguardando whatever the acks say.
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
        // JSON numbers are doubles; milliseconds since the epoch are far below 2^53, so the value
        // comes back exact.
        if (e.Id.isEmpty() && e.Desde > 0) o.insert(QStringLiteral("desde"), double(e.Desde));
        if (e.Instancia > 0) o.insert(QStringLiteral("instancia"), e.Instancia);
        a.append(o);
    }
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

QList<TEstadoFila::Envio> TEstadoFila::EnviosDe(const QString& json) {
    QList<Envio> out;
    // Text that is not a JSON array gives an empty list, and a key that is absent reads as 0 or
    // empty, so entries without instancia or desde still load.
    for (const QJsonValue& v : QJsonDocument::fromJson(json.toUtf8()).array()) {
        const QJsonObject o = v.toObject();
        out.append({o.value(QStringLiteral("ordem")).toInt(),
                    o.value(QStringLiteral("id")).toString(),
                    o.value(QStringLiteral("ack")).toInt(),
                    qint64(o.value(QStringLiteral("desde")).toDouble()),
                    o.value(QStringLiteral("instancia")).toInt()});
    }
    return out;
}
