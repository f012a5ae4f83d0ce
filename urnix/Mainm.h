#pragma once
// The mobile voting screen.
#include "MainModule.h"
#include "ui/Alert.h"
#include "ui/Form.h"

#include <ctime>
#include <functional>

class TMainmForm : public ui::Form {
  public:
    TMainmForm(TUniMainModule& module, ui::AlertSink& alerts);
    // A supervisor's screen also has the button that opens the closing report, and a line that
    // warns of accounts someone keeps failing to sign in to.
    void ComRelatorio(const std::string& url);
    // That line's text ("" hides it); nothing on an operator's screen.
    void AvisoAcesso(const std::string& text);

    void UnimFormCreate();
    void btnPesquisarClick();
    void edtMatriculaChange();
    void edtMatriculaChangeValue();
    void edtVotarClick();

    std::string DataValue(const ui::Control& c) const override;

    // Milliseconds the session must wait before its next lookup; 0 when it may look up now.
    std::function<long long()> LimitePesquisas;

    ui::Control *lblMatricula, *edtMatricula, *btnPesquisar, *lblNome, *edtNome, *lblDataCad,
        *edtDataCad, *lblCpf, *edtCpf, *lblEmpresa_Razao, *edtEmpresa, *edtVotar, *lblQtd,
        *lblVotantes, *btnRelatorio = nullptr, *lblAvisoAcesso = nullptr;

  private:
    void AtualizarResumo();
    bool MesmoAssociado() const;
    TUniMainModule& FModule;
    ui::AlertSink& FAlerts;
    std::string FRelatorio;
};

// The page's banner document.
extern const char* const kBannerHtml;
// A 320 x 527 sky-blue mobile screen without title bar, with the banner on top: the voting
// screen and the sign-in screen before it.
void TelaMovelComBanner(ui::Form& form, const char* className);
