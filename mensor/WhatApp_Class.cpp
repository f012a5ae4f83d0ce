#include "WhatApp_Class.h"
#include "uZErezav.h"

#include <QEventLoop>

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

bool TWhatsApp::Enviar(int ordem, bool arquivo, const QString& number, bool pausaAntes) {
    auto send = [&](TStepDone done) {
        if (arquivo)
            ZErezav1->SendFile(number, Arquivo_Caminho, Arquivo_Caption, std::move(done));
        else
            ZErezav1->Send(number, Mensagem, std::move(done));
    };
    if (!Envio) {
        if (pausaAntes) FHost.Pause().Wait(kEspacamentoMs);
        send({});
        return true;
    }
    if (Envio->Parou) return false;
    if (Envio->JaAceitos.contains(ordem)) return true;
    if (Envio->JaEnviado) {
        const TEnvioLinha::Anterior anterior = Envio->JaEnviado(ordem, arquivo, number);
        if (anterior == TEnvioLinha::Anterior::Sim) return true;
        if (anterior == TEnvioLinha::Anterior::Incerto) {
            TStepResult r;
            r.kind = TStepResult::Kind::NoAnswer;
            r.Error = QStringLiteral("o WhatsApp não respondeu se já tinha a mensagem");
            Envio->Parou = r;
            return false;
        }
    }
    if (pausaAntes) FHost.Pause().Wait(kEspacamentoMs);
    if (Envio->Iniciando) Envio->Iniciando(ordem);
    // The engine tells every send how it ended, within its bound; the loop runs the window
    // meanwhile.
    auto result = std::make_shared<std::optional<TStepResult>>();
    QEventLoop loop;
    send([result, &loop](const TStepResult& r) {
        *result = r;
        loop.quit();
    });
    if (!*result) loop.exec();
    if (Envio->Terminou) Envio->Terminou(ordem, **result);
    if (!(*result)->Ok()) Envio->Parou = **result;
    return (*result)->Ok();
}

bool TWhatsApp::Enviar_Mensagem() {
    if (NotReady()) return false;
    MontarVariantes();
    // A row with a file and no text sends the file only (the engine refuses an empty text).
    if (!Envio || !Mensagem.trimmed().isEmpty()) {
        if (Enviar(0, false, Tele_com9_digito, false)) Enviar(1, false, Tele_Sem9_digito, true);
    }
    if (!Arquivo_Caminho.isEmpty()) return Enviar_Arquivo();
    return true;
}

bool TWhatsApp::Enviar_Arquivo() {
    if (NotReady()) return false;
    MontarVariantes();
    if (Enviar(2, true, Tele_Sem9_digito, false)) Enviar(3, true, Tele_com9_digito, true);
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
