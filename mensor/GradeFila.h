#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

class QSqlQuery;

// The queue as the main window's grid shows it. The pass refreshes it after each row, on the
// thread that hears the next row's event, so a refresh must be cheap: every row is read first
// and shown in one reset (the view lays out once, not once per row).
class TGradeFila : public QAbstractTableModel {
  public:
    struct Coluna {
        const char* caption;
        const char* field;
        int width;
    };
    static const std::vector<Coluna>& Colunas();
    // The query that fills the grid, with the columns of instances the database has.
    static QString Consulta(bool reservas, bool rota);
    // "(00)0 0000-0000": the digits fill the places in order.
    static QString MascaraTelefone(const QString& telefone);

    explicit TGradeFila(QObject* parent = nullptr);

    // Reads what Consulta() gave (executed, forward only) for Mensor's instance number; on an
    // error part way the rows read so far are shown and the error is returned.
    QString Ler(QSqlQuery& q, int instancia);

    // The queue's ID shown in a row (0 outside the rows), and the row that shows an ID (-1).
    int IdDaLinha(int row) const;
    int LinhaDoId(int id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    struct Linha {
        int Id = 0;
        QStringList Textos;
    };
    std::vector<Linha> FLinhas;
};
