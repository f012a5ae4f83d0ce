#pragma once
// A row's attachment, opened once and read from that one descriptor: what is checked (its kind,
// its real place, its size) is what is sent, whatever is swapped in at its path afterwards. A
// link at the path itself is not followed, and a FIFO or a device never blocks the open.
#include <QByteArray>
#include <QString>
#include <QStringList>

struct TAnexoLido {
    QByteArray Dados;
    // Why it cannot go (empty when it can).
    QString Erro;
};

class TAnexos {
  public:
    // pasta: when set, only files whose real path lies inside it; proibidos: folders and
    // files never sent from, whatever the folder says (the system's /proc, /sys and /dev are
    // always among them).
    TAnexos(qint64 tamanhoMaximo, const QString& pasta, const QStringList& proibidos);

    TAnexoLido Ler(const QString& caminho) const;

  private:
    QString ProblemaDoLugar(const QString& real, const QString& caminho) const;

    qint64 FTamanhoMaximo;
    QString FPasta;
    // Canonical, each as given and as resolved (the file itself may not exist yet).
    QStringList FProibidos;
};
