#pragma once
// What the send pass may send, from section "Fila" of ConfZErezav.ini (written with its
// defaults when missing, so the operator finds the keys).
#include <QString>
#include <QStringList>

// The account's pace; 0: no limit (the default).
struct TLimites {
    // Rows sent in the clock's hour and in the day.
    int PorHora = 0;
    int PorDia = 0;
    // Numbers the queue never wrote to before, sent to in the day.
    int NovosPorDia = 0;
    bool Algum() const { return PorHora > 0 || PorDia > 0 || NovosPorDia > 0; }
};

struct TConfigFila {
    // The page's refusals of a row before it is given up (0: never).
    int RecusasAteDesistir = 5;
    // The largest file a row may send.
    qint64 TamanhoMaximoAnexo = qint64(100) << 20;
    // The longest text a row may send, in characters (WhatsApp's own bound); a longer one is
    // given up without being read whole.
    int TamanhoMaximoTexto = 65536;
    // When set, only files whose real path lies inside this folder are sent.
    QString PastaAnexos;
    // Folders and files no row may send from, whatever PastaAnexos says: Mensor's own (its
    // program, settings and browser profile folders, the password file). Set by the program.
    QStringList Proibidos;
    // This Mensor's number among the instances that share the queue (1 when alone).
    int Instancia = 1;
    // This running Mensor's own identity, beside the number in its claims (set by the program;
    // empty: one is drawn).
    QString Identidade;
    // How long a row taken by this instance stays its own without being renewed: another
    // instance takes it after that when this one died before handing it to its page.
    int ReservaSegundos = 60;
    // A Mensor silent this long is gone: another one with the same "Instância" takes the number
    // then, never earlier. Each Mensor says it is there every quarter of it.
    int SemSinalSegundos = 120;
    TLimites Limites;
    // The first pause of the queue while WhatsApp refuses every send; each next one doubles.
    int PausaEnvioSegundos = 60;
    // How long rows to new numbers wait once WhatsApp refuses new contacts.
    int PausaNovosHoras = 24;
    // The share of WhatsApp's monthly quota of new contacts the queue leaves unused, so the
    // association keeps room for its own conversations.
    int ReservaNovos = 10;

    static TConfigFila Ler(const QString& iniPath);
};
