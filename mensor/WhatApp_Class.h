#pragma once
// The messaging facade: every text and file goes to both forms of a Brazilian mobile number
// (with and without the ninth digit), and the operator is told when the engine is not ready.
#include "Dialogs.h"
#include "Pacing.h"
#include "component/uZErezav.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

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

// The sends of one queue row in a send pass, one at a time: each waits for WhatsApp's answer,
// and the row stops at a send that did not go. Places in the row's send order: 0 and 1 the
// text (to the number with, then without the ninth digit), 2 and 3 the file (without, with).
struct TEnvioLinha {
    // Sends WhatsApp already took in an earlier pass: not sent again.
    QList<int> JaAceitos;
    // Whether WhatsApp already has a send that an earlier run handed to the page without
    // hearing back: Sim is not sent again, Incerto stops the row until a later pass. The
    // question may take a page lookup: the answer comes through resposta, once.
    enum class Anterior { Nao, Sim, Incerto };
    using TResposta = std::function<void(Anterior)>;
    std::function<void(int ordem, bool arquivo, const QString& numero, TResposta resposta)>
        JaEnviado;
    // Told as each send starts (false: it must not go, and the row stops there, unsent), and
    // once as it ends, with its one result.
    std::function<bool(int ordem)> Iniciando;
    // The send is handed to the engine under this ticket: its answers, however late, carry it.
    std::function<void(int ordem, quint64 ticket)> Entregue;
    std::function<void(int ordem, const TStepResult& r)> Terminou;
    // Set when a send did not go (refused or unanswered): the sends after it were not made.
    std::optional<TStepResult> Parou;
    // The places this row needs: the text's two when there is a text, the file's two when
    // there is a file.
    static QList<int> Ordens(bool texto, bool arquivo);
};

// How the sends of a message ended, told once when the last send ended or the row stopped.
struct TFimEnvio {
    // The engine raised for a send (the sends after it were not made); empty otherwise.
    QString Erro;
    // What it raised says the number cannot be used.
    bool NumeroInvalido = false;
};

class TSequenciaEnvio;

class TWhatsApp {
  public:
    explicit TWhatsApp(IFacadeHost& host);
    ~TWhatsApp();

    QString Telefone;
    QString Mensagem;
    QString Arquivo_Caminho;
    QString Arquivo_Caption;
    // The file's bytes, read once by the caller (the send pass): sent as read, the path only
    // naming it. Unset: the engine reads Arquivo_Caminho.
    std::optional<QByteArray> Arquivo_Dados;
    ZErezav* ZErezav1;
    // When set (the send pass), the sends go one at a time and report to it.
    TEnvioLinha* Envio = nullptr;
    // False in the send pass: nobody may be there to answer the box; the pass logs instead.
    bool AvisarDesconectado = true;

    bool Conectar();
    void Autenticar();
    void Abrir_Tela_Zap();
    bool Desconectar();
    bool Esta_Conectado() const;
    bool Esta_Autenticado() const;
    QString Meu_Numero() const;
    // Asks WhatsApp whether Telefone is an account; the verdict comes through resposta, once:
    // at the answer, or after kRodadasConsulta rounds of a second with the last verdict.
    void Verificar_Celular(std::function<void(bool)> resposta);
    // Text to the form with the ninth digit first, then without; then the file, if any. False
    // when the engine was not ready (nothing sent, fim never called). Otherwise the sends go
    // on from the engine's answers and the pauses, and fim is told once, after this returns.
    // Only one message at a time per facade.
    bool Enviar_Mensagem(std::function<void(const TFimEnvio&)> fim = {});
    bool Enviar_Arquivo(std::function<void(const TFimEnvio&)> fim = {});

    // The two forms of Telefone (empty when its length is neither 10 nor 11).
    const QString& ComNono() const { return Tele_com9_digito; }
    const QString& SemNono() const { return Tele_Sem9_digito; }
    void MontarVariantes();
    static bool NumeroPlausivel(const QString& numero);
    // Rounds of the number check's wait (one second each).
    static constexpr int kRodadasConsulta = 21;
    // The spacing between the two forms of a number.
    static constexpr int kEspacamentoMs = 2000;

  private:
    void ConsultarWhatsApp(const QString& numero, std::function<void(bool)> resposta);
    bool NotReady();
    bool Iniciar(bool texto, std::function<void(const TFimEnvio&)> fim);
    void PararSequencia();

    IFacadeHost& FHost;
    QString Tele_com9_digito;
    QString Tele_Sem9_digito;
    // The number the two forms were built from.
    QString FVariantesDe;
    std::unique_ptr<TSequenciaEnvio> FSequencia;
    std::unique_ptr<QObject> FConsulta;
};
