#include "TelaComum_MOB.h"

TfrmTelaComum_MOB::TfrmTelaComum_MOB() {
    className = "TfrmTelaComum_MOB";
    width = 320;
    height = 527;
    mobile = true;
    titleBar = false;
    ui::Control top;
    top.name = "pnlTopo";
    top.className = "TUnimPanel";
    top.align = "top";
    top.width = 320;
    top.height = 57;
    top.color = "#00CACA";
    top.border = false;
    Add(std::move(top));
}
