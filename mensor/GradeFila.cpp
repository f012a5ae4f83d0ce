#include "GradeFila.h"
#include "Instancias.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {
QString Texto(const QVariant& v) {
    if (v.isNull()) return {};
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    return v.toString();
}
} // namespace

const std::vector<TGradeFila::Coluna>& TGradeFila::Colunas() {
    static const std::vector<Coluna> colunas{
        {"Cadastro", "DATA_CAD", 113},   {"Envio", "DATA_ENVIO", 120},
        {"Estado", "ESTADO_ENVIO", 100}, {"Telefone", "TELEFONE", 94},
        {"Mensagem", "MENSAGEM", 160},   {"Usuário", "USUARIO", 110},
        {"Arquivo", "ARQUIVO", 130},     {"Instância", "INSTANCIA_ENVIOS", 60}};
    return colunas;
}

// The grid's rows, with who holds or sent each when the database keeps it: the newest 3000 of
// those still to go, sent in the last day or given up in the last week (for "Reenviar"), each
// text only as far as the column shows it. The text comes as a string in its own character
// set: as a blob it cost a round trip to the server per row (0.2 ms each, 40 ms for 200 rows).
QString TGradeFila::Consulta(bool reservas, bool rota) {
    return QStringLiteral(
               "SELECT * FROM (SELECT first 3000 WHATS_FILA_ENVIO.ID, WHATS_FILA_ENVIO.DATA_CAD, "
               "WHATS_FILA_ENVIO.DATA_ENVIO,\n"
               "  WHATS_FILA_ENVIO.TELEFONE,\n"
               "  cast(substring(WHATS_FILA_ENVIO.MENSAGEM from 1 for 200) as varchar(200)) "
               "as MENSAGEM,\n"
               "  WHATS_FILA_ENVIO.ARQUIVO,\n"
               "  USUARIO.NOME as Usuario, WHATS_FILA_ESTADO.ESTADO as ESTADO_ENVIO%1%2\n"
               "FROM WHATS_FILA_ENVIO\n"
               "  inner join USUARIO on USUARIO.CODIGO = WHATS_FILA_ENVIO.COD_USUARIO\n"
               "  left join WHATS_FILA_ESTADO on WHATS_FILA_ESTADO.ID = WHATS_FILA_ENVIO.ID\n"
               "where (WHATS_FILA_ENVIO.DATA_ENVIO is null or\n"
               "       WHATS_FILA_ENVIO.DATA_ENVIO > dateadd(-1 day to current_timestamp))\n"
               "  and (WHATS_FILA_ESTADO.ESTADO is distinct from 'falhou' or\n"
               "       WHATS_FILA_ESTADO.FALHOU_EM > dateadd(-7 day to current_timestamp))\n"
               "order by WHATS_FILA_ENVIO.ID desc) order by ID")
        .arg(reservas ? QStringLiteral(", WHATS_FILA_ESTADO.INSTANCIA as INSTANCIA_RESERVA, "
                                       "WHATS_FILA_ESTADO.INSTANCIA_ENVIOS")
                      : QString(),
             rota ? QStringLiteral(", WHATS_FILA_ENVIO.INSTANCIA as INSTANCIA_ROTA") : QString());
}

QString TGradeFila::MascaraTelefone(const QString& telefone) {
    const QString mask = QStringLiteral("(00)0 0000-0000");
    QString out;
    qsizetype next = 0;
    for (QChar m : mask) {
        if (m == u'0')
            out += next < telefone.size() ? telefone[next++] : QChar(u' ');
        else
            out += m;
    }
    return out;
}

TGradeFila::TGradeFila(QObject* parent) : QAbstractTableModel(parent) {}

QString TGradeFila::Ler(QSqlQuery& q, int instancia) {
    const std::vector<Coluna>& colunas = Colunas();
    const QSqlRecord rec = q.record();
    std::vector<int> fields;
    for (const Coluna& c : colunas)
        fields.push_back(rec.indexOf(QString::fromLatin1(c.field)));
    const int id = rec.indexOf(QStringLiteral("ID"));
    const int reserva = rec.indexOf(QStringLiteral("INSTANCIA_RESERVA"));
    const int rota = rec.indexOf(QStringLiteral("INSTANCIA_ROTA"));
    const int deEnvios = rec.indexOf(QStringLiteral("INSTANCIA_ENVIOS"));
    const int dataEnvio = rec.indexOf(QStringLiteral("DATA_ENVIO"));
    auto numero = [&q](int field) { return field < 0 ? 0 : q.value(field).toInt(); };
    std::vector<Linha> linhas;
    while (q.next()) {
        Linha linha;
        linha.Id = numero(id);
        const int envios = numero(deEnvios);
        for (size_t c = 0; c < colunas.size(); ++c) {
            QString text = fields[c] < 0 ? QString() : Texto(q.value(fields[c]));
            const QByteArray field(colunas[c].field);
            if (field == "TELEFONE") text = MascaraTelefone(text);
            if (field == "ESTADO_ENVIO")
                text = TInstancias::EstadoNaGrade(text, envios, !q.value(dataEnvio).isNull(),
                                                  instancia);
            if (field == "INSTANCIA_ENVIOS")
                text = TInstancias::InstanciaNaGrade(envios, numero(reserva), numero(rota));
            linha.Textos << text;
        }
        linhas.push_back(std::move(linha));
    }
    beginResetModel();
    FLinhas = std::move(linhas);
    endResetModel();
    return q.lastError().isValid() ? q.lastError().text() : QString();
}

int TGradeFila::IdDaLinha(int row) const {
    return row >= 0 && size_t(row) < FLinhas.size() ? FLinhas[size_t(row)].Id : 0;
}

int TGradeFila::LinhaDoId(int id) const {
    for (size_t r = 0; r < FLinhas.size(); ++r)
        if (FLinhas[r].Id == id) return int(r);
    return -1;
}

int TGradeFila::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(FLinhas.size());
}

int TGradeFila::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(Colunas().size());
}

QVariant TGradeFila::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const Linha& linha = FLinhas[size_t(index.row())];
    if (role == Qt::DisplayRole || role == Qt::EditRole) return linha.Textos.value(index.column());
    if (role == Qt::UserRole && index.column() == 0) return linha.Id;
    return {};
}

QVariant TGradeFila::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    if (section < 0 || size_t(section) >= Colunas().size()) return {};
    return QString::fromUtf8(Colunas()[size_t(section)].caption);
}
