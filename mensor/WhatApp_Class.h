#pragma once
// The messaging facade: every text and file goes to both forms of a Brazilian mobile number
// (with and without the ninth digit), and the operator is told when the engine is not ready.
#include "Dialogs.h"
#include "Pacing.h"

#include <QString>
#include <QStringList>
#include <memory>

class ZErezav;

// What the facade needs of the main window.
class IFacadeHost {
  public:
    virtual ~IFacadeHost() = default;
    virtual ZErezav& Engine() = 0;
    virtual IMessageBoxes& Boxes() = 0;
    virtual IPause& Pause() = 0;
    // The number check's answer, set by the main window's engine handler.
    virtual bool& Verificou() = 0;
    virtual bool& FoneWhatsapp() = 0;
};

// How the sends handed to the engine ended: told later, when their page steps ran.
struct TSendTracker {
    int Handed = 0;
    int Ran = 0;
    int Failed = 0;
    QStringList Errors;
    bool Settled() const { return Ran + Failed >= Handed; }
    bool AllRan() const { return Handed > 0 && Ran == Handed && Failed == 0; }
};

class TWhatsApp {
  public:
    explicit TWhatsApp(IFacadeHost& host);

    QString Telefone;
    QString Mensagem;
    QString Arquivo_Caminho;
    QString Arquivo_Caption;
    ZErezav* ZErezav1;
    // When set, every send reports to it.
    std::shared_ptr<TSendTracker> Tracker;
    // False in the send pass: nobody may be there to answer the box; the pass logs instead.
    bool AvisarDesconectado = true;

    bool Conectar();
    void Autenticar();
    void Abrir_Tela_Zap();
    bool Desconectar();
    bool Esta_Conectado() const;
    bool Esta_Autenticado() const;
    QString Meu_Numero() const;
    bool Verificar_Celular();
    // Text to the form with the ninth digit first, then without; then the file, if any.
    // False when the engine was not ready (nothing sent).
    bool Enviar_Mensagem();
    bool Enviar_Arquivo();

    // The two forms of Telefone (empty when its length is neither 10 nor 11).
    const QString& ComNono() const { return Tele_com9_digito; }
    const QString& SemNono() const { return Tele_Sem9_digito; }
    void MontarVariantes();
    static bool NumeroPlausivel(const QString& numero);
    // Rounds of the number check's wait (one second each).
    static constexpr int kRodadasConsulta = 21;

  private:
    bool ConsultarWhatsApp(const QString& numero);
    bool NotReady();
    void SendText(const QString& number);
    void SendFile(const QString& number);
    // Runs one engine send and records how it ends.
    template <class F> void Track(F&& call);

    IFacadeHost& FHost;
    QString Tele_com9_digito;
    QString Tele_Sem9_digito;
};
