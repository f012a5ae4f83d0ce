#pragma once
// What WhatsApp says of the account and what the page lacks, above the status bar: the
// account's standing ("WhatsApp: 180 de 200 novos contatos até 01/09", a lock, a suspension)
// and the pieces of WhatsApp Web this page script cannot find, with the build's version. Each
// is also written to this instance's WHATS_CONFIG row and said once in the log.
#include "model/uZErezav.Standing.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;

class TPainelConta : public QWidget {
  public:
    struct Host {
        // Writes a column of this instance's WHATS_CONFIG row ("CONTA", "PAGINA").
        std::function<void(const QString& coluna, const QString& texto)> Gravar;
        std::function<void(const QString& texto)> Log;
        std::function<QDateTime()> Agora;
    };
    TPainelConta(QWidget* parent, Host host);

    // userAgent: the browser's, for what to update when WhatsApp refuses it.
    void Conta(const TAccountStanding& standing, const QString& userAgent);
    // versao: WhatsApp Web's build; faltam: each module with what it must offer.
    void Pagina(const QString& versao, const QStringList& faltam);
    QString TextoConta() const;
    QString TextoPagina() const;
    // The page's missing pieces, said as the window says them.
    static QString Faltam(const QString& versao, const QStringList& faltam);

  private:
    void Mostrar(QLabel* label, const QString& coluna, const QString& texto);
    Host FHost;
    QLabel* FConta;
    QLabel* FPagina;
};
