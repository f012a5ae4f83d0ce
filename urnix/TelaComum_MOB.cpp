/*
 * Builds a 320 by 527 mobile page without a title bar, with one borderless panel aligned to its
 * top.
 */
#include "TelaComum_MOB.h"

TfrmTelaComum_MOB::TfrmTelaComum_MOB() {
    className = "TfrmTelaComum_MOB";
    width = 320;
    height = 527;
    mobile = true;
    titleBar = false;
    ui::Control top = ui::MakeControl("pnlTopo", "TUnimPanel", "", 0, 0, 320, 57);
    top.align = "top";
    top.color = "#00CACA";
    top.border = false;
    Add(std::move(top));
}
