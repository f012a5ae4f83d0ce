#include "WhatApp_Class.h"
#include "component/uZErezav.h"

#include <QPointer>

namespace {
const QString kNaoConectado = QStringLiteral("O sistema não esta conectado ao WhatsApp");
} // namespace

TWhatsApp::TWhatsApp(IFacadeHost& host) : ZErezav1(&host.Engine()), FHost(host) {}

bool TWhatsApp::Esta_Conectado() const {
    return ZErezav1->Status() == TStatusType::Inject_Initialized;
}

bool TWhatsApp::Esta_Autenticado() const {
    return ZErezav1->Auth(false);
}

void TWhatsApp::Autenticar() {
    if (!ZErezav1->Auth(false)) {
        ZErezav1->SetFormQrCodeType(TFormQrCodeType::Ft_Desktop);
        ZErezav1->FormQrCodeStart(true);
    }
    if (!ZErezav1->FormQrCodeShowing()) ZErezav1->SetFormQrCodeShowing(true);
}

bool TWhatsApp::Conectar() {
    Autenticar();
    return true;
}

void TWhatsApp::Abrir_Tela_Zap() {
    if (Esta_Conectado())
        ZErezav1->SetFormQrCodeShowing(true);
    else
        Conectar();
}

bool TWhatsApp::Desconectar() {
    ZErezav1->Logtout();
    ZErezav1->Disconnect();
    return true;
}

QString TWhatsApp::Meu_Numero() const {
    return ZErezav1->MyNumber();
}

void TWhatsApp::MontarVariantes() {
    // Built once per number: the pass checks them before it sends.
    if (FVariantesDe == Telefone && !FVariantesDe.isNull()) return;
    FVariantesDe = Telefone;
    Tele_com9_digito.clear();
    Tele_Sem9_digito.clear();
    if (Telefone.size() == 11) {
        Tele_com9_digito = Telefone;
        Tele_Sem9_digito = Telefone.left(2) + Telefone.mid(3);
    } else if (Telefone.size() == 10) {
        Tele_Sem9_digito = Telefone;
        Tele_com9_digito = Telefone.left(2) + u'9' + Telefone.mid(2);
    }
}

bool TWhatsApp::NotReady() {
    if (Esta_Conectado()) return false;
    if (AvisarDesconectado) FHost.Boxes().Warning(kNaoConectado);
    return true;
}

QList<int> TEnvioLinha::Ordens(bool texto, bool arquivo) {
    QList<int> out;
    if (texto) out << 0 << 1;
    if (arquivo) out << 2 << 3;
    return out;
}

// The sends of one message, one place after the other: each step goes on from an answer (the
// engine's, the page lookup's) or from the pause, never from a wait inside a step.
class TSequenciaEnvio : public QObject {
  public:
    struct Lugar {
        int Ordem;
        bool Arquivo;
        QString Numero;
        bool PausaAntes;
    };
    TSequenciaEnvio(TWhatsApp& facade, IFacadeHost& host, QList<Lugar> lugares,
                    std::function<void(const TFimEnvio&)> fim)
        : FFacade(facade), FHost(host), FLugares(std::move(lugares)), FFim(std::move(fim)) {}
    void Comecar() {
        Depois([this] { Proximo(); });
    }
    // The facade is going away: nothing more is done or told.
    void Parar() {
        FParado = true;
        FFim = nullptr;
    }

  private:
    // Goes on from the event loop, so an answer given inside a call never nests the next step.
    void Depois(std::function<void()> passo) {
        QMetaObject::invokeMethod(
            this,
            [this, passo = std::move(passo)] {
                if (!FParado) passo();
            },
            Qt::QueuedConnection);
    }
    void Proximo() {
        TEnvioLinha* envio = FFacade.Envio;
        if (FAt >= FLugares.size() || (envio && envio->Parou)) return Fim({});
        const Lugar l = FLugares[FAt++];
        if (envio && envio->JaAceitos.contains(l.Ordem)) return Proximo();
        if (!envio || !envio->JaEnviado) return Espacar(l);
        QPointer<TSequenciaEnvio> guard(this);
        envio->JaEnviado(l.Ordem, l.Arquivo, l.Numero, [guard, l](TEnvioLinha::Anterior a) {
            if (guard) guard->Depois([s = guard.data(), l, a] { s->Conferido(l, a); });
        });
    }
    void Conferido(const Lugar& l, TEnvioLinha::Anterior anterior) {
        if (anterior == TEnvioLinha::Anterior::Sim) return Proximo();
        if (anterior == TEnvioLinha::Anterior::Incerto) {
            TStepResult r;
            r.kind = TStepResult::Kind::NoAnswer;
            r.Error = QStringLiteral("o WhatsApp não respondeu se já tinha a mensagem");
            FFacade.Envio->Parou = r;
            return Fim({});
        }
        Espacar(l);
    }
    void Espacar(const Lugar& l) {
        if (!l.PausaAntes) return Mandar(l);
        FHost.Pause().After(TWhatsApp::kEspacamentoMs, this, [this, l] {
            if (!FParado) Mandar(l);
        });
    }
    void Mandar(const Lugar& l) {
        TEnvioLinha* envio = FFacade.Envio;
        if (envio && envio->Iniciando && !envio->Iniciando(l.Ordem)) return Fim({});
        // Without a pass nobody follows the answers: the next form goes after its pause.
        TStepDone done;
        if (envio) {
            QPointer<TSequenciaEnvio> guard(this);
            done = [guard, l](const TStepResult& r) {
                if (guard) guard->Depois([s = guard.data(), l, r] { s->Terminado(l, r); });
            };
        }
        quint64 ticket = 0;
        try {
            ZErezav& engine = *FFacade.ZErezav1;
            if (!l.Arquivo)
                ticket = engine.Send(l.Numero, FFacade.Mensagem, std::move(done));
            else if (FFacade.Arquivo_Dados)
                ticket =
                    engine.SendFileData(l.Numero, FFacade.Arquivo_Caminho, *FFacade.Arquivo_Dados,
                                        FFacade.Arquivo_Caption, std::move(done));
            else
                ticket = engine.SendFile(l.Numero, FFacade.Arquivo_Caminho, FFacade.Arquivo_Caption,
                                         std::move(done));
        } catch (const InvalidNumberError& e) {
            return Fim({QString::fromUtf8(e.what()), true});
        } catch (const std::exception& e) {
            return Fim({QString::fromUtf8(e.what()), false});
        }
        if (!envio) return Proximo();
        if (ticket != 0 && envio->Entregue) envio->Entregue(l.Ordem, ticket);
    }
    void Terminado(const Lugar& l, const TStepResult& r) {
        TEnvioLinha* envio = FFacade.Envio;
        if (envio->Terminou) envio->Terminou(l.Ordem, r);
        if (!r.Ok()) envio->Parou = r;
        Proximo();
    }
    // Nothing of this object is touched after fim: it may end the facade.
    void Fim(const TFimEnvio& fim) {
        FParado = true;
        if (auto f = std::move(FFim)) f(fim);
    }

    TWhatsApp& FFacade;
    IFacadeHost& FHost;
    const QList<Lugar> FLugares;
    std::function<void(const TFimEnvio&)> FFim;
    qsizetype FAt = 0;
    bool FParado = false;
};

TWhatsApp::~TWhatsApp() {
    PararSequencia();
}

// A sequence may be in one of its own steps now: it stops at once and is freed from the loop.
void TWhatsApp::PararSequencia() {
    if (!FSequencia) return;
    FSequencia->Parar();
    FSequencia.release()->deleteLater();
}

bool TWhatsApp::Iniciar(bool texto, std::function<void(const TFimEnvio&)> fim) {
    if (NotReady()) return false;
    MontarVariantes();
    QList<TSequenciaEnvio::Lugar> lugares;
    // A row with a file and no text sends the file only (the engine refuses an empty text).
    if (texto && (!Envio || !Mensagem.trimmed().isEmpty()))
        lugares << TSequenciaEnvio::Lugar{0, false, Tele_com9_digito, false}
                << TSequenciaEnvio::Lugar{1, false, Tele_Sem9_digito, true};
    if (!Arquivo_Caminho.isEmpty())
        lugares << TSequenciaEnvio::Lugar{2, true, Tele_Sem9_digito, false}
                << TSequenciaEnvio::Lugar{3, true, Tele_com9_digito, true};
    PararSequencia();
    FSequencia = std::make_unique<TSequenciaEnvio>(*this, FHost, lugares, std::move(fim));
    FSequencia->Comecar();
    return true;
}

bool TWhatsApp::Enviar_Mensagem(std::function<void(const TFimEnvio&)> fim) {
    return Iniciar(true, std::move(fim));
}

bool TWhatsApp::Enviar_Arquivo(std::function<void(const TFimEnvio&)> fim) {
    return Iniciar(false, std::move(fim));
}

bool TWhatsApp::NumeroPlausivel(const QString& numero) {
    if (numero.size() < 10) return false;
    bool allSame = true, hasDigit = false;
    for (QChar c : numero) {
        if (c != numero[0]) allSame = false;
        if (c >= u'0' && c <= u'9') hasDigit = true;
    }
    return !allSame && hasDigit;
}

// The window's handler sets the verdict; each round looks at it once a second.
void TWhatsApp::ConsultarWhatsApp(const QString& numero, std::function<void(bool)> resposta) {
    FHost.Verificou() = false;
    ZErezav1->CheckIsValidNumber(numero);
    FConsulta = std::make_unique<QObject>();
    // Each round's timer holds the rounds; they end with the last timer or with FConsulta.
    auto rodada = std::make_shared<std::function<void(int)>>();
    *rodada = [this, weak = std::weak_ptr(rodada), resposta = std::move(resposta)](int n) {
        FHost.Pause().After(1000, FConsulta.get(), [this, self = weak.lock(), resposta, n] {
            if (FHost.Verificou() || n >= kRodadasConsulta) return resposta(FHost.FoneWhatsapp());
            (*self)(n + 1);
        });
    };
    (*rodada)(1);
}

void TWhatsApp::Verificar_Celular(std::function<void(bool)> resposta) {
    if (NumeroPlausivel(Telefone)) return ConsultarWhatsApp(Telefone, std::move(resposta));
    FConsulta = std::make_unique<QObject>();
    QMetaObject::invokeMethod(
        FConsulta.get(), [resposta = std::move(resposta)] { resposta(false); },
        Qt::QueuedConnection);
}
