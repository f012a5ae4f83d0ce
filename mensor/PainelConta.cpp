/*
 * Turns the account's standing and the list of page pieces not found into two texts, shown in a
 * panel that hides itself while both are empty. Both pass through one routine that compares the
 * new text with the one its label holds, so a repeated report is neither stored nor logged again.
 */
#include "PainelConta.h"
#include "SituacaoConta.h"

#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {
// "Chromium 139.0.7258.154" from the user agent the page sees.
QString Versao(const QString& userAgent) {
    static const QRegularExpression chrome(QStringLiteral("Chrome/([0-9.]+)"));
    const QRegularExpressionMatch m = chrome.match(userAgent);
    // With no match the result is empty, and the refusal sentence in Conta then stays as it was.
    return m.hasMatch() ? QStringLiteral("Chromium ") + m.captured(1) : QString();
}
} // namespace

TPainelConta::TPainelConta(QWidget* parent, Host host)
    : QWidget(parent), FHost(std::move(host)), FConta(new QLabel(this)), FPagina(new QLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    for (QLabel* l : {FConta, FPagina}) {
        l->setWordWrap(true);
        l->setTextFormat(Qt::PlainText);
        l->hide();
        layout->addWidget(l);
    }
    FConta->setObjectName(QStringLiteral("lblConta"));
    FPagina->setObjectName(QStringLiteral("lblPagina"));
    FPagina->setStyleSheet(QStringLiteral("QLabel { color: rgb(190,0,0); font-weight: bold; }"));
    hide();
}

void TPainelConta::Mostrar(QLabel* label, const QString& coluna, const QString& texto) {
    if (texto == label->text()) return;
    label->setText(texto);
    label->setVisible(!texto.isEmpty());
    // Tests the texts, not isVisible(), which is false for a child while this panel is hidden.
    setVisible(!FConta->text().isEmpty() || !FPagina->text().isEmpty());
    // A change to empty text is still passed to Gravar, but not logged. Both callbacks may be
    // unset; Agora, called in Conta, may not.
    if (FHost.Gravar) FHost.Gravar(coluna, texto);
    if (FHost.Log && !texto.isEmpty()) FHost.Log(texto);
}

void TPainelConta::Conta(const TAccountStanding& standing, const QString& userAgent) {
    const QString& navegador = userAgent;
    QString texto = situacao_conta::Texto(standing, FHost.Agora());
    // A refused browser says what to update: the version it runs.
    if (standing.refused.Reason == TAccountStanding::kBrowserRefused)
        texto.replace(situacao_conta::Recusa(standing, QString()),
                      situacao_conta::Recusa(standing, Versao(navegador)));
    // Red wins over orange: an account both capped and warned shows red.
    const bool alerta =
        standing.refused.Reason != 0 || standing.cap.Capped || standing.timelock.Active;
    FConta->setStyleSheet(
        alerta ? QStringLiteral("QLabel { color: rgb(190,0,0); font-weight: bold; }")
        : standing.cap.Warned
            ? QStringLiteral("QLabel { color: rgb(200,90,0); font-weight: bold; }")
            : QString());
    Mostrar(FConta, QStringLiteral("CONTA"), texto);
}

QString TPainelConta::Faltam(const QString& versao, const QStringList& faltam) {
    if (faltam.isEmpty()) return {};
    return QStringLiteral("O WhatsApp Web %1 não tem o que o Mensor usa: %2. Os envios que "
                          "dependem disso falham até uma versão do Mensor para este WhatsApp Web")
        .arg(versao.isEmpty() ? QStringLiteral("(versão desconhecida)") : versao,
             faltam.join(QStringLiteral(", ")));
}

void TPainelConta::Pagina(const QString& versao, const QStringList& faltam) {
    // Cut before the comparison, so label, column and log get the same text, and lists that differ
    // only past 1000 characters count as unchanged.
    Mostrar(FPagina, QStringLiteral("PAGINA"), Faltam(versao, faltam).left(1000));
}

QString TPainelConta::TextoConta() const {
    return FConta->text();
}

QString TPainelConta::TextoPagina() const {
    return FPagina->text();
}
