#include "WhatApp_Class.h"
#include "uZErezav.h"

namespace {
const QString kNaoConectado = QStringLiteral("O sistema não esta conectado ao WhatsApp");
constexpr int kEspacamentoMs = 2000;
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

template <class F> void TWhatsApp::Track(F&& call) {
    if (!Tracker) {
        call(TStepDone{});
        return;
    }
    std::shared_ptr<TSendTracker> tracker = Tracker;
    ++tracker->Handed;
    try {
        call(TStepDone([tracker](bool ran, const QString& error) {
            if (ran) {
                ++tracker->Ran;
            } else {
                ++tracker->Failed;
                tracker->Errors << error;
            }
        }));
    } catch (...) {
        ++tracker->Failed;
        throw;
    }
}

void TWhatsApp::SendText(const QString& number) {
    Track([&](TStepDone done) { ZErezav1->Send(number, Mensagem, std::move(done)); });
}

void TWhatsApp::SendFile(const QString& number) {
    Track([&](TStepDone done) {
        ZErezav1->SendFile(number, Arquivo_Caminho, Arquivo_Caption, std::move(done));
    });
}

bool TWhatsApp::Enviar_Mensagem() {
    if (NotReady()) return false;
    MontarVariantes();
    SendText(Tele_com9_digito);
    FHost.Pause().Wait(kEspacamentoMs);
    SendText(Tele_Sem9_digito);
    if (!Arquivo_Caminho.isEmpty()) return Enviar_Arquivo();
    return true;
}

bool TWhatsApp::Enviar_Arquivo() {
    if (NotReady()) return false;
    MontarVariantes();
    SendFile(Tele_Sem9_digito);
    FHost.Pause().Wait(kEspacamentoMs);
    SendFile(Tele_com9_digito);
    return true;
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

bool TWhatsApp::ConsultarWhatsApp(const QString& numero) {
    FHost.Verificou() = false;
    ZErezav1->CheckIsValidNumber(numero);
    for (int round = 1; !FHost.Verificou() && round <= kRodadasConsulta; ++round)
        FHost.Pause().Wait(1000);
    return FHost.FoneWhatsapp();
}

bool TWhatsApp::Verificar_Celular() {
    return NumeroPlausivel(Telefone) && ConsultarWhatsApp(Telefone);
}
